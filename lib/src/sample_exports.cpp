// SPDX-License-Identifier: MIT
// Exports kept for callers that link against them; they do nothing.
#include "Korvane.h"

KORVANE_API int nKorvane = 0;

KORVANE_API int fnKorvane(void) {
  return 42;
}

CKorvane::CKorvane() = default;

CKorvane &CKorvane::operator=(const CKorvane &) {
  return *this;
}
