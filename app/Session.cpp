// SPDX-License-Identifier: MIT
#include "Session.h"

#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"

Session::Session(QObject *parent) : QObject(parent) {
  setObjectName(QStringLiteral("Session"));
}

int Session::openAuto(uint8_t baudCode) {
  // The bit-rate code is kept before the call, whatever the result.
  baudCode_ = baudCode;
  // The worker writes its own copies; the window reads the session meanwhile.
  int scratchPort = 0;
  uint8_t address = address_;
  int port = port_;
  // scratchPort takes an output that the session does not keep.
  const int result = LibraryCall::await(AutoOpenComPort, &scratchPort, &address, baudCode, &port);
  // Address and port are copied back only after the worker has ended, so the window never reads a
  // value while the worker writes it.
  address_ = address;
  port_ = port;
  return result;
}

int Session::open(int port, uint8_t baudCode) {
  baudCode_ = baudCode;
  uint8_t address = address_;
  int opened = port_;
  const int result = LibraryCall::await(OpenComPort, port, &address, baudCode, &opened);
  address_ = address;
  port_ = opened;
  return result;
}

int Session::close(int port) {
  return LibraryCall::await(CloseSpecComPort, port);
}

void Session::setOpen(bool open) {
  // A call with the state already in place emits nothing, so listeners hear each change once.
  if (open == open_) return;
  open_ = open;
  if (open)
    emit opened();
  else
    emit closed();
}
