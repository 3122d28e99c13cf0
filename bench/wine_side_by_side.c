/* SPDX-License-Identifier: MIT */
/* The same figures from the same source, built once against libKorvane.so
 * and once against Korvane.dll (run under wine64), so that
 * bench/wine_side_by_side.sh can print them side by side: records per second
 * of a paced inventory and the wire's own figure, and GetReaderInformation
 * unpaced, median and p99.  A plain program rather than Google Benchmark:
 * Debian ships Google Benchmark built for Linux only, with no sources to
 * build it for mingw (as it does for GoogleTest).
 * Usage: wine_side_by_side PACED_PORT UNPACED_PORT ROUNDS CALLS */
#include <Korvane.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

static double nowSeconds(void) {
#ifdef _WIN32
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return (double)count.QuadPart / (double)frequency.QuadPart;
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
#endif
}

static int compareDoubles(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

/* One round: Inventory_G2 until status 0x01.  Counts the records and the
 * bytes that crossed the line: the 5-byte request, and per answer frame
 * its 7 bytes of framing (Len, Adr, reCmd, Status, Num, CRC) and records. */
static int inventoryRound(int port, long *records, long *lineBytes) {
  unsigned char address = 0xFF;
  *records = 0;
  *lineBytes = 5;
  for (int call = 0; call < 100; ++call) {
    unsigned char list[5000];
    int total = 0, count = 0;
    const int result = Inventory_G2(&address, list, &total, &count, port);
    if (result != 0x01 && result != 0x03) return result;
    *records += count;
    *lineBytes += 7 + total;
    if (result == 0x01) return 0;
  }
  return -1;
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: wine_side_by_side PACED_PORT UNPACED_PORT ROUNDS CALLS\n");
    return 2;
  }
  const int paced = atoi(argv[1]), unpaced = atoi(argv[2]);
  const int rounds = atoi(argv[3]), calls = atoi(argv[4]);
  unsigned char address = 0xFF;
  int index = 0;
  const int ports[2] = {paced, unpaced};
  for (int i = 0; i < 2; ++i) {
    const int result = OpenComPort(ports[i], &address, 5, &index);
    if (result != 0) {
      fprintf(stderr, "wine_side_by_side: no reader on COM%d (0x%02X)\n", ports[i], result);
      return 1;
    }
  }

  long records = 0, lineBytes = 0, allRecords = 0, allBytes = 0;
  const double start = nowSeconds();
  for (int round = 0; round < rounds; ++round) {
    if (inventoryRound(paced, &records, &lineBytes) != 0) {
      fprintf(stderr, "wine_side_by_side: inventory failed in round %d\n", round);
      return 1;
    }
    allRecords += records;
    allBytes += lineBytes;
  }
  const double seconds = nowSeconds() - start;
  /* 57600 bit/s, 10 bits a byte (8N1). */
  const double wireSeconds = (double)allBytes * 10.0 / 57600.0;
  printf("records_per_round %ld\n", records);
  printf("records_per_second %.1f\n", (double)allRecords / seconds);
  printf("wire_records_per_second %.1f\n", (double)allRecords / wireSeconds);

  double *micros = malloc(sizeof(double) * (size_t)calls);
  if (micros == NULL) return 1;
  for (int i = 0; i < calls; ++i) {
    unsigned char version[2], type, protocols[2], dmax, dmin, power, scanTime;
    const double before = nowSeconds();
    const int result = GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin,
                                            &power, &scanTime, unpaced);
    micros[i] = (nowSeconds() - before) * 1e6;
    if (result != 0) {
      fprintf(stderr, "wine_side_by_side: GetReaderInformation gave 0x%02X\n", result);
      return 1;
    }
  }
  qsort(micros, (size_t)calls, sizeof(double), compareDoubles);
  printf("info_median_us %.0f\n", micros[calls / 2]);
  printf("info_p99_us %.0f\n", micros[(size_t)((double)calls * 0.99)]);
  free(micros);
  CloseComPort();
  return 0;
}
