// SPDX-License-Identifier: MIT
// The events the broker has not yet acknowledged, on disk, with the
// sequence number: what survives a restart of the bridge.
//
// One folder of append-only segment files, spool-<n>.log (n rising), of lines:
//   S <next seq> <dropped>   state; the first line of each segment
//   E <seq> <payload>        an event, written before it is sent
//   A <seq>                  acknowledged by the broker
//   D <seq> <dropped>        dropped, with the count so far, at the limit
// epoch, one line: 32 random hex digits made with the spool.
// Written events survive a crash of the bridge at once (the kernel has
// them); sync() puts them on the disk, for a power cut, off the path from
// round to broker.  A last line without its newline is a write cut short
// and is ignored; a write that fails is cut off again.  Memory holds where
// each pending event is on disk, not the event.
//
// Space comes back without room for a copy: a new segment is begun once the
// last is segmentBytes() long, and the oldest segment is deleted whole once
// none of its events is pending.  An A or D line is always in the segment of
// its event or a later one, so deleting from the front never brings an event
// back.  Beyond maxBytes the oldest segment goes with its events, counted as
// dropped; events already handed to the broker are copied forward instead,
// since they may still arrive.  A spool.log of an older bridge is read as
// the first segment.  spool.lock keeps a second bridge out.
//
// seq, one line "R <reserved> <boot id> <run token>", synced before any
// number up to <reserved> is used: numbers are reserved in blocks, so that
// none is handed out twice whatever is lost.  After a crash in the same boot
// the log holds every event written and numbering goes on after the last;
// after a power cut it goes on at <reserved>, past what may have been sent
// unsynced.  The boot is known by the kernel's boot id or, where /proc hides
// it, by a token in a folder on tmpfs (the unit's RuntimeDirectory), which
// every boot empties.  A close writes the exact next number.
#pragma once

#include <sys/types.h>
#include <cstdint>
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

  // Creates the folder if need be and reads what a previous run left.  At
  // most `limit` events and `maxBytes` of files; `runFolder`, on tmpfs, tells
  // a crash from a power cut where the boot id cannot be read ("": none).
  // A disk too full for a new segment is not an error here: append says it.
  bool open(const std::string &folder, size_t limit, uint64_t maxBytes, std::string &error,
            const std::string &runFolder = {});

  // Gives the next sequence number to `make`, writes the event it builds, dropping the oldest
  // pending event when the limit is reached.  False when the disk refused: the
  // event is not kept and its number not used.
  bool append(const std::function<std::string(uint64_t seq)> &make, Event &stored,
              std::string &error);
  void acknowledge(uint64_t seq);
  // Events below `seq` are with the broker's client: never dropped, as they
  // may still arrive.
  void handedOver(uint64_t seq);
  // fdatasync when something was written since the last, then deletes the
  // segments no longer needed; false when the sync failed.
  bool sync();

  // The first pending event from `seq` on; false when there is none.
  bool next(uint64_t seq, Event &event) const;
  std::vector<Event> pending() const;  // all of them, read from the disk
  size_t pendingCount() const;
  uint64_t nextSeq() const;
  uint64_t dropped() const;
  uint64_t bytes() const;  // of the segment files
  size_t segmentCount() const;
  uint64_t segmentBytes() const { return segmentBytes_; }
  // Made with a new spool and kept with it: a consumer tells a new run of
  // numbers (a spool deleted, a package purged) from an old one by it.
  const std::string &epoch() const { return epoch_; }
  // What open() has to say about the numbering; "" mostly.
  const std::string &notice() const { return notice_; }

 private:
  // Where an event's payload is: memory holds no payload, so that a long
  // outage costs disk, not memory.
  struct Entry {
    uint64_t segment = 0;
    off_t offset = 0;
    uint32_t length = 0;
  };
  struct Segment {
    std::string path;
    int fd = -1;
    off_t size = 0;  // in whole lines
    size_t pending = 0;
  };
  bool readSegment(uint64_t number, Segment &segment);
  bool startSegment();
  bool writeLine(const std::string &line);
  bool writeEvent(uint64_t seq, const std::string &payload);
  bool readPayload(const Entry &entry, std::string &payload) const;
  void forget(std::map<uint64_t, Entry>::iterator event);
  void dropOldest();
  void trim();
  uint64_t totalBytes() const;  // with the lock held
  bool reserve(uint64_t upTo);
  void close();
  std::string runToken(const std::string &runFolder) const;
  void syncFolder() const;

  mutable std::mutex mutex_;
  std::string folder_;
  size_t limit_ = 0;
  uint64_t maxBytes_ = 0;
  uint64_t segmentBytes_ = 0;
  int lockFd_ = -1;
  std::map<uint64_t, Segment> segments_;  // by number; the last takes the writes
  uint64_t nextSeq_ = 1;
  uint64_t reserved_ = 0;  // numbers below it are reserved on disk
  uint64_t dropped_ = 0;
  uint64_t handedOver_ = 0;
  std::map<uint64_t, Entry> pending_;
  bool dirty_ = false;
  std::string bootId_, runToken_, epoch_;
  std::string notice_;
};

}  // namespace korvane::bridge
