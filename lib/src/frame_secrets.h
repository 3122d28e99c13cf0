// SPDX-License-Identifier: MIT
// What is secret in a frame, decided by what the frame is: the fields its
// command's layout marks (command_layouts.h) and, for an answer to a tag
// read, the bank of the read it answers.  The
// traffic log and the frame observer both mask by these rules and nothing
// else, so that they never disagree, whichever call sends or receives the
// frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::secrets {

// How a request's lengths read where its frame alone leaves it open: an odd
// EPC, odd write data, a mask tail.  The library knows it for the requests
// it builds; raw frames have none, and every reading that fits counts.
struct Reading {
  bool known = false;
  bool oddEpc = false;
  bool oddData = false;
  bool mask = false;
};

// Sets withheld[i - from] (i in [from, to)) for every byte of the sent
// bytes that must not be shown: passwords, the data of reserved-bank
// writes, and the CRC of a request that carries either (the CRC is linear
// in them).  `bytes` may hold several requests one after the other; bytes
// that do not form a request the rules can place are withheld past their
// command code when that code may carry a secret.
void sentWithheld(const uint8_t *bytes, size_t count, size_t from, size_t to, uint8_t *withheld,
                  const Reading &reading = {});

// The sent bytes hold a read of the reserved bank (the passwords), or a
// read whose bank cannot be told.
bool readsReservedBank(const uint8_t *bytes, size_t count, const Reading &reading = {});

// Sets withheld[i] for the first `count` bytes of a received frame: its
// data and CRC when it may be an answer to a reserved-bank read.
// `readSecret`: a reserved-bank read on this port still awaits its answer,
// so whatever comes may carry the passwords (also misframed); `lastReadSecret`:
// the last read sent on this port was of the reserved bank, so a read answer
// (code 0x02) is taken as its.
void receivedWithheld(const uint8_t *frame, size_t count, bool readSecret, bool lastReadSecret,
                      uint8_t *withheld);

}  // namespace korvane::secrets
