// SPDX-License-Identifier: MIT
// The window as it is laid out in the program's font: every page fits the
// fixed client area without scrolling, and the texts of the status bar and
// the lists' column headers show whole at their fixed widths.
#include <QFontInfo>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include "form_fixture.h"

namespace korvane::apptest {

class LayoutTest : public FormTest {
  Q_OBJECT

 private slots:
  void theFormUsesAnInstalledEightPointSansSerif() {
    const QFont font = form->font();
    QCOMPARE(font.pointSize(), 8);
    // The face comes from a package that the installer adds; without it the
    // window falls back to a wider face and the texts below are cut short.
    QCOMPARE(QFontInfo(font).family(), Vcl::formFont().family());
    QCOMPARE(progressWindow()->font(), font);
  }

  void everyPageFitsTheWindowWithoutScrolling() {
    QCOMPARE(form->size(), QSize(801, 670));
    for (QScrollArea *page :
         {scrollArea("TabSheet_CMD_Scroll"), scrollArea("TabSheet_EPCC1G2_Scroll"),
          scrollArea("TabSheet_6B_Scroll")}) {
      tabs()->setCurrentWidget(page->parentWidget());
      idle();
      const QWidget *contents = page->widget();
      QVERIFY2(!page->verticalScrollBar()->isVisible(), qPrintable(page->objectName()));
      QVERIFY2(!page->horizontalScrollBar()->isVisible(), qPrintable(page->objectName()));
      QVERIFY2(contents->minimumSizeHint().width() <= page->viewport()->width(),
               qPrintable(page->objectName()));
      const int neededHeight = contents->hasHeightForWidth()
                                   ? contents->heightForWidth(page->viewport()->width())
                                   : contents->minimumSizeHint().height();
      QVERIFY2(neededHeight <= page->viewport()->height(), qPrintable(page->objectName()));
    }
  }

  void statusTextsShowWholeInTheirPanel() {
    Vcl::StatusPanel *port = cmdLog()->panel(1);
    QCOMPARE(port->width(), 56);
    QStringList texts{QStringLiteral("COM Closed")};
    for (int com = 1; com <= 12; ++com) texts << QStringLiteral(" COM%1").arg(com);
    for (const QString &text : texts)
      QVERIFY2(port->fontMetrics().horizontalAdvance(text) <= port->textArea().width(),
               qPrintable(text));
  }

  void columnHeadersShowWholeAtTheirWidths() {
    // The EPC list's given widths: "ID" 280, "EPC Length" 70.
    QCOMPARE(table("ListView_EPC")->horizontalHeader()->sectionSize(1), 280);
    QCOMPARE(table("ListView_EPC")->horizontalHeader()->sectionSize(2), 70);
    for (const auto &[list, page] :
         {std::pair<QTableView *, QWidget *>{table("ListView_EPC"), widget("TabSheet_EPCC1G2")},
          {table("ListView_ID_6B"), widget("TabSheet_6B")}}) {
      tabs()->setCurrentWidget(page);
      idle();
      QHeaderView *header = list->horizontalHeader();
      const int columns = list->model()->columnCount();
      QVERIFY(columns >= 3);
      for (int column = 0; column < columns; ++column) {
        const QString caption = list->model()->headerData(column, Qt::Horizontal).toString();
        if (caption.isEmpty()) continue;
        const QSize needed = header->style()->sizeFromContents(
            QStyle::CT_HeaderSection, nullptr,
            QSize(header->fontMetrics().horizontalAdvance(caption), header->fontMetrics().height()),
            header);
        QVERIFY2(header->sectionSize(column) >= needed.width(), qPrintable(caption));
        QVERIFY2(
            header->sectionViewportPosition(column) + needed.width() <= list->viewport()->width(),
            qPrintable(caption + " lies outside the list"));
      }
    }
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::LayoutTest)
#include "layout_test.moc"
