// Renders the operator program's window offscreen into a PNG file, with a
// simulated reader opened on COM1 and its information read.
// Usage: korvane-screenshot [FILE.png] [PAGE]   (PAGE 0, 1 or 2; default 0)
#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Korvane.h"
#include "Reader.h"
#include "Simulator.h"
#include "fKorvanedemomain.h"
#include "fKvprogress.h"

namespace {
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString file =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png");
  const int page = argc > 2 ? std::atoi(argv[2]) : 0;

  korvane::sim::Simulator simulator;
  simulator.attach(1, std::make_shared<korvane::sim::Reader>());
  simulator.exportPortDir();

  QApplication application(argc, argv);
  QApplication::setFont(Vcl::formFont());
  Vcl::setMessageBoxAnswerer([](QMessageBox &box) {
    std::fprintf(stderr, "korvane-screenshot: message \"%s\"\n", qPrintable(box.text()));
    return QMessageBox::Ok;
  });
  TfrmKorvanedemomain form;
  frmKvProgress = new TfrmKvProgress;
  form.show();
  settle(50);
  form.Button2->click();  // " AUTO": finds the reader on COM1
  settle(50);
  form.PageControl1->setCurrentIndex(page);
  settle(100);

  const bool saved = form.grab().save(file, "PNG");
  CloseComPort();
  delete frmKvProgress;
  if (!saved) {
    std::fprintf(stderr, "korvane-screenshot: cannot write %s\n", qPrintable(file));
    return 1;
  }
  std::printf("%s\n", qPrintable(file));
  return 0;
}
