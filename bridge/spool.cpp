// SPDX-License-Identifier: MIT
#include "spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvane::bridge {

namespace {

constexpr size_t kCompactAfterLines = 4096;
// Numbers reserved at a time: one sync per block on the way to the broker.
constexpr uint64_t kSeqBlock = 1000;

std::string bootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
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

}  // namespace

Spool::~Spool() {
  close();
}

void Spool::close() {
  std::lock_guard lock(mutex_);
  // The exact next number, so that the next boot does not skip the rest of the block.
  if (fd_ >= 0 && reserved_ > nextSeq_) reserve(nextSeq_);
  if (fd_ >= 0) ::close(fd_);
  if (lockFd_ >= 0) ::close(lockFd_);
  fd_ = lockFd_ = -1;
}

bool Spool::reserve(uint64_t upTo) {
  const std::string name = folder_ + "/seq";
  const int fd = writeFresh(name + ".new", "R " + std::to_string(upTo) + " " + bootId() + "\n");
  if (fd < 0) return false;
  ::close(fd);
  if (::rename((name + ".new").c_str(), name.c_str()) != 0) return false;
  syncFolder();
  reserved_ = upTo;
  return true;
}

bool Spool::open(const std::string &folder, size_t limit, std::string &error) {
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

  std::ifstream in(folder + "/spool.log", std::ios::binary);
  std::string line;
  off_t at = 0;  // of the line in the file
  for (off_t next = 0; std::getline(in, line); at = next) {
    if (in.eof()) break;  // no newline: cut short
    next = at + static_cast<off_t>(line.size()) + 1;
    if (line.size() < 3 || line[1] != ' ') continue;
    std::istringstream fields(line.substr(2));
    uint64_t seq = 0;
    switch (line[0]) {
      case 'S': {
        uint64_t dropped = 0;
        if (readSeq(fields, seq) && fields >> dropped) {
          nextSeq_ = std::max(nextSeq_, seq);
          dropped_ = std::max(dropped_, dropped);
        }
        continue;
      }
      case 'E': {
        const size_t space = line.find(' ', 2);
        if (!readSeq(fields, seq) || space == std::string::npos) continue;
        pending_[seq] = {at + static_cast<off_t>(space) + 1,
                         static_cast<uint32_t>(line.size() - space - 1)};
        break;
      }
      case 'A':
        if (!readSeq(fields, seq)) continue;
        pending_.erase(seq);
        break;
      case 'D':
        if (!readSeq(fields, seq)) continue;
        if (pending_.erase(seq)) ++dropped_;
        break;
      default:
        continue;
    }
    nextSeq_ = std::max(nextSeq_, seq + 1);
  }
  // Numbers the log does not show may have been sent unsynced before a power cut.
  std::ifstream seqFile(folder + "/seq");
  std::string tag, boot;
  uint64_t reserved = 0;
  if (seqFile >> tag >> reserved && tag == "R" && reserved > nextSeq_) {
    seqFile >> boot;
    if (boot.empty() || boot != bootId()) {
      notice_ = "the machine restarted since seq " + std::to_string(nextSeq_) +
                " was written: numbering goes on at " + std::to_string(reserved) +
                ", past those that may have been sent but not saved";
      nextSeq_ = reserved;
    }
  }
  while (pending_.size() > limit_) {
    pending_.erase(pending_.begin());
    ++dropped_;
  }
  in.close();
  const int old = ::open((folder + "/spool.log").c_str(), O_RDONLY | O_CLOEXEC);
  const bool written = rewrite(old);
  if (old >= 0) ::close(old);
  if (!written) {
    error = "cannot write the spool in " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Spool::writeLine(const std::string &line) {
  if (fd_ < 0) return false;
  if (!writeAll(fd_, line)) {
    // Cut off what got through, or the next line would be glued to it.
    const int saved = errno;
    if (::ftruncate(fd_, size_) == 0) ::lseek(fd_, size_, SEEK_SET);
    errno = saved;
    return false;
  }
  size_ += static_cast<off_t>(line.size());
  ++lines_;
  dirty_ = true;
  return true;
}

bool Spool::readPayload(int fd, const Entry &entry, std::string &payload) const {
  payload.resize(entry.length);
  size_t done = 0;
  while (done < entry.length) {
    const ssize_t n = ::pread(fd, payload.data() + done, entry.length - done,
                              entry.offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Spool::sync() {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    if (!dirty_ || fd_ < 0) return true;
    dirty_ = false;
    fd = ::dup(fd_);
  }
  // Without the lock: acknowledgements, on the network thread, go on
  // meanwhile.  A rewrite in between syncs its own file.
  if (fd < 0) return false;
  const bool synced = ::fdatasync(fd) == 0;
  ::close(fd);
  compact();
  return synced;
}

int Spool::writeFresh(const std::string &fresh, const std::string &text) const {
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!writeAll(fd, text) || ::fdatasync(fd) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Spool::syncFolder() const {
  if (const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool Spool::rewrite(int old) {
  // The pending events, copied from the old file a block at a time: the
  // payloads are never all in memory.
  const std::string name = folder_ + "/spool.log";
  const int fresh = ::open((name + ".new").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fresh < 0) return false;
  std::string block = "S " + std::to_string(nextSeq_) + " " + std::to_string(dropped_) + "\n";
  off_t size = 0;  // written so far
  std::map<uint64_t, Entry> moved;
  std::string payload;
  bool ok = true;
  for (const auto &[seq, entry] : pending_) {
    if (old < 0 || !readPayload(old, entry, payload)) {
      ok = false;
      break;
    }
    const std::string head = "E " + std::to_string(seq) + " ";
    moved.emplace_hint(moved.end(), seq,
                       Entry{size + static_cast<off_t>(block.size() + head.size()), entry.length});
    block += head + payload + "\n";
    if (block.size() > 1 << 20) {
      ok = writeAll(fresh, block);
      size += static_cast<off_t>(block.size());
      block.clear();
      if (!ok) break;
    }
  }
  ok = ok && writeAll(fresh, block) && ::fdatasync(fresh) == 0 &&
       ::rename((name + ".new").c_str(), name.c_str()) == 0;
  if (!ok) {
    ::close(fresh);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fresh;
  size_ = ::lseek(fd_, 0, SEEK_END);
  pending_.swap(moved);
  lines_ = 1 + pending_.size();
  dirty_ = false;
  syncFolder();
  return true;
}

void Spool::compact() {
  std::lock_guard lock(mutex_);
  if (lines_ <= kCompactAfterLines || lines_ <= 4 * (pending_.size() + 1)) return;
  // A failed rewrite leaves the old file as it was: tried again at the next sync.
  rewrite(fd_);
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
  const std::string head = "E " + std::to_string(stored.seq) + " ";
  const Entry entry{size_ + static_cast<off_t>(head.size()),
                    static_cast<uint32_t>(stored.payload.size())};
  if (!writeLine(head + stored.payload + "\n")) {
    error = "cannot write the spool in " + folder_ + ": " + std::strerror(errno);
    return false;  // the number was not used: the next event takes it
  }
  ++nextSeq_;
  pending_.emplace_hint(pending_.end(), stored.seq, entry);
  if (pending_.size() > limit_) {
    const uint64_t oldest = pending_.begin()->first;
    pending_.erase(pending_.begin());
    ++dropped_;
    // Unwritten, the dropped event is only sent once more after a restart.
    writeLine("D " + std::to_string(oldest) + "\n");
  }
  return true;
}

void Spool::acknowledge(uint64_t seq) {
  std::lock_guard lock(mutex_);
  if (!pending_.erase(seq)) return;
  // A lost acknowledgement only sends the event once more.
  writeLine("A " + std::to_string(seq) + "\n");
}

bool Spool::next(uint64_t seq, Event &event) const {
  std::lock_guard lock(mutex_);
  const auto found = pending_.lower_bound(seq);
  if (found == pending_.end()) return false;
  event.seq = found->first;
  return readPayload(fd_, found->second, event.payload);
}

std::vector<Spool::Event> Spool::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<Event> events;
  events.reserve(pending_.size());
  for (const auto &[seq, entry] : pending_) {
    Event event{seq, {}};
    if (readPayload(fd_, entry, event.payload)) events.push_back(std::move(event));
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

}  // namespace korvane::bridge
