// SPDX-License-Identifier: MIT
// The reader the program talks to: the current port, the reader's address
// and the bit-rate code, and the ports that are open.  Only the session
// opens and closes ports; pages ask it, and listen to opened and closed.
#pragma once

#include <QObject>

#include <cstdint>

class Session : public QObject {
  Q_OBJECT
 public:
  explicit Session(QObject *parent = nullptr);

  // The port every library command goes to; -1 after a failed open.
  int port() const { return port_; }
  // The port the last open gave, -1 when none is open.
  int openedPort() const { return openedPort_; }
  bool isOpen() const { return open_; }
  // The reader's address as the library commands take and update it.
  uint8_t *address() { return &address_; }
  uint8_t baudCode() const { return baudCode_; }
  uint8_t *baudCodeField() { return &baudCode_; }
  void setBaudCode(uint8_t code) { baudCode_ = code; }
  void setAddress(uint8_t address) { address_ = address; }

  // The library's open and close functions on the session's port and
  // address; each returns the library's result.
  int openAuto(uint8_t baudCode);
  int open(int port, uint8_t baudCode);
  int close(int port);
  // The given port is current again, without opening it.
  void makeCurrent(int port) { port_ = port; }
  // The current port as the one the last open gave, or none (-1).
  void recordOpenedPort() { openedPort_ = port_; }
  void forgetOpenedPort() { openedPort_ = -1; }
  // Whether a port is open for the program's pages; opened and closed
  // follow each change.
  void setOpen(bool open);

 signals:
  void opened();
  void closed();

 private:
  int port_ = 0;
  int openedPort_ = -1;
  bool open_ = false;
  uint8_t address_ = 0;
  uint8_t baudCode_ = 5;
};
