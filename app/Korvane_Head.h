// SPDX-License-Identifier: MIT
// Operator texts of the codes that the library reports: the result code of
// every call and the tag error code of EPC C1G2 tag commands.  A code
// without a text gives the empty text.
#pragma once

#include <QString>

#include <cstdint>

QString ResultCodeText(uint8_t code);
QString TagErrorText(uint8_t code);
