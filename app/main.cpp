// SPDX-License-Identifier: MIT
// Korvanedemomain: the operator program for Korvane UHF RFID reader modules.
#include <QApplication>

#include "MainWindow.h"
#include "Vcl.h"

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setFont(Vcl::formFont());  // message boxes too
  MainWindow window;
  window.show();
  return application.exec();
}
