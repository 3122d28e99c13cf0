// SPDX-License-Identifier: MIT
// A program as Microsoft's compiler builds it for the reader's library:
// built with clang-cl against an import library made from the shipped .def
// alone, without a C runtime (none is there to link; it needs none), C++ so
// that it also takes the C++-linkage exports by their Microsoft names.
// tools/check-windows.sh runs it under Wine:
//   msvc_inventory N
// opens COM2 (absent) and prints what GetLastError() says, checks GetCRC,
// CheckCRC, fnKorvane, nKorvane and CKorvane, then opens COMN, runs one
// inventory round and prints "N tags".
#include <Korvane.h>

extern "C" {
typedef void *Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *bytes, unsigned long count,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) unsigned long __stdcall GetLastError(void);
__declspec(dllimport) const char *__stdcall GetCommandLineA(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int status);
}

static void print(const char *text) {
  unsigned long length = 0, written = 0;
  while (text[length]) ++length;
  WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, length, &written, nullptr);
}

static void printNumber(unsigned long value) {
  char digits[12];
  int at = 11;
  digits[at] = '\0';
  do digits[--at] = static_cast<char>('0' + value % 10);
  while ((value /= 10) != 0);
  print(digits + at);
}

static int lastNumberOf(const char *text) {
  int number = 0;
  for (; *text; ++text) number = *text >= '0' && *text <= '9' ? number * 10 + (*text - '0') : 0;
  return number;
}

static unsigned char epcs[5000];

extern "C" void entry() {
  unsigned char address = 0xFF, frame[8] = {4, 0xFF, 0x21};
  int index = -1, total = 0, count = 0, tags = 0, result;
  const int port = lastNumberOf(GetCommandLineA());

  result = OpenComPort(2, &address, 5, &index);
  print("absent COM2: ");
  printNumber(static_cast<unsigned long>(result));
  print(" lasterror ");
  printNumber(GetLastError());
  print("\n");

  CKorvane sample, copy;
  sample = copy;
  GetCRC(frame, 3);
  print(CheckCRC(frame, 5) == 0 && fnKorvane() == 42 && nKorvane == 0 ? "crc ok\n" : "crc bad\n");

  if (OpenComPort(port, &address, 5, &index) != 0) {
    print("no reader\n");
    ExitProcess(1);
  }
  // 0x03: another frame of the same answer follows.
  do {
    result = Inventory_G2(&address, epcs, &total, &count, index);
    tags += count;
  } while (result == 0x03);
  printNumber(static_cast<unsigned long>(tags));
  print(" tags\n");
  CloseSpecComPort(index);
  ExitProcess(result == 0x01 ? 0 : 2);
}
