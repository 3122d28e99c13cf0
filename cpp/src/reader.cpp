// SPDX-License-Identifier: MIT
// Reader: each call is one C export of Korvane.h, its outputs typed, its
// failures turned into Error or a std::error_code by one adapter, under the
// Reader's own lock.
#include <Korvane.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "frames_internal.h"
#include "korvane/korvane.hpp"
#include "korvane_domain.h"
#include "ports_internal.h"

namespace korvane {

namespace {
// Hands the line over in the order the calls came: a thread that loops
// calls cannot take it back ahead of one that waits, which gets it at the
// end of the call in progress (a whole inventory round).
class FairLock {
 public:
  // Takes a ticket under mutex_ and waits until serving_ reaches it, so threads enter strictly in
  // ticket order, and wait releases mutex_ while blocked. The lock is not reentrant: a thread that
  // already holds it and calls lock() again waits on a ticket that is never served. That is why
  // code running inside a held turn, such as roundOn called from writeEpcOf, never goes through
  // guarded a second time.
  void lock() {
    std::unique_lock guard(mutex_);
    const uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      // serving_ advances under mutex_ and the notify follows after it is released. All waiters
      // wake, but only the one holding the next ticket passes its predicate, and the rest go back
      // to waiting.
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  // next_ is the next ticket handed out and serving_ is the ticket allowed in. They are equal
  // exactly when nobody holds the lock or waits for it.
  uint64_t next_ = 0, serving_ = 0;
};
}  // namespace

// The state of one open Reader, reached through Reader's line_ pointer. Commands read and change
// it only while holding `mutex`, which guarded takes for them; the port-binding steps in close and
// reopen also hold bindingLock.
struct Reader::Line {
  FairLock mutex;
  int port = 0;        // 0: closed
  int number = 0;      // the port it opened, kept for reopen()
  std::string device;  // the device bound to `number`, if the API bound one
  // Set only on a line found by scanning the ports (openFirst).
  bool automatic = false;
  // The options the open was asked with. reopen() uses them again, and setBitRate rewrites their
  // bitRate so a reopen uses the rate the reader has been switched to.
  Options options;
  // 0xFF until an open succeeds. After that it is the address asked for, or the one that answered
  // the broadcast when none was asked.
  unsigned char address = 0xFF;
  // The rate this end of the line is set to, changed by open, reopen and setBitRate.
  BitRate rate = BitRate::Bps57600;
};

struct Reader::Access {
  // Lets the file's helpers reach Reader's constructor from a Line. A null line, which every
  // failed open yields, becomes an empty optional rather than a Reader with no line.
  static std::optional<Reader> make(std::unique_ptr<Line> line) {
    if (!line) return std::nullopt;
    return Reader(std::move(line));
  }
};

namespace {

// Where a failure goes: thrown as Error, or into the caller's error code.
class Outcome {
 public:
  // Clearing the caller's code up front means a successful call leaves it empty. `opening` marks
  // an open: errno is then always kept as the cause, and the flag goes into any Error thrown.
  explicit Outcome(std::error_code *ec, bool opening = false) : ec_(ec), opening_(opening) {
    if (ec_) ec_->clear();
  }
  // False (after throwing or setting the code) unless `status` is 0.  Read
  // first thing after the C call: errno then says why a line failed.
  bool check(const char *call, int status, int tagError = -1) const {
    // Zero is the only success. Any other status, tag errors included, becomes a code built from
    // the status, tagError and an errno cause. Example: kCommError with errno EAGAIN during a
    // command gets cause 0, while the same status with EPIPE gets EPIPE.
    if (status == 0) return true;
    // Captured before any other call can overwrite errno.
    const int os = errno;
    int cause = 0;
    if (status == result::kCommError) {
      // An open says why in errno; a command only when the line hung up
      // (the waits leave EAGAIN and the like behind otherwise).
      if (opening_ || os == EIO || os == ENODEV || os == ENXIO || os == EPIPE) cause = os;
    }
    return fail(call, makeErrorCode(status, tagError, cause));
  }
  bool fail(const char *call, std::error_code code) const {
    // With no code to fill, every failure throws, so check and fail only ever return false to a
    // caller that passed an error code.
    if (!ec_) throw Error(call, code, opening_);
    *ec_ = code;
    return false;
  }
  // A value the reader can never be asked for: nothing is sent.
  bool invalid(const char *call) const { return fail(call, errc::invalid_argument); }
  // An open at an address no reader answers, where the reader `answered`
  // did: ENXIO, and the Error names that reader.
  bool wrongAddress(int port, uint8_t answered) const {
    // When a code is filled, the answering address is lost; only the thrown Error carries it,
    // through setAnswered.
    const std::error_code code = makeErrorCode(result::kCommError, -1, ENXIO);
    if (ec_) return fail("OpenComPort", code);
    Error error("OpenComPort", code, opening_);
    error.setAnswered(port, answered);
    throw error;
  }

 private:
  std::error_code *ec_;
  bool opening_;
};

// A copy of a password for the C call, wiped when the call is done.
class SecretBytes {
 public:
  // Copies the password into the fixed 4-byte buffer the C calls take.
  explicit SecretBytes(const Password &password) {
    std::copy(password.bytes().begin(), password.bytes().end(), bytes_);
  }
  ~SecretBytes() {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead, so
    // the copy is zeroed when the command's scope ends.
    volatile unsigned char *bytes = bytes_;
    for (size_t i = 0; i < sizeof bytes_; ++i) bytes[i] = 0;
  }
  // Copying is deleted, so the one buffer that gets wiped is the only copy this class makes.
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  unsigned char *data() { return bytes_; }

 private:
  unsigned char bytes_[4];
};

// The C calls take their input bytes through non-const pointers; they only
// read them.
unsigned char *in(const uint8_t *bytes) {
  // Only const is removed; since the callee only reads, the caller's bytes stay as they were.
  return const_cast<unsigned char *>(bytes);
}

constexpr size_t kMaxFieldBytes = 255;  // a length that travels in one byte
// A broken reader that keeps saying "more follows" cannot hold a round
// forever; 500 tags of the longest EPC take about 170 frames.
constexpr int kMaxFrames = 4096;

struct Selector {
  // With no mask all three stay 0. A mask sets its address and length and raises maskFlag to 1.
  unsigned char maskAddress = 0, maskLength = 0, maskFlag = 0;
  explicit Selector(const std::optional<Mask> &mask) {
    if (mask) {
      maskAddress = mask->address;
      maskLength = mask->length;
      maskFlag = 1;
    }
  }
};

uint8_t byteOf(size_t size) {
  // Keeps the low byte only. Every caller checks the size against kMaxFieldBytes (or epcFits)
  // first, so nothing is cut off.
  return static_cast<uint8_t>(size);
}

// An EPC goes as a count of whole words in one byte.
bool epcFits(const Epc &epc, const Outcome &out, const char *call) {
  // Example: a 12-byte EPC (six words) passes, while an 11-byte EPC or one over 255 bytes goes to
  // out.invalid. That call throws or sets invalid_argument and returns false, so the || yields
  // false in either case.
  return (epc.size() % 2 == 0 && epc.size() <= kMaxFieldBytes) || out.invalid(call);
}

// The one adapter: refuses a call from a frame handler or on a moved-from
// Reader, takes the Reader's lock for the whole of `body`, and hands it
// the Outcome that throws or fills `ec`.
template <typename Body>
auto guarded(Reader::Line *line, std::error_code *ec, const char *call, Body &&body)
    -> decltype(body(*line, std::declval<const Outcome &>())) {
  using T = decltype(body(*line, std::declval<const Outcome &>()));
  // Built first, so ec is cleared even when the call is refused below.
  const Outcome out(ec);
  // Refused before the lock is taken. When ec is given, the result is a default T (an empty Round,
  // false, empty Bytes).
  if (frames::inHandler()) {
    out.fail(call, errc::in_frame_handler);
    return T();
  }
  // A moved-from Reader has no Line: kInvalidHandle, and nothing is sent.
  if (!line) {
    out.fail(call, makeErrorCode(result::kInvalidHandle));
    return T();
  }
  // Held for the whole body, so multi-frame rounds and count-then-write sequences run with no
  // other call on the line in between. FairLock's ticket order decides who goes next.
  std::lock_guard lock(line->mutex);
  // Cleared so that an errno left by earlier work is not taken as the cause of this call's
  // failure.
  errno = 0;
  return body(*line, out);
}

// The shape of most tag commands: a target, a password, a selector, the
// tag's error code.
template <typename Call>
void tagCommand(Reader::Line *line, std::error_code *ec, const char *name, const TagTarget &tag,
                Call &&call) {
  // Order inside: the EPC length is checked first, so nothing is copied or sent if it does not
  // fit. Then the password is copied (wiped when the lambda returns), then the call runs. tagError
  // starts at -1 and is handed to check with the status.
  guarded(line, ec, name, [&](Reader::Line &l, const Outcome &out) {
    if (!epcFits(tag.epc, out, name)) return;
    SecretBytes secret(tag.password);
    Selector selector(tag.mask);
    int tagError = -1;
    const int status = call(l, secret.data(), selector, tagError);
    out.check(name, status, tagError);
  });
}

// The same for the commands without a target.
template <typename Call>
auto plainCommand(Reader::Line *line, std::error_code *ec, const char *name, Call &&call) {
  // The body gets the held Line and the Outcome. Its return value is the command's result, or a
  // default value when guarded refuses the call.
  return guarded(line, ec, name, std::forward<Call>(call));
}

unsigned char *epcIn(const TagTarget &tag) {
  // The target's EPC bytes go as read-only input; their length travels separately as
  // byteOf(tag.epc.size()).
  return in(tag.epc.bytes().data());
}

// The open asks any reader (0xFF); one asked for by address must answer
// at it, or commands would go where nothing listens.  On a shared line the
// broadcast may have found another reader: the one asked for is asked
// itself before the open fails.  False, with the port closed again, when it
// does not answer; `answered` then holds the address that did.
bool answersAt(int index, const Options &options, unsigned char found,
               std::optional<uint8_t> *answered) {
  // Example: with no address asked, 0xFF asked, or 3 asked and 3 found, it passes without a second
  // query. With 3 asked and 5 answering the broadcast, GetReaderInformation is sent to address 3,
  // and only if that fails is the port closed and 5 reported.
  if (!options.address || *options.address == 0xFF || *options.address == found) return true;
  // Only the address is used afterwards; the other outputs exist because the call needs somewhere
  // to write.
  unsigned char address = *options.address, version[2] = {}, type = 0, protocols[2] = {}, dmax = 0,
                dmin = 0, power = 0, scan = 0;
  if (GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power, &scan,
                           index) == 0)
    return true;
  // Closed here so a failed open leaves no port behind; the callers then only report the failure.
  CloseSpecComPort(index);
  if (answered) *answered = found;
  return false;
}

std::unique_ptr<Reader::Line> openNumber(int port, const Options &options, const Outcome &out,
                                         std::optional<uint8_t> *answered = nullptr) {
  // 0xFF goes in and the answering reader's address comes out. index receives the handle every
  // later command passes as l.port.
  unsigned char found = 0xFF;
  int index = -1;
  errno = 0;
  const int status = OpenComPort(port, &found, baudCodeOf(options.bitRate), &index);
  // On failure the Outcome has already thrown or filled the code, and nullptr tells the caller
  // there is no line.
  if (!out.check("OpenComPort", status)) return nullptr;
  if (!answersAt(index, options, found, answered)) {
    // wrongAddress throws or fills the code; answersAt has already closed the port.
    out.wrongAddress(port, found);
    return nullptr;
  }
  auto line = std::make_unique<Reader::Line>();
  // Both fields take the handle OpenComPort returned. reopen() opens `number` again after close
  // has set `port` to 0.
  line->port = line->number = index;
  line->options = options;
  // A named address has been confirmed by answersAt; otherwise the line uses the address that
  // answered.
  line->address = options.address.value_or(found);
  line->rate = options.bitRate;
  return line;
}

// Ports 1 to 12 in order until one answers; every failure of a port whose
// device exists kept for the error.
std::unique_ptr<Reader::Line> openFirst(const Options &options, const Outcome &out,
                                        std::error_code *ec) {
  // Ports that exist but fail to open, kept in scan order for the thrown Error.
  std::vector<PortStatus> tried;
  for (int port = domain::kFirstPort; port <= domain::kLastPort; ++port) {
    PortStatus status;
    status.port = port;
    // Filled in before the open, so a failed port is reported with its name and device path.
    status.name = comName(port);
    status.device = domain::devicePathOfPort(port);
    std::error_code failed;
    // Each port gets its own non-throwing Outcome, so a failure moves on to the next port instead
    // of ending the scan. status.address receives the address a reader answered at when it was not
    // the one asked for.
    if (auto line = openNumber(port, options, Outcome(&failed, true), &status.address)) {
      line->automatic = true;
      return line;
    }
    status.osError = osErrorOf(failed);
    if (status.osError == ENOENT) continue;  // absent, as the platform's open found
    // A port where some reader answered at another address counts as Reader, and one reported as
    // already opened counts as Busy. Anything else is classed by its errno.
    status.state = status.address                            ? PortState::Reader
                   : resultOf(failed) == result::kPortOpened ? PortState::Busy
                                                             : portStateOfOpenError(status.osError);
    tried.push_back(std::move(status));
  }
  // No port opened. With ec given, only the plain comm error is reported and the list of tried
  // ports is dropped; only the thrown Error carries that list.
  const std::error_code code = makeErrorCode(result::kCommError);
  if (ec) {
    out.fail("AutoOpenComPort", code);
    return nullptr;
  }
  Error error("AutoOpenComPort", code, true);
  error.setTried(std::move(tried));
  throw error;
}

// Binding a device to a port number, opening it and unbinding it again
// are one step for the process: another thread's binding in between would
// open the other device.
std::mutex &bindingLock() {
  // A function-local static gives one mutex for the whole process, built on first use. close() and
  // reopenLine take it after the Line's own lock, always in that order.
  static std::mutex lock;
  return lock;
}

// A device no port number reaches is bound to a port this process has
// not opened, from COM12 down, for as long as the Reader holds it.
std::unique_ptr<Reader::Line> openDevice(const std::string &path, const Options &options,
                                         const Outcome &out) {
  // A path that already belongs to a port number opens that port directly: there is no binding,
  // and no device to unbind later.
  if (const int number = domain::portOfDevicePath(path)) return openNumber(number, options, out);
  std::lock_guard binding(bindingLock());
  // The error reported if no bind ever succeeds, for instance when the very first SetPortDevice
  // fails.
  std::error_code failed = makeErrorCode(result::kPortOpened);
  std::optional<uint8_t> answered;
  int tried = 0;
  for (int port = domain::kLastPort; port >= domain::kFirstPort; --port) {
    // A failed bind ends the search. The error is then whatever the last open attempt left in
    // `failed`.
    if (SetPortDevice(port, path.c_str()) != 0) break;
    failed.clear();
    tried = port;
    // A new non-throwing Outcome on each try, so failures collect in `failed` and `answered`
    // instead of being thrown.
    if (auto line = openNumber(port, options, Outcome(&failed, true), &answered)) {
      // Keeping the path marks the port as bound: close() unbinds it and reopen binds it again.
      line->device = path;
      return line;
    }
    // Unbound before the next port is tried, so a failed attempt leaves no binding behind.
    // Example: if COM12 is already opened, the loop unbinds it and tries COM11. If COM11 fails for
    // another reason, that failure is the result and lower ports are not tried.
    SetPortDevice(port, nullptr);
    if (resultOf(failed) != result::kPortOpened) break;  // that device's answer, not the port's
  }
  // A reader answered at another address. It is reported against the last port tried.
  if (answered) {
    out.wrongAddress(tried, *answered);
    return nullptr;
  }
  out.fail("OpenComPort", failed);
  return nullptr;
}

std::unique_ptr<Reader::Line> openName(std::string_view name, const Options &options,
                                       const Outcome &out, std::error_code *ec) {
  const PortName port = parsePort(name);
  // Auto gets ec itself, because openFirst decides between throwing the list of tried ports and
  // filling the code.
  switch (port.kind) {
    case PortName::Kind::Number:
      return openNumber(port.number, options, out);
    case PortName::Kind::Auto:
      return openFirst(options, out, ec);
    case PortName::Kind::Device:
      return openDevice(port.device, options, out);
    default:
      break;
  }
  // A name parsePort did not classify: kInvalidPort, and nothing is opened.
  out.fail("open", makeErrorCode(result::kInvalidPort));
  return nullptr;
}

template <typename Open>
std::optional<Reader> opened(std::error_code *ec, Open &&open) {
  // An opening Outcome, so the errno of a failed open is kept as its cause. It is refused from a
  // frame handler like every other call.
  const Outcome out(ec, true);
  if (frames::inHandler()) {
    out.fail("open", errc::in_frame_handler);
    return std::nullopt;
  }
  // `open` returns nullptr only after it has thrown or filled ec, and make turns that into
  // nullopt.
  return Reader::Access::make(open(out));
}

}  // namespace

// ---- Opening and closing ---------------------------------------------------

Reader::Reader(std::unique_ptr<Line> line) : line_(std::move(line)) {}

Reader Reader::open(int port, const Options &options) {
  // With a null error code every failing path inside throws before returning, so the optional is
  // always engaged when dereferenced here and in the two overloads below.
  return *opened(nullptr, [&](const Outcome &out) { return openNumber(port, options, out); });
}
Reader Reader::open(std::string_view name, const Options &options) {
  return *opened(nullptr,
                 [&](const Outcome &out) { return openName(name, options, out, nullptr); });
}
Reader Reader::open(AutoPort, const Options &options) {
  return *opened(nullptr, [&](const Outcome &out) { return openFirst(options, out, nullptr); });
}
std::optional<Reader> Reader::open(int port, const Options &options, std::error_code &ec) {
  // The error-code overloads return nullopt on failure, with ec set.
  return opened(&ec, [&](const Outcome &out) { return openNumber(port, options, out); });
}
std::optional<Reader> Reader::open(std::string_view name, const Options &options,
                                   std::error_code &ec) {
  return opened(&ec, [&](const Outcome &out) { return openName(name, options, out, &ec); });
}
std::optional<Reader> Reader::open(AutoPort, const Options &options, std::error_code &ec) {
  return opened(&ec, [&](const Outcome &out) { return openFirst(options, out, &ec); });
}

// The moved-from Reader keeps a null line_, so its calls fail with kInvalidHandle and its
// destructor's close() does nothing.
Reader::Reader(Reader &&other) noexcept = default;

// Closes the line this Reader held before taking the other's. Self-assignment does nothing, and in
// particular does not close.
Reader &Reader::operator=(Reader &&other) noexcept {
  if (this != &other) {
    close();
    line_ = std::move(other.line_);
  }
  return *this;
}

Reader::~Reader() {
  close();
}

void Reader::close() noexcept {
  // Returns at once from a frame handler or on a moved-from Reader. A line already closed (port 0)
  // makes a second close a no-op.
  if (!line_ || frames::inHandler()) return;
  // Taking the Line's lock waits for any call in progress, such as a whole inventory round, to
  // finish before the port goes.
  std::lock_guard lock(line_->mutex);
  if (line_->port <= 0) return;
  // bindingLock comes after the Line's lock, the same order reopenLine uses, so the two never wait
  // on each other.
  std::lock_guard binding(bindingLock());
  // Handlers are cleared while the port handle is still the one they were registered for.
  frames::clearHandlers(line_->port);
  // exchange sets port to 0 as the port closes, so port() and name() report the line closed
  // afterwards.
  CloseSpecComPort(std::exchange(line_->port, 0));
  // Only lines opened through a bound device (openDevice) carry a device path. Their binding at
  // `number` is released together with the port.
  if (!line_->device.empty()) SetPortDevice(line_->number, nullptr);
}

namespace {
// Closes and reopens the same handle number with the saved options. It keeps the Line object, so
// the Reader that owns it stays the same.
void reopenLine(Reader::Line *line, std::error_code *ec) {
  const Outcome out(ec, true);
  // From a frame handler it returns with ec cleared and nothing done.
  if (frames::inHandler()) return;
  if (!line) {
    out.fail("open", makeErrorCode(result::kInvalidHandle));
    return;
  }
  // Same lock order as close(): the Line's lock, then bindingLock.
  std::lock_guard lock(line->mutex);
  std::lock_guard binding(bindingLock());
  // An open line is closed first; a closed one (port 0) goes straight to the open.
  if (line->port > 0) CloseSpecComPort(std::exchange(line->port, 0));
  // close() released the device binding, so it is made again before the port is opened.
  if (!line->device.empty()) SetPortDevice(line->number, line->device.c_str());
  // Same port, same options; the address again the one asked for or the
  // one that answers now.
  unsigned char found = 0xFF;
  int index = -1;
  errno = 0;
  const int status = OpenComPort(line->number, &found, baudCodeOf(line->options.bitRate), &index);
  // On failure port stays 0, so the Reader reports itself closed until a later reopen succeeds.
  if (!out.check("OpenComPort", status)) return;
  // No `answered` pointer is passed. The answering address reaches the caller only through
  // wrongAddress's thrown Error.
  if (!answersAt(index, line->options, found, nullptr)) {
    // answersAt has already closed the port; the binding goes too.
    if (!line->device.empty()) SetPortDevice(line->number, nullptr);
    out.wrongAddress(line->number, found);
    return;
  }
  // Updated only after success; address and rate follow the same rule as in openNumber.
  line->port = index;
  line->address = line->options.address.value_or(found);
  line->rate = line->options.bitRate;
}
}  // namespace

void Reader::reopen() {
  reopenLine(line_.get(), nullptr);
}
void Reader::reopen(std::error_code &ec) {
  reopenLine(line_.get(), &ec);
}

int Reader::port() const noexcept {
  // Read without taking the lock. It is 0 for a closed or moved-from Reader.
  return line_ ? line_->port : 0;
}
std::string Reader::name() const {
  // Empty when closed. A device-bound line is named by its device, any other by its port's COM
  // name.
  if (!line_ || line_->port == 0) return {};
  return line_->device.empty() ? comName(line_->port) : deviceName(line_->device);
}
uint8_t Reader::address() const noexcept {
  // 0xFF, the broadcast value Line starts with, when there is no line.
  return line_ ? line_->address : 0xFF;
}
BitRate Reader::bitRate() const noexcept {
  return line_ ? line_->rate : BitRate::Bps57600;
}

// ---- Reader information and configuration -----------------------------------

namespace {

ReaderInfo infoOf(Reader::Line *line, std::error_code *ec) {
  // l.address goes by pointer, so info.address reports the value it holds after the call.
  return plainCommand(line, ec, "GetReaderInformation", [](Reader::Line &l, const Outcome &out) {
    unsigned char version[2] = {}, type = 0, protocols[2] = {}, dmax = 0, dmin = 0, power = 0,
                  scan = 0;
    const int status = GetReaderInformation(&l.address, version, &type, protocols, &dmax, &dmin,
                                            &power, &scan, l.port);
    ReaderInfo info;
    // On failure with ec given, an all-default ReaderInfo comes back.
    if (!out.check("GetReaderInformation", status)) return info;
    info.address = l.address;
    info.versionMajor = version[0];
    info.versionMinor = version[1];
    info.readerType = type;
    info.model = domain::readerModelName(type);
    info.protocolFlags = {protocols[0], protocols[1]};
    info.epcAndIso6B = domain::supportsEpcAndIso6B(protocols[0]);
    info.powerDbm = power;
    info.scanTime = scan;
    info.dmaxfre = dmax;
    info.dminfre = dmin;
    // The band code and channels come from the two frequency bytes. The MHz range is filled only
    // when the band code names a known plan; otherwise band and MHz keep their defaults.
    info.bandCode = domain::bandCodeOf(dmax, dmin);
    info.minChannel = domain::channelOf(dmin);
    info.maxChannel = domain::channelOf(dmax);
    if (const domain::BandPlan *plan = domain::bandPlan(info.bandCode)) {
      info.band = static_cast<Band>(plan->code);
      info.minMHz = plan->megahertz(info.minChannel);
      info.maxMHz = plan->megahertz(info.maxChannel);
    }
    return info;
  });
}

void setAddressOf(Reader::Line *line, uint8_t newAddress, std::error_code *ec) {
  plainCommand(line, ec, "WriteComAdr", [&](Reader::Line &l, const Outcome &out) {
    unsigned char value = newAddress;
    // The current address goes by pointer and the new one as a separate byte. Nothing here checks
    // the new value.
    out.check("WriteComAdr", WriteComAdr(&l.address, &value, l.port));
  });
}

void setFrequencyOf(Reader::Line *line, Band band, unsigned minChannel, unsigned maxChannel,
                    std::error_code *ec) {
  plainCommand(line, ec, "Writedfre", [&](Reader::Line &l, const Outcome &out) {
    // Checked before anything is sent: a band above 3, min above max, or max at or past the band's
    // channel count is invalid_argument. Example: min 5 with max 3 is refused, while min 0 with
    // max channelCount(band) − 1 is the widest range accepted.
    if (static_cast<unsigned>(band) > 3 || minChannel > maxChannel ||
        maxChannel >= channelCount(band)) {
      out.invalid("Writedfre");
      return;
    }
    const auto bytes =
        domain::frequencyBytesOf(static_cast<unsigned>(band), minChannel, maxChannel);
    unsigned char dmax = bytes.dmaxfre, dmin = bytes.dminfre;
    out.check("Writedfre", Writedfre(&l.address, &dmax, &dmin, l.port));
  });
}

void setScanTimeOf(Reader::Line *line, std::chrono::milliseconds scanTime, std::error_code *ec) {
  plainCommand(line, ec, "WriteScanTime", [&](Reader::Line &l, const Outcome &out) {
    // The reader takes the time in 100 ms units in one byte. 300 ms becomes 3 and 25500 ms becomes
    // 255; 250 ms, a negative time, or anything above 25500 is refused.
    if (scanTime.count() < 0 || scanTime.count() % 100 != 0 || scanTime.count() > 25500) {
      out.invalid("WriteScanTime");
      return;
    }
    unsigned char units = static_cast<unsigned char>(scanTime.count() / 100);
    out.check("WriteScanTime", WriteScanTime(&l.address, &units, l.port));
  });
}

void setPowerOf(Reader::Line *line, uint8_t dBm, std::error_code *ec) {
  plainCommand(line, ec, "SetPowerDbm", [&](Reader::Line &l, const Outcome &out) {
    // The dBm value goes to the reader unchecked; any refusal comes back as the reader's status.
    out.check("SetPowerDbm", SetPowerDbm(&l.address, dBm, l.port));
  });
}

void setBitRateOf(Reader::Line *line, BitRate rate, std::error_code *ec) {
  plainCommand(line, ec, "Writebaud", [&](Reader::Line &l, const Outcome &out) {
    unsigned char code = baudCodeOf(rate);
    const int status = Writebaud(&l.address, &code, l.port);
    // Saved right after the call and restored before check, so the cause check reports is the
    // call's own errno.
    const int os = errno;
    // Once the reader answered, this end of the line has switched, whatever
    // the reader's status.
    if (status != result::kCommError && status != result::kCrcError &&
        status != result::kInvalidHandle) {
      // The saved options change too, so reopen() opens at the rate the reader was just told to
      // use.
      l.rate = rate;
      l.options.bitRate = rate;
    }
    errno = os;
    // The rate is recorded before the status is reported, so an error status from a reader that
    // answered still fails the call while keeping the new rate.
    out.check("Writebaud", status);
  });
}

}  // namespace

ReaderInfo Reader::info() {
  return infoOf(line_.get(), nullptr);
}
ReaderInfo Reader::info(std::error_code &ec) {
  return infoOf(line_.get(), &ec);
}
void Reader::setAddress(uint8_t newAddress) {
  setAddressOf(line_.get(), newAddress, nullptr);
}
void Reader::setAddress(uint8_t newAddress, std::error_code &ec) {
  setAddressOf(line_.get(), newAddress, &ec);
}
void Reader::setFrequency(Band band, unsigned minChannel, unsigned maxChannel) {
  setFrequencyOf(line_.get(), band, minChannel, maxChannel, nullptr);
}
void Reader::setFrequency(Band band, unsigned minChannel, unsigned maxChannel,
                          std::error_code &ec) {
  setFrequencyOf(line_.get(), band, minChannel, maxChannel, &ec);
}
void Reader::setScanTime(std::chrono::milliseconds scanTime) {
  setScanTimeOf(line_.get(), scanTime, nullptr);
}
void Reader::setScanTime(std::chrono::milliseconds scanTime, std::error_code &ec) {
  setScanTimeOf(line_.get(), scanTime, &ec);
}
void Reader::setPower(uint8_t dBm) {
  setPowerOf(line_.get(), dBm, nullptr);
}
void Reader::setPower(uint8_t dBm, std::error_code &ec) {
  setPowerOf(line_.get(), dBm, &ec);
}
void Reader::setBitRate(BitRate rate) {
  setBitRateOf(line_.get(), rate, nullptr);
}
void Reader::setBitRate(BitRate rate, std::error_code &ec) {
  setBitRateOf(line_.get(), rate, &ec);
}

// ---- EPC C1G2 -----------------------------------------------------------------------

namespace {

// One whole round, on a line whose lock the caller holds.
Round roundOn(Reader::Line &l, const Outcome &out) {
  Round round;
  // One frame's records. Only the first 249 bytes, or fewer when `total` says so, are parsed.
  unsigned char list[256];
  // One C call per frame, and the tags of all frames accumulate in the same Round.
  for (;;) {
    int total = 0, count = 0;
    const int status = Inventory_G2(&l.address, list, &total, &count, l.port);
    // A status that is not an inventory outcome ends the round: the frames collected so far are
    // returned, and the failure is thrown or put in the code.
    if (!domain::isInventoryOutcomeG2(status)) {
      out.check("Inventory_G2", status);
      return round;
    }
    ++round.frames;
    // frames counts every frame received, and status ends as the one that stopped the loop.
    round.status = status;
    if (count > 0) {
      round.tags.reserve(round.tags.size() + static_cast<size_t>(count));
      domain::forEachEpcRecord(
          list, std::min(total, 249), count, [&](const domain::EpcRecord &record) {
            round.tags.push_back(Tag{Epc(ByteView(record.epc, record.length))});
          });
    }
    // Example: two frames saying more follows, then a final one, give frames 3 with all three
    // frames' tags in the round. A reader that never stops is cut off at 4096 frames, with its
    // last "more" status kept.
    if (status != domain::kMoreFramesG2 || round.frames >= kMaxFrames) return round;
  }
}

Round inventoryOf(Reader::Line *line, std::error_code *ec) {
  // roundOn takes the held Line and the Outcome exactly as guarded hands them over.
  return plainCommand(line, ec, "Inventory_G2", roundOn);
}

Bytes readOf(Reader::Line *line, const TagTarget &tag, Bank bank, uint8_t wordPtr,
             uint8_t wordCount, std::error_code *ec) {
  Bytes out;
  unsigned char data[256] = {};
  tagCommand(line, ec, "ReadCard_G2", tag,
             [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) {
               const int status =
                   ReadCard_G2(&l.address, epcIn(tag), static_cast<uint8_t>(bank), wordPtr,
                               wordCount, password, s.maskAddress, s.maskLength, s.maskFlag, data,
                               byteOf(tag.epc.size()), &tagError, l.port);
               // Filled only on success, at 2 bytes per word capped at 250. Example: wordCount 4
               // gives 8 bytes; wordCount 200 gives 250.
               if (status == 0) out.assign(data, data + std::min<size_t>(2u * wordCount, 250));
               return status;
             });
  // Empty on failure when ec is given.
  return out;
}

using WriteCall = int(KORVANE_CALL *)(unsigned char *, unsigned char *, unsigned char,
                                      unsigned char, unsigned char, unsigned char *,
                                      unsigned char *, unsigned char, unsigned char, unsigned char,
                                      int, unsigned char, int *, int);

// Serves both WriteCard_G2 and WriteBlock_G2 through their shared signature, with `name` labelling
// errors. The data check runs inside the body after the EPC check; a refused size comes back as
// the status and no command is sent.
void writeOf(WriteCall call, const char *name, Reader::Line *line, const TagTarget &tag, Bank bank,
             uint8_t wordPtr, ByteView data, std::error_code *ec) {
  tagCommand(
      line, ec, name, tag,
      [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) -> int {
        // Whole words only; refused as any value that cannot be sent.
        if (data.size() % 2 != 0 || data.size() > kMaxFieldBytes)
          return static_cast<int>(errc::invalid_argument);
        return call(&l.address, epcIn(tag), static_cast<uint8_t>(bank), wordPtr,
                    byteOf(data.size()), in(data.data()), password, s.maskAddress, s.maskLength,
                    s.maskFlag, 0, byteOf(tag.epc.size()), &tagError, l.port);
      });
}

void eraseOf(Reader::Line *line, const TagTarget &tag, Bank bank, uint8_t wordPtr,
             uint8_t wordCount, std::error_code *ec) {
  tagCommand(line, ec, "EraseCard_G2", tag,
             [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) {
               return EraseCard_G2(&l.address, epcIn(tag), static_cast<uint8_t>(bank), wordPtr,
                                   wordCount, password, s.maskAddress, s.maskLength, s.maskFlag,
                                   byteOf(tag.epc.size()), &tagError, l.port);
             });
}

void lockOf(Reader::Line *line, const TagTarget &tag, LockArea area, LockMode mode, bool confirmed,
            std::error_code *ec) {
  tagCommand(line, ec, "SetCardProtect_G2", tag,
             [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) {
               // Refused before anything is sent when the mode is irreversible and the caller did
               // not pass the Irreversible tag. Reversible modes go through either way.
               if (!confirmed && domain::isIrreversible("lock", name(mode)))
                 return static_cast<int>(errc::not_confirmed);
               return SetCardProtect_G2(&l.address, epcIn(tag), static_cast<uint8_t>(area),
                                        static_cast<uint8_t>(mode), password, s.maskAddress,
                                        s.maskLength, s.maskFlag, byteOf(tag.epc.size()), &tagError,
                                        l.port);
             });
}

void killOf(Reader::Line *line, const TagTarget &tag, std::error_code *ec) {
  tagCommand(line, ec, "DestroyCard_G2", tag,
             [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) {
               // kill is reached only through overloads that take Irreversible, so no confirmation
               // check is made here.
               return DestroyCard_G2(&l.address, epcIn(tag), password, s.maskAddress, s.maskLength,
                                     s.maskFlag, byteOf(tag.epc.size()), &tagError, l.port);
             });
}

void protectOf(Reader::Line *line, const TagTarget &tag, std::error_code *ec) {
  tagCommand(line, ec, "SetReadProtect_G2", tag,
             [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) {
               return SetReadProtect_G2(&l.address, epcIn(tag), password, s.maskAddress,
                                        s.maskLength, s.maskFlag, byteOf(tag.epc.size()), &tagError,
                                        l.port);
             });
}

void easOf(Reader::Line *line, const TagTarget &tag, bool alarm, std::error_code *ec) {
  tagCommand(line, ec, "SetEASAlarm_G2", tag,
             [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) {
               return SetEASAlarm_G2(&l.address, epcIn(tag), password, s.maskAddress, s.maskLength,
                                     s.maskFlag, alarm ? 1 : 0, byteOf(tag.epc.size()), &tagError,
                                     l.port);
             });
}

void lockBlockOf(Reader::Line *line, const TagTarget &tag, uint8_t block, std::error_code *ec) {
  tagCommand(line, ec, "LockUserBlock_G2", tag,
             [&](Reader::Line &l, unsigned char *password, const Selector &s, int &tagError) {
               return LockUserBlock_G2(&l.address, epcIn(tag), password, s.maskAddress,
                                       s.maskLength, s.maskFlag, block, byteOf(tag.epc.size()),
                                       &tagError, l.port);
             });
}

size_t distinctTags(const Round &round) {
  std::vector<Epc> epcs;
  for (const Tag &tag : round.tags) epcs.push_back(tag.epc);
  std::sort(epcs.begin(), epcs.end());
  // Example: tags A, B, A from two frames count as 2, and an empty round counts 0.
  return static_cast<size_t>(std::unique(epcs.begin(), epcs.end()) - epcs.begin());
}

// The reader writes whichever tag answers first; unless told to take any,
// the field is counted first, in the same turn of the line, so that no
// other call runs between the count and the write.
void writeEpcOf(Reader::Line *line, const Epc &newEpc, const Password &password, bool anyTag,
                std::error_code *ec) {
  // Order: the EPC fit is checked first, then the field is counted, then the password is copied
  // and the write sent, all in one turn of the lock.
  plainCommand(line, ec, "WriteEPC_G2", [&](Reader::Line &l, const Outcome &out) {
    if (!epcFits(newEpc, out, "WriteEPC_G2")) return;
    if (!anyTag) {
      std::error_code failed;
      // roundOn, not inventoryOf: the lock is already held and FairLock is not reentrant, so going
      // through guarded again would wait forever. It gets its own Outcome, so an inventory failure
      // is reported under Inventory_G2 instead of being thrown from inside the count.
      const size_t count = distinctTags(roundOn(l, Outcome(&failed)));
      if (failed) {
        out.fail("Inventory_G2", failed);
        return;
      }
      // No tag is kNoTag and more than one distinct EPC is several_tags; the write goes ahead only
      // for exactly one.
      if (count != 1) {
        out.fail("WriteEPC_G2",
                 count == 0 ? makeErrorCode(result::kNoTag) : make_error_code(errc::several_tags));
        return;
      }
    }
    SecretBytes secret(password);
    int tagError = -1;
    const int status = WriteEPC_G2(&l.address, secret.data(), in(newEpc.bytes().data()),
                                   byteOf(newEpc.size()), &tagError, l.port);
    out.check("WriteEPC_G2", status, tagError);
  });
}

void protectAllOf(Reader::Line *line, const Password &password, std::error_code *ec) {
  plainCommand(line, ec, "SetMultiReadProtect_G2", [&](Reader::Line &l, const Outcome &out) {
    SecretBytes secret(password);
    int tagError = -1;
    // No target and no selector; the password copy is wiped when the body returns.
    const int status = SetMultiReadProtect_G2(&l.address, secret.data(), &tagError, l.port);
    out.check("SetMultiReadProtect_G2", status, tagError);
  });
}

void unprotectOf(Reader::Line *line, const Password &password, std::error_code *ec) {
  plainCommand(line, ec, "RemoveReadProtect_G2", [&](Reader::Line &l, const Outcome &out) {
    SecretBytes secret(password);
    int tagError = -1;
    const int status = RemoveReadProtect_G2(&l.address, secret.data(), &tagError, l.port);
    out.check("RemoveReadProtect_G2", status, tagError);
  });
}

bool isProtectedOf(Reader::Line *line, std::error_code *ec) {
  return plainCommand(line, ec, "CheckReadProtected_G2", [](Reader::Line &l, const Outcome &out) {
    unsigned char state = 0;
    int tagError = -1;
    const int status = CheckReadProtected_G2(&l.address, &state, &tagError, l.port);
    // True only when the call succeeds and state is nonzero. With ec given, a failure returns
    // false and sets ec.
    return out.check("CheckReadProtected_G2", status, tagError) && state != 0;
  });
}

bool easAlarmOf(Reader::Line *line, std::error_code *ec) {
  return plainCommand(line, ec, "CheckEASAlarm_G2", [](Reader::Line &l, const Outcome &out) {
    int tagError = -1;
    const int status = CheckEASAlarm_G2(&l.address, &tagError, l.port);
    // No tag in the field is a plain false, not an error.
    if (status == result::kNoTag) return false;
    // Any other status returns true only for 0; everything else is reported as the failure.
    return out.check("CheckEASAlarm_G2", status, tagError);
  });
}

TagTarget targetOf(const Epc &epc, const Password &password, const std::optional<Mask> &mask) {
  // Bundles the loose arguments into the TagTarget the target-taking overloads expect.
  return TagTarget{epc, password, mask};
}

}  // namespace

Round Reader::inventory() {
  // Each public pair shares one helper: the first overload throws Error and the second fills ec.
  return inventoryOf(line_.get(), nullptr);
}
Round Reader::inventory(std::error_code &ec) {
  return inventoryOf(line_.get(), &ec);
}

Bytes Reader::read(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount) {
  return readOf(line_.get(), tag, bank, wordPtr, wordCount, nullptr);
}
Bytes Reader::read(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   std::error_code &ec) {
  return readOf(line_.get(), tag, bank, wordPtr, wordCount, &ec);
}
void Reader::write(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data) {
  writeOf(WriteCard_G2, "WriteCard_G2", line_.get(), tag, bank, wordPtr, data, nullptr);
}
void Reader::write(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data,
                   std::error_code &ec) {
  writeOf(WriteCard_G2, "WriteCard_G2", line_.get(), tag, bank, wordPtr, data, &ec);
}
void Reader::writeBlock(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data) {
  writeOf(WriteBlock_G2, "WriteBlock_G2", line_.get(), tag, bank, wordPtr, data, nullptr);
}
void Reader::writeBlock(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data,
                        std::error_code &ec) {
  writeOf(WriteBlock_G2, "WriteBlock_G2", line_.get(), tag, bank, wordPtr, data, &ec);
}
void Reader::erase(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount) {
  eraseOf(line_.get(), tag, bank, wordPtr, wordCount, nullptr);
}
void Reader::erase(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   std::error_code &ec) {
  eraseOf(line_.get(), tag, bank, wordPtr, wordCount, &ec);
}
void Reader::lock(const TagTarget &tag, LockArea area, LockMode mode) {
  lockOf(line_.get(), tag, area, mode, false, nullptr);
}
void Reader::lock(const TagTarget &tag, LockArea area, LockMode mode, std::error_code &ec) {
  lockOf(line_.get(), tag, area, mode, false, &ec);
}
void Reader::lock(const TagTarget &tag, LockArea area, LockMode mode, Irreversible) {
  lockOf(line_.get(), tag, area, mode, true, nullptr);
}
void Reader::lock(const TagTarget &tag, LockArea area, LockMode mode, Irreversible,
                  std::error_code &ec) {
  lockOf(line_.get(), tag, area, mode, true, &ec);
}
void Reader::kill(const TagTarget &tag, Irreversible) {
  killOf(line_.get(), tag, nullptr);
}
void Reader::kill(const TagTarget &tag, Irreversible, std::error_code &ec) {
  killOf(line_.get(), tag, &ec);
}
void Reader::setReadProtection(const TagTarget &tag) {
  protectOf(line_.get(), tag, nullptr);
}
void Reader::setReadProtection(const TagTarget &tag, std::error_code &ec) {
  protectOf(line_.get(), tag, &ec);
}
void Reader::setEas(const TagTarget &tag, bool alarm) {
  easOf(line_.get(), tag, alarm, nullptr);
}
void Reader::setEas(const TagTarget &tag, bool alarm, std::error_code &ec) {
  easOf(line_.get(), tag, alarm, &ec);
}
void Reader::lockUserBlock(const TagTarget &tag, uint8_t firstWord, Irreversible) {
  lockBlockOf(line_.get(), tag, firstWord, nullptr);
}
void Reader::lockUserBlock(const TagTarget &tag, uint8_t firstWord, Irreversible,
                           std::error_code &ec) {
  lockBlockOf(line_.get(), tag, firstWord, &ec);
}

Bytes Reader::read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask) {
  // The EPC-and-password overloads build a TagTarget and forward to the TagTarget overloads,
  // keeping the same throw/ec split.
  return read(targetOf(epc, password, mask), bank, wordPtr, wordCount);
}
Bytes Reader::read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  return read(targetOf(epc, password, mask), bank, wordPtr, wordCount, ec);
}
void Reader::write(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data,
                   const Password &password, std::optional<Mask> mask) {
  write(targetOf(epc, password, mask), bank, wordPtr, data);
}
void Reader::write(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data,
                   const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  write(targetOf(epc, password, mask), bank, wordPtr, data, ec);
}
void Reader::writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data,
                        const Password &password, std::optional<Mask> mask) {
  writeBlock(targetOf(epc, password, mask), bank, wordPtr, data);
}
void Reader::writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data,
                        const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  writeBlock(targetOf(epc, password, mask), bank, wordPtr, data, ec);
}
void Reader::erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask) {
  erase(targetOf(epc, password, mask), bank, wordPtr, wordCount);
}
void Reader::erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  erase(targetOf(epc, password, mask), bank, wordPtr, wordCount, ec);
}
void Reader::lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
                  std::optional<Mask> mask) {
  lock(targetOf(epc, password, mask), area, mode);
}
void Reader::lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
                  std::optional<Mask> mask, std::error_code &ec) {
  lock(targetOf(epc, password, mask), area, mode, ec);
}
void Reader::lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
                  std::optional<Mask> mask, Irreversible) {
  // `irreversible` is the tag value itself, passed on so the confirmed path is taken.
  lock(targetOf(epc, password, mask), area, mode, irreversible);
}
void Reader::lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
                  std::optional<Mask> mask, Irreversible, std::error_code &ec) {
  lock(targetOf(epc, password, mask), area, mode, irreversible, ec);
}
void Reader::kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask,
                  Irreversible) {
  kill(targetOf(epc, killPassword, mask), irreversible);
}
void Reader::kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask,
                  Irreversible, std::error_code &ec) {
  kill(targetOf(epc, killPassword, mask), irreversible, ec);
}
void Reader::setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask) {
  setReadProtection(targetOf(epc, password, mask));
}
void Reader::setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask,
                               std::error_code &ec) {
  setReadProtection(targetOf(epc, password, mask), ec);
}
void Reader::setEas(const Epc &epc, bool alarm, const Password &password,
                    std::optional<Mask> mask) {
  setEas(targetOf(epc, password, mask), alarm);
}
void Reader::setEas(const Epc &epc, bool alarm, const Password &password, std::optional<Mask> mask,
                    std::error_code &ec) {
  setEas(targetOf(epc, password, mask), alarm, ec);
}
void Reader::lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                           std::optional<Mask> mask, Irreversible) {
  lockUserBlock(targetOf(epc, password, mask), firstWord, irreversible);
}
void Reader::lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                           std::optional<Mask> mask, Irreversible, std::error_code &ec) {
  lockUserBlock(targetOf(epc, password, mask), firstWord, irreversible, ec);
}

void Reader::writeEpc(const Epc &newEpc, const Password &password) {
  // Without AnyTag the write goes ahead only when the field holds exactly one tag.
  writeEpcOf(line_.get(), newEpc, password, false, nullptr);
}
void Reader::writeEpc(const Epc &newEpc, const Password &password, std::error_code &ec) {
  writeEpcOf(line_.get(), newEpc, password, false, &ec);
}
void Reader::writeEpc(const Epc &newEpc, const Password &password, AnyTag) {
  // AnyTag skips the count, so whichever tag answers first is written.
  writeEpcOf(line_.get(), newEpc, password, true, nullptr);
}
void Reader::writeEpc(const Epc &newEpc, const Password &password, AnyTag, std::error_code &ec) {
  writeEpcOf(line_.get(), newEpc, password, true, &ec);
}
void Reader::setReadProtectionAll(const Password &password) {
  protectAllOf(line_.get(), password, nullptr);
}
void Reader::setReadProtectionAll(const Password &password, std::error_code &ec) {
  protectAllOf(line_.get(), password, &ec);
}
void Reader::removeReadProtection(const Password &password) {
  unprotectOf(line_.get(), password, nullptr);
}
void Reader::removeReadProtection(const Password &password, std::error_code &ec) {
  unprotectOf(line_.get(), password, &ec);
}
bool Reader::isReadProtected() {
  return isProtectedOf(line_.get(), nullptr);
}
bool Reader::isReadProtected(std::error_code &ec) {
  return isProtectedOf(line_.get(), &ec);
}
bool Reader::easAlarm() {
  return easAlarmOf(line_.get(), nullptr);
}
bool Reader::easAlarm(std::error_code &ec) {
  return easAlarmOf(line_.get(), &ec);
}

// ---- ISO 18000-6B -------------------------------------------------------------------

namespace {

std::optional<Iso6BId> single6BOf(Reader::Line *line, std::error_code *ec) {
  return plainCommand(line, ec, "Inventory_6B",
                      [](Reader::Line &l, const Outcome &out) -> std::optional<Iso6BId> {
                        unsigned char id[Iso6BId::kSize] = {};
                        const int status = Inventory_6B(&l.address, id, l.port);
                        // No tag gives nullopt without an error. Other failures give nullopt too,
                        // with the error thrown or put in ec.
                        if (status == result::kNoTag || !out.check("Inventory_6B", status))
                          return std::nullopt;
                        std::array<uint8_t, Iso6BId::kSize> bytes;
                        std::copy_n(id, Iso6BId::kSize, bytes.begin());
                        return Iso6BId(bytes);
                      });
}

Round6B inventory6BOf(Reader::Line *line, const Condition6B &condition, std::error_code *ec) {
  return plainCommand(line, ec, "inventory2_6B", [&](Reader::Line &l, const Outcome &out) {
    Round6B round;
    unsigned char content[8];
    // The condition's content is copied into the non-const 8-byte buffer the call takes.
    std::copy(condition.content.begin(), condition.content.end(), content);
    // Room for 255 IDs per frame. count is capped at 255 below, so no copy reads past the buffer.
    unsigned char ids[255 * Iso6BId::kSize];
    for (;;) {
      int count = 0;
      const int status =
          inventory2_6B(&l.address, static_cast<uint8_t>(condition.relation), condition.address,
                        condition.mask, content, ids, &count, l.port);
      if (!domain::isInventoryOutcome6B(status)) {
        out.check("inventory2_6B", status);
        return round;
      }
      ++round.frames;
      round.status = status;
      for (int i = 0; i < std::min(count, 255); ++i) {
        std::array<uint8_t, Iso6BId::kSize> id;
        std::copy_n(ids + i * Iso6BId::kSize, Iso6BId::kSize, id.begin());
        round.ids.emplace_back(id);
      }
      // Same stopping rule as roundOn: the last status is not "more", or the frame cap is reached.
      if (status != domain::kMoreFrames6B || round.frames >= kMaxFrames) return round;
    }
  });
}

Bytes read6BOf(Reader::Line *line, const Iso6BId &id, uint8_t address, uint8_t length,
               std::error_code *ec) {
  return plainCommand(line, ec, "ReadCard_6B", [&](Reader::Line &l, const Outcome &out) {
    unsigned char data[256] = {};
    int tagError = -1;
    const int status =
        ReadCard_6B(&l.address, in(id.bytes().data()), address, length, data, &tagError, l.port);
    if (!out.check("ReadCard_6B", status, tagError)) return Bytes();
    // length is a byte, at most 255, so it always fits within the 256-byte buffer.
    return Bytes(data, data + length);
  });
}

void write6BOf(Reader::Line *line, const Iso6BId &id, uint8_t address, ByteView data,
               std::error_code *ec) {
  plainCommand(line, ec, "WriteCard_6B", [&](Reader::Line &l, const Outcome &out) {
    // Over 255 bytes is refused before sending, since the length travels in one byte.
    if (data.size() > kMaxFieldBytes) {
      out.invalid("WriteCard_6B");
      return;
    }
    unsigned char written = 0;
    int tagError = -1;
    const int status = WriteCard_6B(&l.address, in(id.bytes().data()), address, in(data.data()),
                                    byteOf(data.size()), &written, &tagError, l.port);
    out.check("WriteCard_6B", status, tagError);
  });
}

bool isLocked6BOf(Reader::Line *line, const Iso6BId &id, uint8_t address, std::error_code *ec) {
  return plainCommand(line, ec, "CheckLock_6B", [&](Reader::Line &l, const Outcome &out) {
    unsigned char state = 0;
    int tagError = -1;
    const int status =
        CheckLock_6B(&l.address, in(id.bytes().data()), address, &state, &tagError, l.port);
    // Same rule as isReadProtected: true only on success with a nonzero state.
    return out.check("CheckLock_6B", status, tagError) && state != 0;
  });
}

void lock6BOf(Reader::Line *line, const Iso6BId &id, uint8_t address, std::error_code *ec) {
  plainCommand(line, ec, "LockByte_6B", [&](Reader::Line &l, const Outcome &out) {
    int tagError = -1;
    const int status = LockByte_6B(&l.address, in(id.bytes().data()), address, &tagError, l.port);
    out.check("LockByte_6B", status, tagError);
  });
}

// ---- Work mode --------------------------------------------------------------------

void wiegandOf(Reader::Line *line, const WiegandSettings &w, std::error_code *ec) {
  plainCommand(line, ec, "SetWGParameter", [&](Reader::Line &l, const Outcome &out) {
    // The format goes as its byte value and the three timings as given.
    out.check("SetWGParameter",
              SetWGParameter(&l.address, static_cast<uint8_t>(w.format), w.outputInterval,
                             w.pulseWidth, w.pulseInterval, l.port));
  });
}

void workModeOf(Reader::Line *line, const WorkModeSettings &m, std::error_code *ec) {
  plainCommand(line, ec, "SetWorkMode", [&](Reader::Line &l, const Outcome &out) {
    // Flag byte example: iso6B on, serial output off and buzzer on give 0x01. Turning the buzzer
    // off adds 0x04, so a set bit 2 means silent.
    unsigned char parameters[6] = {
        static_cast<uint8_t>(m.mode),
        static_cast<uint8_t>((m.iso6B ? 0x01 : 0) | (m.serialOutput ? 0x02 : 0) |
                             (m.buzzer ? 0 : 0x04)),
        static_cast<uint8_t>(m.area),
        m.startAddress,
        m.readCount,
        0};
    out.check("SetWorkMode", SetWorkMode(&l.address, parameters, l.port));
  });
}

WorkModeReading readWorkModeOf(Reader::Line *line, std::error_code *ec) {
  return plainCommand(line, ec, "GetWorkModeParameter", [](Reader::Line &l, const Outcome &out) {
    unsigned char data[250] = {};
    WorkModeReading reading;
    // On failure with ec given, a default reading comes back.
    if (!out.check("GetWorkModeParameter", GetWorkModeParameter(&l.address, data, l.port)))
      return reading;
    // The layout read back is bytes 0–3 for Wiegand, 4 for the mode, and 5 for the flags, with the
    // same inverted buzzer bit setWorkMode writes. Bytes 6–8 hold area, start address and read
    // count.
    reading.wiegand.format = static_cast<WiegandSettings::Format>(data[0]);
    reading.wiegand.outputInterval = data[1];
    reading.wiegand.pulseWidth = data[2];
    reading.wiegand.pulseInterval = data[3];
    reading.workMode.mode = static_cast<WorkModeSettings::Mode>(data[4]);
    reading.workMode.iso6B = (data[5] & 0x01) != 0;
    reading.workMode.serialOutput = (data[5] & 0x02) != 0;
    reading.workMode.buzzer = (data[5] & 0x04) == 0;
    reading.workMode.area = static_cast<WorkModeSettings::Area>(data[6]);
    reading.workMode.startAddress = data[7];
    reading.workMode.readCount = data[8];
    return reading;
  });
}

Bytes activeDataOf(Reader::Line *line, std::error_code *ec) {
  return plainCommand(line, ec, "ReadActiveModeData", [](Reader::Line &l, const Outcome &out) {
    unsigned char data[1000];
    int length = 0;
    // The one call here that passes no reader address.
    const int status = ReadActiveModeData(data, &length, l.port);
    // kNoActiveData is an empty result, not an error.
    if (status == result::kNoActiveData || !out.check("ReadActiveModeData", status)) return Bytes();
    // Example: a length of 1200 yields 1000 bytes, and a negative one yields none.
    return Bytes(data, data + std::clamp(length, 0, 1000));
  });
}

}  // namespace

std::optional<Iso6BId> Reader::inventory6B() {
  // Without a condition it returns at most one tag's ID; the Condition6B overloads run a full
  // multi-frame round.
  return single6BOf(line_.get(), nullptr);
}
std::optional<Iso6BId> Reader::inventory6B(std::error_code &ec) {
  return single6BOf(line_.get(), &ec);
}
Round6B Reader::inventory6B(const Condition6B &condition) {
  return inventory6BOf(line_.get(), condition, nullptr);
}
Round6B Reader::inventory6B(const Condition6B &condition, std::error_code &ec) {
  return inventory6BOf(line_.get(), condition, &ec);
}
Bytes Reader::read6B(const Iso6BId &id, uint8_t address, uint8_t length) {
  return read6BOf(line_.get(), id, address, length, nullptr);
}
Bytes Reader::read6B(const Iso6BId &id, uint8_t address, uint8_t length, std::error_code &ec) {
  return read6BOf(line_.get(), id, address, length, &ec);
}
void Reader::write6B(const Iso6BId &id, uint8_t address, ByteView data) {
  write6BOf(line_.get(), id, address, data, nullptr);
}
void Reader::write6B(const Iso6BId &id, uint8_t address, ByteView data, std::error_code &ec) {
  write6BOf(line_.get(), id, address, data, &ec);
}
bool Reader::isLocked6B(const Iso6BId &id, uint8_t address) {
  return isLocked6BOf(line_.get(), id, address, nullptr);
}
bool Reader::isLocked6B(const Iso6BId &id, uint8_t address, std::error_code &ec) {
  return isLocked6BOf(line_.get(), id, address, &ec);
}
void Reader::lock6B(const Iso6BId &id, uint8_t address, Irreversible) {
  // Only an Irreversible overload exists; the tag is not checked further in lock6BOf.
  lock6BOf(line_.get(), id, address, nullptr);
}
void Reader::lock6B(const Iso6BId &id, uint8_t address, Irreversible, std::error_code &ec) {
  lock6BOf(line_.get(), id, address, &ec);
}
void Reader::setWiegand(const WiegandSettings &settings) {
  wiegandOf(line_.get(), settings, nullptr);
}
void Reader::setWiegand(const WiegandSettings &settings, std::error_code &ec) {
  wiegandOf(line_.get(), settings, &ec);
}
void Reader::setWorkMode(const WorkModeSettings &settings) {
  workModeOf(line_.get(), settings, nullptr);
}
void Reader::setWorkMode(const WorkModeSettings &settings, std::error_code &ec) {
  workModeOf(line_.get(), settings, &ec);
}
WorkModeReading Reader::workMode() {
  return readWorkModeOf(line_.get(), nullptr);
}
WorkModeReading Reader::workMode(std::error_code &ec) {
  return readWorkModeOf(line_.get(), &ec);
}
Bytes Reader::readActiveData() {
  return activeDataOf(line_.get(), nullptr);
}
Bytes Reader::readActiveData(std::error_code &ec) {
  return activeDataOf(line_.get(), &ec);
}

}  // namespace korvane
