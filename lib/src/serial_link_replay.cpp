// SPDX-License-Identifier: MIT
// The replay line of serial_link_replay.h behind the link interface.  Not
// thread-safe: tests and fuzzers call from one thread.
#include "serial_link_replay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace korvane::link {

namespace {

struct Piece {
  uint64_t atUs;
  bool afterWrite;  // atUs counts from the next write
  std::vector<uint8_t> bytes;
  bool keep = false;  // purges leave it (the fuzzers' answer)
  size_t taken = 0;
};

std::vector<Piece> gPieces;  // in arrival order once timed
size_t gChunk = 0;
uint64_t gNowUs = 0;
uint32_t gByteNs = 0;
bool gEchoes = false;
size_t gReads = 0;
size_t gWrites = 0;
std::vector<uint8_t> gLastWrite;
OpenFailure gOpenFailure = OpenFailure::kNone;

void sortTimed() {
  std::stable_sort(gPieces.begin(), gPieces.end(), [](const Piece &a, const Piece &b) {
    return !a.afterWrite && (b.afterWrite || a.atUs < b.atUs);
  });
}

void add(uint64_t atUs, bool afterWrite, const uint8_t *bytes, size_t count) {
  if (count == 0) return;
  gPieces.push_back({atUs, afterWrite, std::vector<uint8_t>(bytes, bytes + count)});
  sortTimed();
}

bool arrived(const Piece &piece) {
  return !piece.afterWrite && piece.atUs <= gNowUs;
}

void dropRead() {
  gPieces.erase(std::remove_if(gPieces.begin(), gPieces.end(),
                               [](const Piece &p) { return p.taken == p.bytes.size(); }),
                gPieces.end());
}

}  // namespace

namespace replay {

void reset() {
  gPieces.clear();
  gChunk = 0;
  gNowUs = 0;
  gByteNs = 0;
  gEchoes = false;
  gReads = 0;
  gWrites = 0;
  gLastWrite.clear();
  gOpenFailure = OpenFailure::kNone;
}

uint32_t now() {
  return static_cast<uint32_t>(gNowUs / 1000);
}

uint64_t nowUs() {
  return gNowUs;
}

void answer(uint32_t afterMs, const uint8_t *bytes, size_t count) {
  add(uint64_t{afterMs} * 1000, true, bytes, count);
}

void answerUs(uint64_t afterUs, const uint8_t *bytes, size_t count) {
  add(afterUs, true, bytes, count);
}

void arrive(uint32_t atMs, const uint8_t *bytes, size_t count) {
  add(uint64_t{atMs} * 1000, false, bytes, count);
}

void setByteTimeNs(uint32_t byteNs) {
  gByteNs = byteNs;
}

void setEcho(bool echoes) {
  gEchoes = echoes;
}

size_t reads() {
  return gReads;
}

void load(const uint8_t *bytes, size_t count, size_t chunk) {
  gPieces.clear();
  gWrites = 0;
  gLastWrite.clear();
  gChunk = chunk;
  add(gNowUs, false, bytes, count);
  if (!gPieces.empty()) gPieces.back().keep = true;
}

void setChunk(size_t chunk) {
  gChunk = chunk;
}

void failOpens(OpenFailure failure) {
  gOpenFailure = failure;
}

size_t writes() {
  return gWrites;
}

const uint8_t *lastWrite(size_t *count) {
  *count = gLastWrite.size();
  return gLastWrite.data();
}

size_t unread() {
  size_t count = 0;
  for (const Piece &p : gPieces) count += p.bytes.size() - p.taken;
  return count;
}

}  // namespace replay

void keepError(int error) {
  errno = error;
}

Handle open(int port, const char *, OpenFailure *failure) {
  if (port < 1 || port > 12) {
    *failure = OpenFailure::kNoSuchPort;
    return kNoHandle;
  }
  *failure = gOpenFailure;
  return gOpenFailure == OpenFailure::kNone ? port : kNoHandle;
}

bool close(Handle) {
  return true;
}

bool applyLine(Handle, uint32_t) {
  return true;
}

// Whatever has arrived goes, as on a real line; an answer still to come
// stays, and so does a loaded one.
void purge(Handle) {
  for (Piece &p : gPieces)
    if (arrived(p) && !p.keep) p.taken = p.bytes.size();
  dropRead();
}

long write(Handle, const uint8_t *bytes, size_t count, int) {
  ++gWrites;
  gLastWrite.assign(bytes, bytes + count);
  for (Piece &p : gPieces) {
    if (!p.afterWrite) continue;
    p.afterWrite = false;
    p.atUs += gNowUs;
  }
  // A converter that echoes hands the request back as it goes out.
  if (gEchoes) add(gNowUs, false, bytes, count);
  sortTimed();
  return static_cast<long>(count);
}

// Bytes that are there cost no time; otherwise the wait runs to the
// arrival that brings `atLeast` bytes, or to the end of `timeoutMs`.
long readSome(Handle, uint8_t *bytes, size_t max, size_t atLeast, int timeoutMs) {
  ++gReads;
  const uint64_t wait = uint64_t{timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0u} * 1000;
  if (atLeast < 1) atLeast = 1;
  if (atLeast > max) atLeast = max;
  // When the bytes asked for are there, within the wait.
  uint64_t readyAt = gNowUs + wait;
  bool ready = false;
  size_t count = 0;
  for (const Piece &p : gPieces) {
    if (p.afterWrite || p.atUs > gNowUs + wait) break;
    count += p.bytes.size() - p.taken;
    if (count >= atLeast) {
      readyAt = p.atUs > gNowUs ? p.atUs : gNowUs;
      ready = true;
      break;
    }
  }
  gNowUs = readyAt;
  if (!ready && count == 0) return 0;
  size_t n = 0;
  for (Piece &p : gPieces) {
    if (!arrived(p) || n == max || (gChunk > 0 && n == gChunk)) break;
    size_t take = std::min(p.bytes.size() - p.taken, max - n);
    if (gChunk > 0) take = std::min(take, gChunk - n);
    std::memcpy(bytes + n, p.bytes.data() + p.taken, take);
    p.taken += take;
    n += take;
    if (p.taken < p.bytes.size()) break;
  }
  dropRead();
  return static_cast<long>(n);
}

// The byte time a test gives the line (0: none, pauses never asked for).
uint32_t byteTimeNs(Handle) {
  return gByteNs;
}

long readAfter(Handle handle, uint8_t *bytes, size_t max, uint32_t pauseUs) {
  gNowUs += pauseUs;
  return readSome(handle, bytes, max, 1, 0);
}

long bytesWaiting(Handle) {
  size_t count = 0;
  for (const Piece &p : gPieces)
    if (arrived(p)) count += p.bytes.size() - p.taken;
  return static_cast<long>(count);
}

uint32_t tickMs() {
  return static_cast<uint32_t>(gNowUs / 1000);
}

void sleepMs(int milliseconds) {
  if (milliseconds > 0) gNowUs += uint64_t{static_cast<uint32_t>(milliseconds)} * 1000;
}

}  // namespace korvane::link
