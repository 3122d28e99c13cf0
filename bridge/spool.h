// SPDX-License-Identifier: MIT
// The events the broker has not yet acknowledged, on disk, with the
// sequence number: what survives a restart of the bridge.
//
// One folder, one append-only text file, spool.log, of lines:
//   S <next seq> <dropped>   state; the first line of a compacted file
//   E <seq> <payload>        an event, written before it is sent
//   A <seq>                  acknowledged by the broker
//   D <seq>                  dropped, oldest first, at the size limit
// Written events survive a crash of the bridge at once (the kernel has
// them); sync() puts them on the disk, for a power cut, off the path from
// round to broker.  A last line without its newline is a write cut short
// and is ignored; a write that fails is cut off again.  Memory holds where
// each pending event is in the file, not the event.  When most lines are
// spent the file is rewritten with the pending events only (a new file
// renamed over the old) by sync().  spool.lock keeps a second bridge out.
//
// seq, one line "R <reserved> <boot id>", synced before any number up to
// <reserved> is used: numbers are reserved in blocks, so that none is
// handed out twice whatever is lost.  After a crash in the same boot the
// log holds every event written and numbering goes on after the last; after
// a power cut it goes on at <reserved>, past what may have been sent unsynced.
// A close writes the exact next number.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::bridge {

class Spool {
 public:
  struct Event {
    uint64_t seq = 0;
    std::string payload;  // one line: no newline inside
  };

  Spool() = default;
  ~Spool();
  Spool(const Spool &) = delete;
  Spool &operator=(const Spool &) = delete;

  // Creates the folder if need be and reads what a previous run left.
  bool open(const std::string &folder, size_t limit, std::string &error);

  // Gives the next sequence number to `make`, writes the event it builds, dropping the oldest
  // pending event when the limit is reached.  False when the disk refused: the
  // event is not kept and its number not used.
  bool append(const std::function<std::string(uint64_t seq)> &make, Event &stored,
              std::string &error);
  void acknowledge(uint64_t seq);
  // fdatasync when something was written since the last, and the rewrite
  // once most lines are spent; false when the sync failed.
  bool sync();

  // The first pending event from `seq` on; false when there is none.
  bool next(uint64_t seq, Event &event) const;
  std::vector<Event> pending() const;  // all of them, read from the disk
  size_t pendingCount() const;
  uint64_t nextSeq() const;
  uint64_t dropped() const;
  // What open() has to say about the numbering; "" mostly.
  const std::string &notice() const { return notice_; }

 private:
  // Where an event's payload is in the file: memory holds no payload, so
  // that a long outage costs disk, not memory.
  struct Entry {
    off_t offset = 0;
    uint32_t length = 0;
  };
  bool writeLine(const std::string &line);
  bool readPayload(int fd, const Entry &entry, std::string &payload) const;
  bool reserve(uint64_t upTo);
  void close();
  int writeFresh(const std::string &name, const std::string &text) const;
  void syncFolder() const;
  bool rewrite(int old);  // from the file `old`, with the lock held
  void compact();         // without

  mutable std::mutex mutex_;
  std::string folder_;
  size_t limit_ = 0;
  int fd_ = -1;
  int lockFd_ = -1;
  uint64_t nextSeq_ = 1;
  uint64_t reserved_ = 0;  // numbers below it are reserved on disk
  off_t size_ = 0;         // of the log, in whole lines
  uint64_t dropped_ = 0;
  std::map<uint64_t, Entry> pending_;
  size_t lines_ = 0;  // in the file now
  bool dirty_ = false;
  std::string notice_;
};

}  // namespace korvane::bridge
