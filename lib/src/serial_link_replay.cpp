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
  uint32_t atMs;
  bool afterWrite;  // atMs counts from the next write
  std::vector<uint8_t> bytes;
  bool keep = false;  // purges leave it (the fuzzers' answer)
  size_t taken = 0;
};

std::vector<Piece> gPieces;  // in arrival order once timed
size_t gChunk = 0;
uint32_t gNowMs = 0;
size_t gWrites = 0;
std::vector<uint8_t> gLastWrite;
OpenFailure gOpenFailure = OpenFailure::kNone;

void sortTimed() {
  std::stable_sort(gPieces.begin(), gPieces.end(), [](const Piece &a, const Piece &b) {
    return !a.afterWrite && (b.afterWrite || a.atMs < b.atMs);
  });
}

void add(uint32_t atMs, bool afterWrite, const uint8_t *bytes, size_t count) {
  if (count == 0) return;
  gPieces.push_back({atMs, afterWrite, std::vector<uint8_t>(bytes, bytes + count)});
  sortTimed();
}

bool arrived(const Piece &piece) {
  return !piece.afterWrite && piece.atMs <= gNowMs;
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
  gNowMs = 0;
  gWrites = 0;
  gLastWrite.clear();
  gOpenFailure = OpenFailure::kNone;
}

uint32_t now() {
  return gNowMs;
}

void answer(uint32_t afterMs, const uint8_t *bytes, size_t count) {
  add(afterMs, true, bytes, count);
}

void arrive(uint32_t atMs, const uint8_t *bytes, size_t count) {
  add(atMs, false, bytes, count);
}

void load(const uint8_t *bytes, size_t count, size_t chunk) {
  gPieces.clear();
  gWrites = 0;
  gLastWrite.clear();
  gChunk = chunk;
  add(gNowMs, false, bytes, count);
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
    p.atMs += gNowMs;
  }
  sortTimed();
  return static_cast<long>(count);
}

// Bytes that are there cost no time; otherwise the wait runs to the
// arrival that brings `atLeast` bytes, or to the end of `timeoutMs`.
long readSome(Handle, uint8_t *bytes, size_t max, size_t atLeast, int timeoutMs) {
  const uint32_t wait = static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 0);
  if (atLeast < 1) atLeast = 1;
  if (atLeast > max) atLeast = max;
  // When the bytes asked for are there, within the wait.
  uint32_t readyAt = gNowMs + wait;
  bool ready = false;
  size_t count = 0;
  for (const Piece &p : gPieces) {
    if (p.afterWrite || p.atMs > gNowMs + wait) break;
    count += p.bytes.size() - p.taken;
    if (count >= atLeast) {
      readyAt = p.atMs > gNowMs ? p.atMs : gNowMs;
      ready = true;
      break;
    }
  }
  gNowMs = readyAt;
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

// The replay line keeps its own clock and brings bytes by arrival, not at
// a rate: waits for a count cost nothing here.
uint32_t byteTimeNs(Handle) {
  return 0;
}

long readAfter(Handle handle, uint8_t *bytes, size_t max, uint32_t pauseUs) {
  sleepMs(static_cast<int>((pauseUs + 999) / 1000));
  return readSome(handle, bytes, max, 1, 0);
}

long bytesWaiting(Handle) {
  size_t count = 0;
  for (const Piece &p : gPieces)
    if (arrived(p)) count += p.bytes.size() - p.taken;
  return static_cast<long>(count);
}

uint32_t tickMs() {
  return gNowMs;
}

void sleepMs(int milliseconds) {
  if (milliseconds > 0) gNowMs += static_cast<uint32_t>(milliseconds);
}

}  // namespace korvane::link
