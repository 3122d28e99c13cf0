// SPDX-License-Identifier: MIT
#include "Session.h"

#include "KorvaneM_DLL_Head.h"

Session::Session(QObject *parent) : QObject(parent) {
  setObjectName(QStringLiteral("Session"));
}

int Session::openAuto(uint8_t baudCode) {
  baudCode_ = baudCode;
  int scratchPort = 0;
  return AutoOpenComPort(&scratchPort, &address_, baudCode, &port_);
}

int Session::open(int port, uint8_t baudCode) {
  baudCode_ = baudCode;
  return OpenComPort(port, &address_, baudCode, &port_);
}

int Session::close(int port) {
  return CloseSpecComPort(port);
}

void Session::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  if (open)
    emit opened();
  else
    emit closed();
}
