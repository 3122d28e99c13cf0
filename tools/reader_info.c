/* SPDX-License-Identifier: MIT */
/* Opens a reader through the library and prints what it reports about
 * itself.  Usage: korvane-reader-info [port]  (no port: scan COM1 to COM12) */
#include <Korvane.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  unsigned char address = 0xFF;
  /* atoi gives 0 for non-numeric text, so a bad argument behaves like no argument and falls
     through to the scan. */
  int port = argc > 1 ? atoi(argv[1]) : 0;
  int portIndex = -1;
  int result;
  if (port > 0) {
    result = OpenComPort(port, &address, 5, &portIndex);
  } else {
    /* The port is passed by pointer so the scan can report which one it opened. */
    result = AutoOpenComPort(&port, &address, 5, &portIndex);
  }
  if (result != 0) {
    fprintf(stderr, "no reader found (result 0x%02X)\n", result);
    return 1;
  }
  unsigned char version[2], type, protocols[2], dmax, dmin, power, scanTime;
  result = GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power,
                                &scanTime, portIndex);
  if (result != 0) {
    fprintf(stderr, "GetReaderInformation failed (result 0x%02X)\n", result);
    return 1;
  }
  printf("port       COM%d\n", portIndex);
  printf("address    0x%02X\n", address);
  printf("version    %02d.%02d\n", version[0], version[1]);
  printf("type       %d\n", type);
  printf("protocols  0x%02X 0x%02X\n", protocols[0], protocols[1]);
  /* The band code joins the top two bits of dmax (high) and of dmin (low), and the low six bits
     are the channel limits; for example, dmax 0x4F and dmin 0x80 give band 6, channels 0 to 15. */
  printf("band code  %d, channels %d to %d\n", ((dmax >> 6) << 2) | (dmin >> 6), dmin & 0x3F,
         dmax & 0x3F);
  printf("power      %d dBm\n", power);
  printf("scan time  %d x 100 ms\n", scanTime);
  CloseSpecComPort(portIndex);
  return 0;
}
