// The replay line of serial_link_fuzz.h behind the link interface.  One line
// for every port; not thread-safe, as the fuzzer calls from one thread.
#include <cstring>
#include <vector>

#include "serial_link_fuzz.h"
#include "serial_link_internal.h"

namespace korvane::link {

namespace {

std::vector<uint8_t> gIncoming;
size_t gNext = 0;
size_t gChunk = 0;
uint32_t gNowMs = 0;
size_t gWrites = 0;
std::vector<uint8_t> gLastWrite;

}  // namespace

namespace replay {

void load(const uint8_t *bytes, size_t count, size_t chunk) {
  gIncoming.assign(bytes, bytes + count);
  gNext = 0;
  gChunk = chunk;
  gWrites = 0;
  gLastWrite.clear();
}

size_t writes() {
  return gWrites;
}

const uint8_t *lastWrite(size_t *count) {
  *count = gLastWrite.size();
  return gLastWrite.data();
}

}  // namespace replay

Handle open(int port) {
  return port >= 1 && port <= 12 ? port : kNoHandle;
}

bool close(Handle) {
  return true;
}

bool applyLine(Handle, uint32_t) {
  return true;
}

// The replayed bytes stand for what the reader sends after the request, so
// the purge before a request keeps them.
void purge(Handle) {}

size_t write(Handle, const uint8_t *bytes, size_t count, int) {
  ++gWrites;
  gLastWrite.assign(bytes, bytes + count);
  return count;
}

long readSome(Handle, uint8_t *bytes, size_t max, int timeoutMs) {
  size_t n = gIncoming.size() - gNext;
  if (n == 0) {
    gNowMs += static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 1);
    return 0;
  }
  if (n > max) n = max;
  if (gChunk > 0 && n > gChunk) n = gChunk;
  std::memcpy(bytes, gIncoming.data() + gNext, n);
  gNext += n;  // bytes that are there cost no time
  return static_cast<long>(n);
}

size_t bytesWaiting(Handle) {
  return gIncoming.size() - gNext;
}

uint32_t tickMs() {
  return gNowMs;
}

void sleepMs(int milliseconds) {
  if (milliseconds > 0) gNowMs += static_cast<uint32_t>(milliseconds);
}

}  // namespace korvane::link
