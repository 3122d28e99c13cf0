// SPDX-License-Identifier: MIT
// What assistive technology hears: every field named by its label, walked
// through the form's accessible tree as a screen reader does, and the status
// panels' texts.
#include <QAbstractItemView>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <map>

#include "SightingList.h"
#include "form_fixture.h"

namespace korvane::apptest {

namespace {

bool isField(QObject *object) {
  return qobject_cast<QLineEdit *>(object) || qobject_cast<QComboBox *>(object) ||
         qobject_cast<QAbstractItemView *>(object) || qobject_cast<QPlainTextEdit *>(object);
}

// Fields as the accessible tree holds them, below `root`; the parts inside
// a field (a list's own line edit or view) are not fields of their own.
void collectFields(QAccessibleInterface *root,
                   std::map<QObject *, QAccessibleInterface *> &fields) {
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface *child = root->child(i);
    if (!child) continue;
    if (isField(child->object())) {
      fields[child->object()] = child;
      continue;
    }
    collectFields(child, fields);
  }
}

// The name a screen reader announces. A drop-down list's own name may be its
// current entry (so it is on Linux); its label then comes as a relation,
// whose line break is read as a blank.
QString heardName(QAccessibleInterface *field) {
  if (field->role() == QAccessible::ComboBox) {
    const auto labels = field->relations(QAccessible::Label);
    if (!labels.isEmpty()) return labels.first().first->text(QAccessible::Name).simplified();
  }
  return field->text(QAccessible::Name);
}

}  // namespace

class AccessibilityTest : public FormTest {
  Q_OBJECT

  std::map<QObject *, QAccessibleInterface *> fieldsOfForm() {
    std::map<QObject *, QAccessibleInterface *> fields;
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(form.get());
    if (root) collectFields(root, fields);
    return fields;
  }

 private slots:
  void everyFieldIsNamedByItsLabel() {
    const auto fields = fieldsOfForm();
    TfrmKorvanedemomain &f = *form;
    // A label in two lines is heard with a blank for its line break.
    const auto label = [](QLabel *l) { return l->text().simplified(); };
    const std::pair<QWidget *, QString> expected[] = {
        {f.ComboBox_COM, label(f.Label_COM)},
        {f.ComboBox_baud2, label(f.Label_baud2)},
        {f.Edit_CmdComAddr, label(f.Label_CmdComAddr)},
        {f.ComboBox_AlreadyOpenCOM, label(f.Label_AlreadyOpenCOM)},
        {f.Edit_Type, label(f.Label_Type)},
        {f.Edit_Version, label(f.Label_Version)},
        {f.Edit_ComAdr, label(f.Label_ComAdr)},
        {f.Edit_powerdBm, label(f.Label_powerdBm)},
        {f.Edit_scantime, label(f.Label_scantime)},
        {f.Edit_dminfre, label(f.Label_dminfre)},
        {f.Edit_dmaxfre, label(f.Label_dmaxfre)},
        {f.Edit_NewComAdr, label(f.Label_NewComAdr)},
        {f.ComboBox_baud, label(f.Label_baud)},
        {f.ComboBox_PowerDbm, label(f.Label_PowerDbm)},
        {f.ComboBox_scantime, label(f.Label_scantime2)},
        {f.ComboBox_dminfre, label(f.Label_dminfre2)},
        {f.ComboBox_dmaxfre, label(f.Label_dmaxfre2)},
        {f.ComboBox1, label(f.Label21)},
        {f.ComboBox2, label(f.Label22)},
        {f.ComboBox3, label(f.Label23)},
        {f.ComboBox4, label(f.Label26)},
        {f.Edit1, label(f.Label40)},
        {f.ComboBox5, label(f.Label41)},
        {f.Memo1, QStringLiteral("Active Mode Data")},
        {f.ListView_EPC, f.GroupBox11->title()},
        {f.ComboBox_IntervalTime, label(f.Label25)},
        {f.Edit2, label(f.Label42)},
        {f.Edit3, label(f.Label43)},
        {f.ComboBox_EPC2, QStringLiteral("EPC")},
        {f.Edit_WordPtr, label(f.Label19)},
        {f.Edit_Len, label(f.Label20)},
        {f.Edit_AccessCode2, QStringLiteral("Password(Read/Block Erase) (0-120/Word/D):")},
        {f.Edit_WriteData, label(f.Label18)},
        {f.Memo_DataShow, QStringLiteral("Data read")},
        {f.ComboBox_EPC1, QStringLiteral("EPC")},
        {f.Edit_AccessCode1, label(f.Label24)},
        {f.ComboBox_EPC3, QStringLiteral("EPC")},
        {f.Edit_DestroyCode, QStringLiteral("Kill Password (8 Hex):")},
        {f.Edit_WriteEPC, QStringLiteral("Write EPC: (1-15Word)")},
        {f.Edit_AccessCode3, label(f.Label38)},
        {f.ComboBox_EPC6, QStringLiteral("EPC")},
        {f.ComboBox_BlockNum, QStringLiteral("Address of Tag Data (Word):")},
        {f.Edit_AccessCode6, label(f.Label37)},
        {f.ComboBox_EPC4, QStringLiteral("EPC")},
        {f.Edit_AccessCode4, label(f.Label32)},
        {f.ComboBox_EPC5, QStringLiteral("EPC")},
        {f.Edit_AccessCode5, label(f.Label35)},
        {f.ComboBox_IntervalTime_6B, label(f.Label27)},
        {f.Edit_Query_StartAddress_6B, label(f.Label28)},
        {f.Edit_ConditionContent_6B, label(f.Label34)},
        {f.ListView_ID_6B, f.GroupBox12->title()},
        {f.ComboBox_ID1_6B, QStringLiteral("Tag ID")},
        {f.Edit_StartAddress_6B, QStringLiteral("Start/Protect Address (00-E9)(Hex):")},
        {f.Edit_Len_6B, QStringLiteral("Length of Data: (1-32/Byte/D)")},
        {f.Edit_WriteData_6B, label(f.Label29)},
        {f.Memo_DataShow_6B, QStringLiteral("Data read")},
    };
    for (const auto &[widget, name] : expected) {
      const auto found = fields.find(widget);
      QVERIFY2(found != fields.end(), qPrintable(widget->objectName() + " not in the tree"));
      QCOMPARE(heardName(found->second), name);
      // A list that takes typing gives the focus to its own text field.
      if (auto *list = qobject_cast<QComboBox *>(widget); list && list->lineEdit()) {
        QAccessibleInterface *typing = QAccessible::queryAccessibleInterface(list->lineEdit());
        QVERIFY(typing);
        QCOMPARE(typing->text(QAccessible::Name), name);
      }
    }
    // A field added later without a name is heard by its group alone.
    QCOMPARE(fields.size(), std::size(expected));
  }

  // The pickers, which have no label, have names of their own: not the
  // entry they show (Qt's own name for a drop-down list on Linux), not the
  // title of the group around them.
  void everyPickerHasANameOfItsOwn() {
    TfrmKorvanedemomain &f = *form;
    const auto check = [](QComboBox *picker, const QString &name) {
      QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(picker);
      QVERIFY(heard);
      QCOMPARE(heard->role(), QAccessible::ComboBox);
      QCOMPARE(heard->text(QAccessible::Name), name);
      QCOMPARE(heardName(heard), name);
      QCOMPARE(heard->text(QAccessible::Value), picker->currentText());
      QCOMPARE(heard->text(QAccessible::Description), picker->currentText());
      // Its drop-down list is there to be walked, and opened.
      QCOMPARE(heard->childCount(), 1);
      QCOMPARE(heard->child(0)->object(), picker->view());
      QVERIFY(heard->actionInterface()->actionNames().contains(
          QAccessibleActionInterface::showMenuAction()));
    };
    const QList<QComboBox *> epcPickers = {f.ComboBox_EPC1, f.ComboBox_EPC2, f.ComboBox_EPC3,
                                           f.ComboBox_EPC4, f.ComboBox_EPC5, f.ComboBox_EPC6};
    for (QComboBox *picker : epcPickers) check(picker, QStringLiteral("EPC"));
    check(f.ComboBox_ID1_6B, QStringLiteral("Tag ID"));

    // With an entry shown, the name stays; the entry is the value.
    f.EpcList->see(QStringLiteral("E20000000000000000000001"), 12);
    f.IdList6B->see(QStringLiteral("E004000000000001"));
    for (QComboBox *picker : epcPickers) {
      picker->setCurrentIndex(0);
      QCOMPARE(picker->currentText(), QStringLiteral("E20000000000000000000001"));
      check(picker, QStringLiteral("EPC"));
    }
    f.ComboBox_ID1_6B->setCurrentIndex(0);
    check(f.ComboBox_ID1_6B, QStringLiteral("Tag ID"));

    QAccessibleInterface *picker = QAccessible::queryAccessibleInterface(f.ComboBox_EPC2);
    picker->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    idle();
    QVERIFY(f.ComboBox_EPC2->view()->isVisible());
    picker->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    idle();
    QVERIFY(!f.ComboBox_EPC2->view()->isVisible());
  }

  // Every toggle button is heard by its caption, also inside a group box
  // (whose title Qt would give it otherwise), also when its caption changes.
  void everyToggleIsNamedByItsCaption() {
    TfrmKorvanedemomain &f = *form;
    const QList<QAbstractButton *> toggles = {
        f.SpeedButton_Query,    f.SpeedButton_Read_G2, f.SpeedButton_CheckAlarm_G2,
        f.SpeedButton_Query_6B, f.SpeedButton_Read_6B, f.SpeedButton_Write_6B,
        f.SpeedButton2};
    // Every button that stays down is in the list.
    for (QAbstractButton *button : form->findChildren<QPushButton *>())
      if (button->isCheckable())
        QVERIFY2(toggles.contains(button), qPrintable(button->objectName()));
    const auto name = [](QAbstractButton *toggle) {
      return QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name);
    };
    for (QAbstractButton *toggle : toggles) {
      QVERIFY(!toggle->text().isEmpty());
      QCOMPARE(name(toggle), toggle->text().remove(QLatin1Char('&')));
    }
    QCOMPARE(name(f.SpeedButton_Read_G2), QStringLiteral("Read"));
    QCOMPARE(name(f.SpeedButton_CheckAlarm_G2), QStringLiteral("Check Alarm"));
    QCOMPARE(name(f.SpeedButton_Query_6B), QStringLiteral("Query by one"));

    choosePage(f.TabSheet_6B);
    f.Bycondition_6B->setChecked(true);
    idle();
    QCOMPARE(f.SpeedButton_Query_6B->text(), QStringLiteral("Query by Condition"));
    QCOMPARE(name(f.SpeedButton_Query_6B), QStringLiteral("Query by Condition"));
  }

  void statusPanelsAreNamedByTheirText() {
    const auto named = [this](int index) {
      QAccessibleInterface *panel =
          QAccessible::queryAccessibleInterface(form->StatusBar1Panels[size_t(index)]);
      return panel ? panel->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    QCOMPARE(named(1), QStringLiteral("COM Closed"));
    attachReader(3);
    openPort(3);
    QCOMPARE(panel(1), QStringLiteral(" COM3"));
    QCOMPARE(named(1), QStringLiteral(" COM3"));
    click(form->Button4);  // "Close COM Port"
    QCOMPARE(named(1), QStringLiteral("COM Closed"));
  }

  // A screen reader works a toggle button through its action, as a mouse
  // click does: "Query Tag" starts and ends the query.  Putting it down from
  // code still starts nothing.
  void toggleButtonsActThroughAssistiveTechnology() {
    attachReader(1);
    openPort(1);
    choosePage(form->TabSheet_EPCC1G2);
    QAbstractButton *query = form->SpeedButton_Query;
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(query);
    QVERIFY(button && button->actionInterface());
    QCOMPARE(button->text(QAccessible::Name), query->text());
    QVERIFY(button->state().checkable);
    const QStringList actions = button->actionInterface()->actionNames();
    QVERIFY(actions.contains(QAccessibleActionInterface::toggleAction()));

    for (const QString &action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
      button->actionInterface()->doAction(action);
      idle();
      QVERIFY(query->isChecked());
      QVERIFY(button->state().checked);
      QVERIFY(form->Timer_Test_->isActive());
      button->actionInterface()->doAction(action);
      idle();
      QVERIFY(!query->isChecked());
      QVERIFY(!form->Timer_Test_->isActive());
    }

    query->setChecked(true);
    idle();
    QVERIFY(!form->Timer_Test_->isActive());
    query->setChecked(false);

    // A disabled toggle does nothing, whoever asks.
    click(form->Button4);  // "Close COM Port"
    QVERIFY(!form->SpeedButton2->isEnabled());
    QAccessibleInterface *monitor = QAccessible::queryAccessibleInterface(form->SpeedButton2);
    QVERIFY(!monitor->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    monitor->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!form->SpeedButton2->isChecked());
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::AccessibilityTest)
#include "accessibility_test.moc"
