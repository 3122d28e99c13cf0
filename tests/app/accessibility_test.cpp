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
#include "TagTargets.h"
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
    // A label in two lines is heard with a blank for its line break.
    const auto heard = [this](const char *label) {
      return this->label(label)->text().simplified();
    };
    const std::pair<QWidget *, QString> expected[] = {
        {combo("ComboBox_COM"), heard("Label_COM")},
        {combo("ComboBox_baud2"), heard("Label_baud2")},
        {edit("Edit_CmdComAddr"), heard("Label_CmdComAddr")},
        {combo("ComboBox_AlreadyOpenCOM"), heard("Label_AlreadyOpenCOM")},
        {edit("Edit_Type"), heard("Label_Type")},
        {edit("Edit_Version"), heard("Label_Version")},
        {edit("Edit_ComAdr"), heard("Label_ComAdr")},
        {edit("Edit_powerdBm"), heard("Label_powerdBm")},
        {edit("Edit_scantime"), heard("Label_scantime")},
        {edit("Edit_dminfre"), heard("Label_dminfre")},
        {edit("Edit_dmaxfre"), heard("Label_dmaxfre")},
        {edit("Edit_NewComAdr"), heard("Label_NewComAdr")},
        {combo("ComboBox_baud"), heard("Label_baud")},
        {combo("ComboBox_PowerDbm"), heard("Label_PowerDbm")},
        {combo("ComboBox_scantime"), heard("Label_scantime2")},
        {combo("ComboBox_dminfre"), heard("Label_dminfre2")},
        {combo("ComboBox_dmaxfre"), heard("Label_dmaxfre2")},
        {combo("ComboBox1"), heard("Label21")},
        {combo("ComboBox2"), heard("Label22")},
        {combo("ComboBox3"), heard("Label23")},
        {combo("ComboBox4"), heard("Label26")},
        {edit("Edit1"), heard("Label40")},
        {combo("ComboBox5"), heard("Label41")},
        {memo("Memo1"), QStringLiteral("Active Mode Data")},
        {table("ListView_EPC"), group("GroupBox11")->title()},
        {combo("ComboBox_IntervalTime"), heard("Label25")},
        {edit("Edit2"), heard("Label42")},
        {edit("Edit3"), heard("Label43")},
        {combo("ComboBox_EPC2"), QStringLiteral("EPC")},
        {edit("Edit_WordPtr"), heard("Label19")},
        {edit("Edit_Len"), heard("Label20")},
        {edit("Edit_AccessCode2"), QStringLiteral("Password(Read/Block Erase) (0-120/Word/D):")},
        {edit("Edit_WriteData"), heard("Label18")},
        {memo("Memo_DataShow"), QStringLiteral("Data read")},
        {combo("ComboBox_EPC1"), QStringLiteral("EPC")},
        {edit("Edit_AccessCode1"), heard("Label24")},
        {combo("ComboBox_EPC3"), QStringLiteral("EPC")},
        {edit("Edit_DestroyCode"), QStringLiteral("Kill Password (8 Hex):")},
        {edit("Edit_WriteEPC"), QStringLiteral("Write EPC: (1-15Word)")},
        {edit("Edit_AccessCode3"), heard("Label38")},
        {combo("ComboBox_EPC6"), QStringLiteral("EPC")},
        {combo("ComboBox_BlockNum"), QStringLiteral("Address of Tag Data (Word):")},
        {edit("Edit_AccessCode6"), heard("Label37")},
        {combo("ComboBox_EPC4"), QStringLiteral("EPC")},
        {edit("Edit_AccessCode4"), heard("Label32")},
        {combo("ComboBox_EPC5"), QStringLiteral("EPC")},
        {edit("Edit_AccessCode5"), heard("Label35")},
        {combo("ComboBox_IntervalTime_6B"), heard("Label27")},
        {edit("Edit_Query_StartAddress_6B"), heard("Label28")},
        {edit("Edit_ConditionContent_6B"), heard("Label34")},
        {table("ListView_ID_6B"), group("GroupBox12")->title()},
        {combo("ComboBox_ID1_6B"), QStringLiteral("Tag ID")},
        {edit("Edit_StartAddress_6B"), QStringLiteral("Start/Protect Address (00-E9)(Hex):")},
        {edit("Edit_Len_6B"), QStringLiteral("Length of Data: (1-32/Byte/D)")},
        {edit("Edit_WriteData_6B"), heard("Label29")},
        {memo("Memo_DataShow_6B"), QStringLiteral("Data read")},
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
    const QList<QComboBox *> epcPickers = {combo("ComboBox_EPC1"), combo("ComboBox_EPC2"),
                                           combo("ComboBox_EPC3"), combo("ComboBox_EPC4"),
                                           combo("ComboBox_EPC5"), combo("ComboBox_EPC6")};
    for (QComboBox *picker : epcPickers) check(picker, QStringLiteral("EPC"));
    check(combo("ComboBox_ID1_6B"), QStringLiteral("Tag ID"));

    // With an entry shown, the name stays; the entry is the value.
    auto *targets = named<TagTargets>(QStringLiteral("TagTargets"));
    targets->seeEpc(QStringLiteral("E20000000000000000000001"), 12);
    targets->seeId6B(QStringLiteral("E004000000000001"));
    for (QComboBox *picker : epcPickers) {
      picker->setCurrentIndex(0);
      QCOMPARE(picker->currentText(), QStringLiteral("E20000000000000000000001"));
      check(picker, QStringLiteral("EPC"));
    }
    combo("ComboBox_ID1_6B")->setCurrentIndex(0);
    check(combo("ComboBox_ID1_6B"), QStringLiteral("Tag ID"));

    QAccessibleInterface *picker = QAccessible::queryAccessibleInterface(combo("ComboBox_EPC2"));
    picker->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    idle();
    QVERIFY(combo("ComboBox_EPC2")->view()->isVisible());
    picker->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    idle();
    QVERIFY(!combo("ComboBox_EPC2")->view()->isVisible());
  }

  // Every toggle button is heard by its caption, also inside a group box
  // (whose title Qt would give it otherwise), also when its caption changes.
  void everyToggleIsNamedByItsCaption() {
    const QList<QAbstractButton *> toggles = {pushButton("SpeedButton_Query"),
                                              pushButton("SpeedButton_Read_G2"),
                                              pushButton("SpeedButton_CheckAlarm_G2"),
                                              pushButton("SpeedButton_Query_6B"),
                                              pushButton("SpeedButton_Read_6B"),
                                              pushButton("SpeedButton_Write_6B"),
                                              pushButton("SpeedButton2")};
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
    QCOMPARE(name(pushButton("SpeedButton_Read_G2")), QStringLiteral("Read"));
    QCOMPARE(name(pushButton("SpeedButton_CheckAlarm_G2")), QStringLiteral("Check Alarm"));
    QCOMPARE(name(pushButton("SpeedButton_Query_6B")), QStringLiteral("Query by one"));

    choosePage(widget("TabSheet_6B"));
    radio("Bycondition_6B")->setChecked(true);
    idle();
    QCOMPARE(pushButton("SpeedButton_Query_6B")->text(), QStringLiteral("Query by Condition"));
    QCOMPARE(name(pushButton("SpeedButton_Query_6B")), QStringLiteral("Query by Condition"));
  }

  void statusPanelsAreNamedByTheirText() {
    const auto named = [this](int index) {
      QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(cmdLog()->panel(index));
      return panel ? panel->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    QCOMPARE(named(1), QStringLiteral("COM Closed"));
    attachReader(3);
    openPort(3);
    QCOMPARE(panel(1), QStringLiteral(" COM3"));
    QCOMPARE(named(1), QStringLiteral(" COM3"));
    click(pushButton("Button4"));  // "Close COM Port"
    QCOMPARE(named(1), QStringLiteral("COM Closed"));
  }

  // A screen reader works a toggle button through its action, as a mouse
  // click does: "Query Tag" starts and ends the query.  Putting it down from
  // code still starts nothing.
  void toggleButtonsActThroughAssistiveTechnology() {
    attachReader(1);
    openPort(1);
    choosePage(widget("TabSheet_EPCC1G2"));
    QAbstractButton *query = pushButton("SpeedButton_Query");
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
      QVERIFY(timer("Timer_Test_")->isActive());
      button->actionInterface()->doAction(action);
      idle();
      QVERIFY(!query->isChecked());
      QVERIFY(!timer("Timer_Test_")->isActive());
    }

    query->setChecked(true);
    idle();
    QVERIFY(!timer("Timer_Test_")->isActive());
    query->setChecked(false);

    // A disabled toggle does nothing, whoever asks.
    click(pushButton("Button4"));  // "Close COM Port"
    QVERIFY(!pushButton("SpeedButton2")->isEnabled());
    QAccessibleInterface *monitor =
        QAccessible::queryAccessibleInterface(pushButton("SpeedButton2"));
    QVERIFY(!monitor->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    monitor->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!pushButton("SpeedButton2")->isChecked());
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::AccessibilityTest)
#include "accessibility_test.moc"
