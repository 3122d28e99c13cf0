// SPDX-License-Identifier: MIT
// Korvanedemomain: the operator program for Korvane UHF RFID reader modules.
#include <QApplication>

#include "Vcl.h"
#include "fKorvanedemomain.h"
#include "fKvprogress.h"

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setFont(Vcl::formFont());  // message boxes too
  frmKorvanedemomain = new TfrmKorvanedemomain;
  frmKvProgress = new TfrmKvProgress;
  frmKorvanedemomain->show();
  const int status = application.exec();
  delete frmKvProgress;
  delete frmKorvanedemomain;
  return status;
}
