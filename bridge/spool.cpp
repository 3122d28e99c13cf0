// SPDX-License-Identifier: MIT
#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvane::bridge {

namespace {

// Numbers reserved at a time: one sync per block on the way to the broker.
constexpr uint64_t kSeqBlock = 1000;
// A segment is an eighth of the spool: the size limit drops at most that.
constexpr uint64_t kSegmentsPerSpool = 8;
constexpr uint64_t kSmallestSegment = 4096;
constexpr uint64_t kLargestSegment = 16u << 20;
// The spool keeps to half its file system, leaving room for the rest.
constexpr uint64_t kShareOfDisk = 2;
// Events still with the broker's client that pin an old segment are copied
// forward, up to this many at a time.
constexpr size_t kCopyForward = 256;
const char *const kLegacyLog = "spool.log";

std::string readFirstLine(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool makeFolders(const std::string &path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool writeAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool readSeq(std::istringstream &in, uint64_t &seq) {
  return static_cast<bool>(in >> seq) && seq > 0;
}

std::string segmentName(uint64_t number) {
  return number == 0 ? kLegacyLog : "spool-" + std::to_string(number) + ".log";
}

// The segments in the folder by number; the legacy log is number 0.
std::vector<uint64_t> segmentNumbers(const std::string &folder) {
  std::vector<uint64_t> numbers;
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return numbers;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == kLegacyLog) {
      numbers.push_back(0);
      continue;
    }
    if (name.rfind("spool-", 0) != 0 || name.size() < 11 ||
        name.compare(name.size() - 4, 4, ".log") != 0)
      continue;
    const std::string digits = name.substr(6, name.size() - 10);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    numbers.push_back(std::stoull(digits));
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace

Spool::~Spool() {
  close();
}

void Spool::close() {
  std::lock_guard lock(mutex_);
  const bool open = !segments_.empty();
  // The exact next number, so that the next boot does not skip the rest of the block.
  if (open && reserved_ > nextSeq_) reserve(nextSeq_);
  for (auto &[number, segment] : segments_)
    if (segment.fd >= 0) ::close(segment.fd);
  segments_.clear();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

bool Spool::reserve(uint64_t upTo) {
  const std::string name = folder_ + "/seq";
  const std::string fresh = name + ".new";
  const std::string line = "R " + std::to_string(upTo) + " " + (bootId_.empty() ? "-" : bootId_) +
                           " " + (runToken_.empty() ? "-" : runToken_) + "\n";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && writeAll(fd, line) && ::fdatasync(fd) == 0;
  if (fd >= 0) ::close(fd);
  ok = ok && ::rename(fresh.c_str(), name.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    ::unlink(fresh.c_str());  // a full disk must not keep a half file
    errno = saved;
    return false;
  }
  syncFolder();
  reserved_ = upTo;
  return true;
}

namespace {

std::string randomHex() {
  unsigned char random[16];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  std::string hex;
  for (unsigned char byte : random) {
    static const char kHex[] = "0123456789abcdef";
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

// The first line of `path`; made at random when missing, and synced when `durable`.
std::string keptToken(const std::string &path, bool durable) {
  if (std::string token = readFirstLine(path); token.size() == 32) return token;
  const std::string token = randomHex();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && !token.empty() && writeAll(fd, token + "\n") && (!durable || ::fsync(fd) == 0);
  if (fd >= 0) ::close(fd);
  return written ? token : std::string();
}

}  // namespace

std::string Spool::runToken(const std::string &runFolder) const {
  // Only a folder that no boot keeps can tell one boot from the next.
  struct statfs about {};
  if (runFolder.empty() || !makeFolders(runFolder) || ::statfs(runFolder.c_str(), &about) != 0 ||
      (about.f_type != TMPFS_MAGIC && about.f_type != RAMFS_MAGIC))
    return {};
  return keptToken(runFolder + "/boot-token", false);
}

void Spool::syncFolder() const {
  if (const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool Spool::readSegment(uint64_t number, Segment &segment) {
  segment.path = folder_ + "/" + segmentName(number);
  segment.fd = ::open(segment.path.c_str(), O_RDWR | O_CLOEXEC);
  if (segment.fd < 0) return false;
  std::ifstream in(segment.path, std::ios::binary);
  std::string line;
  off_t at = 0;  // of the line in the file
  for (off_t next = 0; std::getline(in, line); at = next) {
    if (in.eof()) break;  // no newline: cut short
    next = at + static_cast<off_t>(line.size()) + 1;
    segment.size = next;
    if (line.size() < 3 || line[1] != ' ') continue;
    std::istringstream fields(line.substr(2));
    uint64_t seq = 0, dropped = 0;
    switch (line[0]) {
      case 'S':
        if (readSeq(fields, seq) && fields >> dropped) {
          nextSeq_ = std::max(nextSeq_, seq);
          dropped_ = std::max(dropped_, dropped);
        }
        continue;
      case 'E': {
        const size_t space = line.find(' ', 2);
        if (!readSeq(fields, seq) || space == std::string::npos) continue;
        pending_[seq] = {number, at + static_cast<off_t>(space) + 1,
                         static_cast<uint32_t>(line.size() - space - 1)};
        break;
      }
      case 'A':
        if (!readSeq(fields, seq)) continue;
        pending_.erase(seq);
        break;
      case 'D':
        if (!readSeq(fields, seq)) continue;
        if (fields >> dropped)
          dropped_ = std::max(dropped_, dropped);
        else if (pending_.count(seq))
          ++dropped_;  // an older bridge's line, without the count
        pending_.erase(seq);
        break;
      default:
        continue;
    }
    nextSeq_ = std::max(nextSeq_, seq + 1);
  }
  // A line cut short is cut off, so that the next is not glued to it.
  if (::ftruncate(segment.fd, segment.size) != 0) return false;
  return ::lseek(segment.fd, segment.size, SEEK_SET) >= 0;
}

bool Spool::open(const std::string &folder, size_t limit, uint64_t maxBytes, std::string &error,
                 const std::string &runFolder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
  limit_ = limit;
  if (!makeFolders(folder)) {
    error = "cannot make the spool folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  const std::string lockName = folder + "/spool.lock";
  lockFd_ = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    error = "cannot open " + lockName + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    error = "another korvane-bridge uses the spool " + folder;
    return false;
  }
  // What a write cut short by a full disk or a crash left behind.
  for (const char *leftover : {"seq.new", "spool.log.new"})
    ::unlink((folder + "/" + leftover).c_str());
  maxBytes_ = maxBytes;
  if (struct statvfs disk{}; ::statvfs(folder.c_str(), &disk) == 0 && disk.f_blocks > 0)
    maxBytes_ = std::min<uint64_t>(maxBytes_, disk.f_blocks * disk.f_frsize / kShareOfDisk);
  segmentBytes_ = std::clamp(maxBytes_ / kSegmentsPerSpool, kSmallestSegment, kLargestSegment);

  bool numbered = false;  // the log said which number comes next
  for (uint64_t number : segmentNumbers(folder)) {
    Segment segment;
    if (!readSegment(number, segment)) {
      error = "cannot read the spool " + segment.path + ": " + std::strerror(errno);
      if (segment.fd >= 0) ::close(segment.fd);
      return false;
    }
    numbered = numbered || segment.size > 0;
    segments_[number] = segment;
  }
  for (const auto &[seq, entry] : pending_) ++segments_[entry.segment].pending;

  // Numbers the log does not show may have been sent unsynced before a power cut.
  bootId_ = readFirstLine("/proc/sys/kernel/random/boot_id");
  epoch_ = keptToken(folder + "/epoch", true);
  runToken_ = runToken(runFolder);
  std::istringstream seqLine(readFirstLine(folder + "/seq"));
  std::string tag, boot, token;
  uint64_t reserved = 0;
  if (seqLine >> tag >> reserved && tag == "R" && reserved > nextSeq_) {
    seqLine >> boot >> token;
    const bool sameBoot =
        (!bootId_.empty() && boot == bootId_) || (!runToken_.empty() && token == runToken_);
    if (!sameBoot || !numbered) {
      notice_ = "the machine restarted since seq " + std::to_string(nextSeq_) +
                " was written: numbering goes on at " + std::to_string(reserved) +
                ", past those that may have been sent but not saved";
      if (sameBoot) notice_.clear();  // a log emptied as it was cut back: no restart
      nextSeq_ = reserved;
    }
  }
  // A disk too full for a segment is said by the first append, not here:
  // what the spool holds can still be sent and make room.
  if (segments_.empty() || segments_.rbegin()->first == 0 ||
      segments_.rbegin()->second.size >= static_cast<off_t>(segmentBytes_))
    startSegment();
  while (pending_.size() > limit_) dropOldest();
  trim();
  return true;
}

bool Spool::startSegment() {
  const uint64_t number = segments_.empty() ? 1 : segments_.rbegin()->first + 1;
  Segment segment;
  segment.path = folder_ + "/" + segmentName(number);
  segment.fd = ::open(segment.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (segment.fd < 0) return false;
  const std::string head = "S " + std::to_string(nextSeq_) + " " + std::to_string(dropped_) + "\n";
  if (!writeAll(segment.fd, head)) {
    const int saved = errno;
    ::close(segment.fd);
    ::unlink(segment.path.c_str());
    errno = saved;
    return false;
  }
  segment.size = static_cast<off_t>(head.size());
  segments_[number] = segment;
  dirty_ = true;
  syncFolder();
  return true;
}

bool Spool::writeLine(const std::string &line) {
  if (segments_.empty() && !startSegment()) return false;
  Segment &last = segments_.rbegin()->second;
  if (!writeAll(last.fd, line)) {
    // Cut off what got through, or the next line would be glued to it.
    const int saved = errno;
    if (::ftruncate(last.fd, last.size) == 0) ::lseek(last.fd, last.size, SEEK_SET);
    errno = saved;
    return false;
  }
  last.size += static_cast<off_t>(line.size());
  dirty_ = true;
  return true;
}

bool Spool::writeEvent(uint64_t seq, const std::string &payload) {
  // A full disk keeps the last segment growing until it refuses too.
  if (segments_.empty() || segments_.rbegin()->second.size >= static_cast<off_t>(segmentBytes_))
    startSegment();
  if (segments_.empty()) return false;
  const std::string head = "E " + std::to_string(seq) + " ";
  auto &[number, last] = *segments_.rbegin();
  const Entry entry{number, last.size + static_cast<off_t>(head.size()),
                    static_cast<uint32_t>(payload.size())};
  if (!writeLine(head + payload + "\n")) return false;
  if (auto was = pending_.find(seq); was != pending_.end()) forget(was);
  pending_[seq] = entry;
  ++last.pending;
  return true;
}

bool Spool::readPayload(const Entry &entry, std::string &payload) const {
  const auto segment = segments_.find(entry.segment);
  if (segment == segments_.end()) return false;
  payload.resize(entry.length);
  size_t done = 0;
  while (done < entry.length) {
    const ssize_t n = ::pread(segment->second.fd, payload.data() + done, entry.length - done,
                              entry.offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Spool::forget(std::map<uint64_t, Entry>::iterator event) {
  if (auto segment = segments_.find(event->second.segment); segment != segments_.end())
    --segment->second.pending;
  pending_.erase(event);
}

void Spool::dropOldest() {
  const auto oldest = pending_.lower_bound(handedOver_);
  if (oldest == pending_.end()) return;
  const uint64_t seq = oldest->first;
  forget(oldest);
  ++dropped_;
  // Unwritten, the dropped event is only sent once more after a restart.
  writeLine("D " + std::to_string(seq) + " " + std::to_string(dropped_) + "\n");
}

void Spool::trim() {
  while (segments_.size() > 1) {
    auto front = segments_.begin();
    Segment &segment = front->second;
    if (segment.pending > 0) {
      const bool over = totalBytes() > maxBytes_;
      std::vector<uint64_t> held;  // its events, oldest first
      for (const auto &[seq, entry] : pending_)
        if (entry.segment == front->first) held.push_back(seq);
      const bool allHandedOver = !held.empty() && held.back() < handedOver_;
      // A segment behind a whole newer one that still holds events handed
      // over long ago (refused, or lost by a broker) is cut loose from them.
      const bool stuck = allHandedOver && held.size() <= kCopyForward && segments_.size() > 2;
      if (!over && !stuck) return;
      bool dropped = false;
      std::string payload;
      for (uint64_t seq : held) {
        const auto event = pending_.find(seq);
        if (seq < handedOver_) {
          // With the broker's client: it may still arrive, so it is kept.
          if (!readPayload(event->second, payload) || !writeEvent(seq, payload)) return;
        } else {
          forget(event);
          ++dropped_;
          dropped = true;
        }
      }
      if (dropped &&
          !writeLine("S " + std::to_string(nextSeq_) + " " + std::to_string(dropped_) + "\n"))
        return;
    }
    ::close(segment.fd);
    ::unlink(segment.path.c_str());
    segments_.erase(front);
  }
  // All sent and one segment left: cut it back in place, which needs no room.
  Segment &only = segments_.begin()->second;
  if (segments_.size() == 1 && only.pending == 0 &&
      only.size >= static_cast<off_t>(segmentBytes_) && ::ftruncate(only.fd, 0) == 0) {
    only.size = 0;
    ::lseek(only.fd, 0, SEEK_SET);
    writeLine("S " + std::to_string(nextSeq_) + " " + std::to_string(dropped_) + "\n");
  }
}

bool Spool::sync() {
  std::vector<int> fds;
  {
    std::lock_guard lock(mutex_);
    // Acknowledgements a full disk did not take still free their segments.
    trim();
    if (!dirty_ || segments_.empty()) return true;
    dirty_ = false;
    for (auto &[number, segment] : segments_)
      if (const int fd = ::dup(segment.fd); fd >= 0) fds.push_back(fd);
  }
  // Without the lock: acknowledgements, on the network thread, go on
  // meanwhile.  Old segments are synced again, rarely with anything new.
  bool synced = !fds.empty();
  for (int fd : fds) {
    synced = ::fdatasync(fd) == 0 && synced;
    ::close(fd);
  }
  std::lock_guard lock(mutex_);
  trim();
  return synced;
}

bool Spool::append(const std::function<std::string(uint64_t)> &make, Event &stored,
                   std::string &error) {
  std::lock_guard lock(mutex_);
  if (nextSeq_ >= reserved_ && !reserve(nextSeq_ + kSeqBlock)) {
    error = "cannot reserve sequence numbers in " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  stored.seq = nextSeq_;
  stored.payload = make(stored.seq);
  if (!writeEvent(stored.seq, stored.payload)) {
    error = "cannot write the spool in " + folder_ + ": " + std::strerror(errno);
    return false;  // the number was not used: the next event takes it
  }
  ++nextSeq_;
  // The limit counts what waits, not the few with the broker's client.
  size_t handed = 0;
  for (auto event = pending_.begin();
       event != pending_.end() && event->first < handedOver_ && handed < kCopyForward; ++event)
    ++handed;
  if (pending_.size() - handed > limit_) dropOldest();
  return true;
}

void Spool::acknowledge(uint64_t seq) {
  std::lock_guard lock(mutex_);
  const auto found = pending_.find(seq);
  if (found == pending_.end()) return;
  forget(found);
  // A lost acknowledgement only sends the event once more.
  writeLine("A " + std::to_string(seq) + "\n");
}

void Spool::handedOver(uint64_t seq) {
  std::lock_guard lock(mutex_);
  handedOver_ = std::max(handedOver_, seq);
}

bool Spool::next(uint64_t seq, Event &event) const {
  std::lock_guard lock(mutex_);
  const auto found = pending_.lower_bound(seq);
  if (found == pending_.end()) return false;
  event.seq = found->first;
  return readPayload(found->second, event.payload);
}

std::vector<Spool::Event> Spool::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<Event> events;
  events.reserve(pending_.size());
  for (const auto &[seq, entry] : pending_) {
    Event event{seq, {}};
    if (readPayload(entry, event.payload)) events.push_back(std::move(event));
  }
  return events;
}

size_t Spool::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

uint64_t Spool::nextSeq() const {
  std::lock_guard lock(mutex_);
  return nextSeq_;
}

uint64_t Spool::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

uint64_t Spool::bytes() const {
  std::lock_guard lock(mutex_);
  return totalBytes();
}

size_t Spool::segmentCount() const {
  std::lock_guard lock(mutex_);
  return segments_.size();
}

uint64_t Spool::totalBytes() const {
  uint64_t total = 0;
  for (const auto &[number, segment] : segments_) total += static_cast<uint64_t>(segment.size);
  return total;
}

}  // namespace korvane::bridge
