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
  while (std::getline(in, line)) {
    if (in.eof()) break;  // no newline: cut short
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
        pending_[seq] = line.substr(space + 1);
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
  if (!rewrite()) {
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
  if (compacting_) {
    tail_ += line;
    ++tailLines_;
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

std::string Spool::snapshot() const {
  std::string text = "S " + std::to_string(nextSeq_) + " " + std::to_string(dropped_) + "\n";
  for (const auto &[seq, payload] : pending_)
    text += "E " + std::to_string(seq) + " " + payload + "\n";
  return text;
}

int Spool::writeFresh(const std::string &fresh, const std::string &text) const {
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!writeAll(fd, text) || ::fdatasync(fd) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Spool::replaceWith(int fresh) {
  const std::string name = folder_ + "/spool.log";
  if (::rename((name + ".new").c_str(), name.c_str()) != 0) {
    ::close(fresh);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fresh;
  size_ = ::lseek(fd_, 0, SEEK_END);
  return true;
}

void Spool::syncFolder() const {
  if (const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool Spool::rewrite() {
  const int fresh = writeFresh(folder_ + "/spool.log.new", snapshot());
  if (fresh < 0 || !replaceWith(fresh)) return false;
  syncFolder();
  lines_ = 1 + pending_.size();
  dirty_ = false;
  return true;
}

void Spool::compact() {
  std::string text;
  size_t lines = 0;
  {
    std::lock_guard lock(mutex_);
    if (lines_ <= kCompactAfterLines || lines_ <= 4 * (pending_.size() + 1)) return;
    text = snapshot();
    lines = 1 + pending_.size();
    tail_.clear();
    tailLines_ = 0;
    compacting_ = true;
  }
  // The slow part without the lock: what is written meanwhile goes to the
  // tail, and from there into the new file before it takes over.
  const int fresh = writeFresh(folder_ + "/spool.log.new", text);
  {
    std::lock_guard lock(mutex_);
    compacting_ = false;
    if (fresh >= 0 && writeAll(fresh, tail_) && replaceWith(fresh)) {
      lines_ = lines + tailLines_;
    } else if (fresh >= 0) {
      ::close(fresh);
    }
    tail_.clear();
  }
  syncFolder();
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
  if (!writeLine("E " + std::to_string(stored.seq) + " " + stored.payload + "\n")) {
    error = "cannot write the spool in " + folder_ + ": " + std::strerror(errno);
    return false;  // the number was not used: the next event takes it
  }
  ++nextSeq_;
  pending_[stored.seq] = stored.payload;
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
  event = {found->first, found->second};
  return true;
}

std::vector<Spool::Event> Spool::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<Event> events;
  events.reserve(pending_.size());
  for (const auto &[seq, payload] : pending_) events.push_back({seq, payload});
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
