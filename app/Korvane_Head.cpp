// SPDX-License-Identifier: MIT
#include "Korvane_Head.h"

#include "korvane_texts.h"

QString ResultCodeText(uint8_t code) {
  // The library's texts are read as Latin-1, so each byte becomes one character.
  return QString::fromLatin1(korvane::resultCodeText(code));
}

QString TagErrorText(uint8_t code) {
  return QString::fromLatin1(korvane::tagErrorText(code));
}
