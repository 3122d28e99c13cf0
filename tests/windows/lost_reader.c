/* SPDX-License-Identifier: MIT */
/* A reader that goes away in an inventory round and comes back, as a
 * Windows program sees it through the library.  tools/check-windows.sh
 * runs it against korvane-sim, which it stops and starts again:
 *   lost_reader PORT
 * opens PORT, prints "open" and runs rounds until one fails, prints
 * "lost 0xRR errno N lasterror N", waits for a line on standard input (the
 * reader is back), opens PORT again at once and prints "reopen 0xRR" and,
 * when that worked, "round 0xRR" for one more round. */
#include <Korvane.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static int round_of(unsigned char *address, int port) {
  static unsigned char epcs[5000];
  int total = 0, count = 0, result;
  /* 0x03: more of the same answer follows. */
  do result = Inventory_G2(address, epcs, &total, &count, port);
  while (result == 0x03);
  return result;
}

int main(int argc, char **argv) {
  int port = argc > 1 ? atoi(argv[1]) : 0, index = -1, result;
  unsigned char address = 0xFF;
  char line[16];
  if (OpenComPort(port, &address, 5, &index) != 0) {
    printf("open failed\n");
    return 1;
  }
  printf("open\n");
  fflush(stdout);
  do {
    errno = 0;
    SetLastError(0);
    result = round_of(&address, index);
  } while (result == 0x01 || result == 0x02 || result == 0x04 || result == 0xFB);
  printf("lost 0x%02X errno %d lasterror %lu\n", result, errno, (unsigned long)GetLastError());
  fflush(stdout);
  if (!fgets(line, sizeof line, stdin)) return 1;
  address = 0xFF;
  result = OpenComPort(port, &address, 5, &index);
  printf("reopen 0x%02X\n", result);
  if (result == 0) printf("round 0x%02X\n", round_of(&address, index));
  return 0;
}
