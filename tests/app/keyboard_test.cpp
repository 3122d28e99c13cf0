// SPDX-License-Identifier: MIT
// The window by keyboard alone: Tab leaves the tag lists, Return and
// keypad Enter press a focused button.
#include <QScrollBar>

#include <algorithm>

#include "tag_page_fixture.h"

namespace korvane::apptest {

class KeyboardTest : public TagPageTest {
  Q_OBJECT

 private slots:
  void tabLeavesAList_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("list");
    QTest::newRow("EPC") << "TabSheet_EPCC1G2"
                         << "ListView_EPC";
    QTest::newRow("6B") << "TabSheet_6B"
                        << "ListView_ID_6B";
  }

  // Focus is set on the list before each key, because the previous key moved it away. The test
  // passes only if both Tab and Backtab take focus out of the table instead of stepping between
  // its cells. On failure, the message names the widget that took focus.
  void tabLeavesAList() {
    QFETCH(QString, page);
    QFETCH(QString, list);
    choosePage(widget(page));
    QTableView *view = table(list);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      view->setFocus();
      QVERIFY(view->hasFocus());
      QTest::keyClick(view, key);
      // The failure text is the object name of whatever widget now holds focus.
      QVERIFY2(!view->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    }
  }

  // From the tab bar, Tab reaches every control of the page that takes
  // focus and comes back to the tab bar; Backtab walks the same way back.
  void tabWalksEveryPageAndBack_data() {
    QTest::addColumn<QString>("page");
    for (const char *page : {"TabSheet_CMD", "TabSheet_EPCC1G2", "TabSheet_6B"})
      QTest::newRow(page) << page;
  }

  void tabWalksEveryPageAndBack() {
    QFETCH(QString, page);
    // One tag is placed in the simulated reader, so the page's lists and pickers hold something
    // and take part in the walk as they would in use.
    openReaderWith({sim::G2Tag::make(bytesOf("E20000000000000000000001"))}, widget(page));
    QWidget *bar = tabs()->tabBar();
    // Each walk starts from the tab bar and presses the key on whichever widget holds focus. It
    // collects every widget reached in order until focus comes back to the bar.
    const auto walk = [&](Qt::Key key) {
      QList<QWidget *> visited;
      bar->setFocus(Qt::TabFocusReason);
      // The bound of 400 steps ends a walk whose chain grows without repeating. Like a trap, that
      // also ends in the null marker.
      for (int step = 0; step < 400; ++step) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QWidget *focused = QApplication::focusWidget();
        if (focused == bar) return visited;
        if (visited.contains(focused)) break;  // a trap: it never gets back
        visited << focused;
      }
      // A trailing nullptr marks a walk that never got back to the bar, so the check after the
      // forward walk fails on it.
      return visited << nullptr;
    };
    const QList<QWidget *> forth = walk(Qt::Key_Tab);
    QVERIFY(!forth.contains(nullptr));
    QList<QWidget *> back = walk(Qt::Key_Backtab);
    // Reversed, the backward walk must list the same widgets in the same order as the forward one.
    // For example, Tab A, B, C is matched only by Backtab C, B, A.
    std::reverse(back.begin(), back.end());
    QCOMPARE(back, forth);
    QStringList missed;
    // Every page control that Tab can reach must have been visited. Scroll areas and scroll bars
    // are left out of this check.
    for (QWidget *control : widget(page)->findChildren<QWidget *>()) {
      const bool takesTab = (control->focusPolicy() & Qt::TabFocus) && control->isVisible() &&
                            control->isEnabled() && !control->focusProxy();
      if (takesTab && !forth.contains(control) && !qobject_cast<QScrollArea *>(control) &&
          !qobject_cast<QScrollBar *>(control))
        missed << control->objectName() + QLatin1Char('(') + control->metaObject()->className() +
                      QLatin1Char(')');
    }
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QLatin1Char(' '))));
  }

  void arrowsMoveInsideAList() {
    openReaderWith({sim::G2Tag::make(bytesOf("E20000000000000000000001")),
                    sim::G2Tag::make(bytesOf("E20000000000000000000002"))},
                   widget("TabSheet_EPCC1G2"));
    // The current row is set only after both tags are listed, so that row 1 exists for Down to
    // reach.
    queryUntilListed(2);
    QTableView *view = table("ListView_EPC");
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Down);
    QVERIFY(view->hasFocus());
    QCOMPARE(view->currentIndex().row(), 1);
  }

  // Tab into a group of radio buttons lands on the checked one, from
  // either side, on every page.
  void enteringARadioGroupLandsOnItsCheckedButton() {
    int groups = 0;
    for (QWidget *page :
         {widget("TabSheet_CMD"), widget("TabSheet_EPCC1G2"), widget("TabSheet_6B")}) {
      choosePage(page);
      for (QRadioButton *checked : page->findChildren<QRadioButton *>()) {
        // Only a checked, visible and enabled radio button starts a group. Its group is every
        // radio button with the same parent.
        if (!checked->isChecked() || !checked->isVisible() || !checked->isEnabled()) continue;
        const QList<QRadioButton *> members = checked->parentWidget()->findChildren<QRadioButton *>(
            QString(), Qt::FindDirectChildrenOnly);
        // The controls just outside the group in the order of Tab.
        QWidget *before = checked;
        while (members.contains(before)) before = before->previousInFocusChain();
        QWidget *after = checked;
        while (members.contains(after)) after = after->nextInFocusChain();
        // The count is taken before the key presses. It stops the test from passing when no group
        // was found at all.
        ++groups;
        for (const auto &[from, key] :
             {std::pair{before, Qt::Key_Tab}, std::pair{after, Qt::Key_Backtab}}) {
          from->setFocus(Qt::TabFocusReason);
          QTest::keyClick(QApplication::focusWidget(), key);
          QWidget *landed = QApplication::focusWidget();
          // A landing outside the group is not checked. Landing on any group member other than the
          // checked one fails the test.
          if (members.contains(qobject_cast<QRadioButton *>(landed)))
            QVERIFY2(landed == checked, qPrintable(checked->objectName() + QStringLiteral(" but ") +
                                                   landed->objectName()));
        }
      }
    }
    // At least three groups must have been found across the three pages.
    QVERIFY2(groups >= 3, qPrintable(QString::number(groups)));
  }

  void enterPressesAFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  }

  void enterPressesAFocusedButton() {
    QFETCH(int, key);
    // "Close COM Port" with no port open says so.
    QPushButton *close = pushButton("Button4");
    close->setFocus();
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(close, static_cast<Qt::Key>(key), modifiers);
    // The message box text is read only after pending events have been handled.
    idle();
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("Please Choose COM Port to close")});
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::KeyboardTest)
#include "keyboard_test.moc"
