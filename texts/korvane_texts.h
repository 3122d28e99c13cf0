// SPDX-License-Identifier: MIT
// Operator texts of the codes that the library reports: the result code of
// every call and the tag error code of EPC C1G2 tag commands.  One table,
// shared by the operator program and the command-line tool.
#pragma once

#include <cstdint>

namespace korvane {

// The empty text for a code without one (0, success, included).
const char *resultCodeText(uint8_t code);
const char *tagErrorText(uint8_t code);

}  // namespace korvane
