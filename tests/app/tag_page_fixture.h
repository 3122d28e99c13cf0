// SPDX-License-Identifier: MIT
// The tag pages against a simulated reader with a tag field on COM1,
// opened through the "Communication" group.
#pragma once

#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBlock>

#include <functional>
#include <memory>

#include "TagField.h"
#include "form_fixture.h"

namespace korvane::apptest {

class TagPageTest : public FormTest {
 protected:
  std::shared_ptr<sim::TagField> field;
  sim::SimulatedPort *port = nullptr;

  // Opens a reader whose field holds these tags and shows the page.
  void openReaderWith(const std::vector<sim::G2Tag> &g2Tags, QWidget *page,
                      const std::vector<sim::Iso6BTag> &iso6BTags = {}) {
    auto reader = std::make_shared<sim::Reader>();
    field = std::make_shared<sim::TagField>();
    for (const sim::G2Tag &tag : g2Tags) field->add(tag);
    for (const sim::Iso6BTag &tag : iso6BTags) field->add(tag);
    sim::installTagField(*reader, field);
    port = &simulator->attach(1, reader);
    // A loaded machine can let the simulated reader miss the short answer
    // window of an open; the open itself is tested elsewhere.
    for (int attempt = 0; attempt < 3 && session()->port() != 1; ++attempt) {
      messages.clear();
      openPort(0);
    }
    QCOMPARE(session()->port(), 1);
    choosePage(page);
    port->clearReceivedFrames();
  }

  // Waits until `done` holds, letting the event loop (and so the timers) run.
  static bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > timeoutMs) return false;
      idle(10);
    }
    return true;
  }

  static QString cell(const QTableView *list, int row, int column) {
    return list->model()->index(row, column).data().toString();
  }
  static QStringList column(const QTableView *list, int column) {
    QStringList texts;
    for (int row = 0; row < list->model()->rowCount(); ++row) texts << cell(list, row, column);
    return texts;
  }

  static QStringList lines(const QPlainTextEdit *memo) {
    QStringList texts;
    const QTextDocument *document = memo->document();
    if (document->isEmpty()) return texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
      texts << block.text();
    return texts;
  }

  QStringList enabledOf(const QStringList &names) const {
    QStringList enabled;
    for (const QString &name : names) {
      auto *control = form->findChild<QWidget *>(name);
      if (!control) qFatal("no control %s", qPrintable(name));
      if (control->isEnabled()) enabled << name;
    }
    return enabled;
  }

  // The EPC page's query, run until the list holds `rows` rows, then stopped.
  void queryUntilListed(int rows) {
    click(pushButton("SpeedButton_Query"));
    QVERIFY(pushButton("SpeedButton_Query")->isChecked());
    QVERIFY2(waitFor([&] { return table("ListView_EPC")->model()->rowCount() >= rows; }),
             qPrintable(panel(0)));
    click(pushButton("SpeedButton_Query"));
    QVERIFY(!pushButton("SpeedButton_Query")->isChecked());
    port->clearReceivedFrames();
  }

  // EPC bytes of a request as the library frames them: the EPC's length in
  // words, then its bytes.
  static Bytes epcField(const Bytes &epc) {
    Bytes out{static_cast<uint8_t>(epc.size() / 2)};
    out.insert(out.end(), epc.begin(), epc.end());
    return out;
  }
};

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Frames as hexadecimal text, so that a mismatch reads as bytes.
inline QStringList hexOf(const std::vector<Bytes> &frames) {
  QStringList out;
  for (const Bytes &frame : frames)
    out << QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()))
            .toHex()
            .toUpper());
  return out;
}

inline Bytes bytesOf(const char *hex) {
  const QByteArray bytes = QByteArray::fromHex(hex);
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace korvane::apptest
