// SPDX-License-Identifier: MIT
// korvane++: a C++ face over the Korvane reader library.  C++17 or later.
//
// A Reader owns one open port.  Every command is one synchronous call of the
// C library (Korvane.h) underneath; what it answers comes back as typed
// values, and what fails comes back as a korvane::Error (a
// std::system_error), or, through the overloads that take a
// std::error_code, as that code.
//
//   auto reader = korvane::Reader::open(korvane::autoPort);
//   for (auto &tag : reader.inventory()) std::cout << tag.epc.hex() << '\n';
//
// Opening
//   Reader::open(5), Reader::open("COM5") (or "5", "com05"),
//   Reader::open("/dev/ttyUSB0") and Reader::open(korvane::autoPort), which
//   takes the first port of 1 to 12 where a reader answers.  The C library
//   opens ports by number (1 to 12); port n is the device
//   $KORVANE_PORT_DIR/COMn when that variable is set, otherwise COM1-4
//   /dev/ttyS0-3, COM5-8 /dev/ttyUSB0-3, COM9-12 /dev/ttyACM0-3.  A device
//   path opens the port whose device it names (the same path, or the same
//   device file once links are followed), else a free port number is bound
//   to the path for this process.  On Windows port n is \\.\COMn, and
//   COM13 and above are opened by their device name in the same way.
//
// Errors
//   An error code of resultCategory() holds a result code (errc), and, when
//   the system said why, the errno as well: resultOf() and osErrorOf() take
//   them apart, message() names both, and the code compares equal to the
//   std::errc that fits (std::errc::timed_out for a silent reader,
//   std::errc::no_such_file_or_directory for an absent device,
//   std::errc::io_error for a line that hung up).  kindOf() sorts every
//   failure into the few kinds a front end acts on.
//
// Threads
//   A Reader serialises its own calls: several threads may share one, and
//   each call, a whole inventory round included, runs as one unit.
//   Distinct Readers on distinct ports may be used from different threads
//   at once, and their exchanges run at the same time: the library keeps
//   one lock per port.
//
// Frame handlers
//   A handler set with onFrame or onEveryFrame runs inside a call; a reader
//   call made from it fails at once with errc::in_frame_handler (close()
//   and reopen() from it do nothing).
//
// Changes for good
//   kill, lockUserBlock, lock6B and a lock to permanently-open or never take
//   korvane::irreversible; without it a lock for good fails with
//   errc::not_confirmed and sends nothing.  writeEpc counts the field first
//   and writes only into the one tag there; writeEpc(..., anyTag) writes
//   whichever tag answers.  korvane/operations.hpp lists every operation
//   with its arguments, ranges, guards and result fields, as the tool, the
//   bridge and the Python module use them.
//
// Secrets
//   A Password has no streaming operator and no text form; the frame
//   observer hands passwords over masked.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>
#if __cplusplus >= 202002L
#include <span>
#endif

#if defined(_WIN32) && defined(KORVANEPP_BUILDING)
#define KORVANEPP_API __declspec(dllexport)
#elif defined(_WIN32)
#define KORVANEPP_API __declspec(dllimport)
#elif defined(__GNUC__)
#define KORVANEPP_API __attribute__((visibility("default")))
#else
#define KORVANEPP_API
#endif

// The C++ API's version: the minor grows with each change to the API.
#define KORVANEPP_VERSION_MAJOR 1
#define KORVANEPP_VERSION_MINOR 7

namespace korvane {

using Bytes = std::vector<uint8_t>;

// A read-only run of T that the callee does not keep: made from anything
// with data() and size() (a vector, an array, a std::span), and under
// C++20 turned into a std::span where one is wanted.
template <typename T>
class View {
 public:
  constexpr View() noexcept = default;
  constexpr View(const T *data, size_t size) noexcept : data_(data), size_(size) {}
  template <typename C,
            typename = std::enable_if_t<
                !std::is_same_v<std::decay_t<C>, View> &&
                std::is_convertible_v<decltype(std::declval<const C &>().data()), const T *>>>
  constexpr View(const C &range) noexcept : data_(range.data()), size_(range.size()) {}
  template <size_t N>
  constexpr View(const T (&array)[N]) noexcept : data_(array), size_(N) {}

  constexpr const T *data() const noexcept { return data_; }
  constexpr size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const T *begin() const noexcept { return data_; }
  constexpr const T *end() const noexcept { return data_ + size_; }
  constexpr const T &operator[](size_t i) const noexcept { return data_[i]; }
#if __cplusplus >= 202002L
  constexpr operator std::span<const T>() const noexcept {
    return {data_, size_};
  }
#endif

 private:
  const T *data_ = nullptr;
  size_t size_ = 0;
};
using ByteView = View<uint8_t>;

// ---- Typed values ----------------------------------------------------------

enum class Bank : uint8_t { Reserved = 0, Epc = 1, Tid = 2, User = 3 };
enum class LockArea : uint8_t { KillPassword = 0, AccessPassword = 1, Epc = 2, Tid = 3, User = 4 };
// For the banks these govern writing; for the passwords reading and writing.
enum class LockMode : uint8_t { Open = 0, PermanentlyOpen = 1, SecuredOnly = 2, Never = 3 };
enum class Band : uint8_t { User = 0, Chinese2 = 1, Us = 2, Korean = 3 };
enum class BitRate : uint32_t {
  Bps9600 = 9600,
  Bps19200 = 19200,
  Bps38400 = 38400,
  Bps56000 = 56000,
  Bps57600 = 57600,
  Bps115200 = 115200,
};

// The band's name as the operator program shows it ("User band"), its
// channel count and the frequency of one of its channels.
KORVANEPP_API const char *nameOf(Band band);
KORVANEPP_API unsigned channelCount(Band band);
KORVANEPP_API double megahertz(Band band, unsigned channel);
// The code the reader speaks for the rate (0 to 6).
KORVANEPP_API uint8_t baudCodeOf(BitRate rate);

// The names users type and read.  name() gives the short name; parse
// accepts it in any case, and for bands also nameOf()'s ("US band").
//   Bank: "password" (the reserved bank), "epc", "tid", "user"
//   LockArea: "kill", "access", "epc", "tid", "user"
//   LockMode: "open", "permanently-open", "secured", "never"
//   Band: "user", "chinese", "us", "korean"
KORVANEPP_API std::string_view name(Bank bank);
KORVANEPP_API std::string_view name(LockArea area);
KORVANEPP_API std::string_view name(LockMode mode);
KORVANEPP_API std::string_view name(Band band);
KORVANEPP_API std::optional<Bank> parseBank(std::string_view text);
KORVANEPP_API std::optional<LockArea> parseLockArea(std::string_view text);
KORVANEPP_API std::optional<LockMode> parseLockMode(std::string_view text);
KORVANEPP_API std::optional<Band> parseBand(std::string_view text);
// Every name of the table, in code order (for help texts and choices).
KORVANEPP_API const std::vector<std::string_view> &bankNames();
KORVANEPP_API const std::vector<std::string_view> &lockAreaNames();
KORVANEPP_API const std::vector<std::string_view> &lockModeNames();
KORVANEPP_API const std::vector<std::string_view> &bandNames();

// ---- Text ------------------------------------------------------------------

// "0x3A": a byte as the tool and the logs write it.
KORVANEPP_API std::string hexByte(unsigned value);
// Two upper-case digits per byte, `separator` between bytes.
KORVANEPP_API std::string hexText(ByteView bytes, std::string_view separator = {});
// Hexadecimal text, two digits per byte, either case; blanks and one
// leading "0x" allowed.  Nothing otherwise.
KORVANEPP_API std::optional<Bytes> bytesFromHex(std::string_view text);
// ISO 8601 local time with milliseconds and the UTC offset:
// "2026-12-16T14:21:16.042+01:00".
KORVANEPP_API std::string isoTime(std::chrono::system_clock::time_point when);

// An access or kill password, 4 bytes, first byte first.  Zero when made
// without bytes (the reader then skips the access step).  Never printed.
class KORVANEPP_API Password {
 public:
  Password() = default;
  explicit Password(std::array<uint8_t, 4> bytes) : bytes_(bytes) {}
  explicit Password(uint32_t value)
      : bytes_{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
               static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)} {}
  // 8 hexadecimal digits; std::invalid_argument otherwise (without the text).
  static Password fromHex(std::string_view text);
  ~Password();
  Password(const Password &) = default;
  Password &operator=(const Password &) = default;

  const std::array<uint8_t, 4> &bytes() const { return bytes_; }
  bool isZero() const { return bytes_ == std::array<uint8_t, 4>{}; }
  friend bool operator==(const Password &a, const Password &b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const Password &a, const Password &b) { return !(a == b); }

 private:
  std::array<uint8_t, 4> bytes_{};
};
std::ostream &operator<<(std::ostream &, const Password &) = delete;

// An EPC: a byte string.  hex() is its upper-case text without separators.
class KORVANEPP_API Epc {
 public:
  Epc() = default;
  explicit Epc(Bytes bytes) : bytes_(std::move(bytes)) {}
  Epc(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  // Hexadecimal text, two digits per byte (blanks and an 0x prefix allowed);
  // std::invalid_argument otherwise.
  static Epc fromHex(std::string_view text);

  std::string hex() const;
  const Bytes &bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  friend bool operator==(const Epc &a, const Epc &b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const Epc &a, const Epc &b) { return a.bytes_ != b.bytes_; }
  friend bool operator<(const Epc &a, const Epc &b) { return a.bytes_ < b.bytes_; }
  friend bool operator>(const Epc &a, const Epc &b) { return a.bytes_ > b.bytes_; }
  friend bool operator<=(const Epc &a, const Epc &b) { return a.bytes_ <= b.bytes_; }
  friend bool operator>=(const Epc &a, const Epc &b) { return a.bytes_ >= b.bytes_; }

 private:
  Bytes bytes_;
};

// An ISO 18000-6B tag identifier, 8 bytes.
class KORVANEPP_API Iso6BId {
 public:
  static constexpr size_t kSize = 8;
  Iso6BId() = default;
  explicit Iso6BId(std::array<uint8_t, kSize> bytes) : bytes_(bytes) {}
  // 16 hexadecimal digits; std::invalid_argument otherwise.
  static Iso6BId fromHex(std::string_view text);

  std::string hex() const;
  const std::array<uint8_t, kSize> &bytes() const { return bytes_; }
  friend bool operator==(const Iso6BId &a, const Iso6BId &b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const Iso6BId &a, const Iso6BId &b) { return a.bytes_ != b.bytes_; }
  friend bool operator<(const Iso6BId &a, const Iso6BId &b) { return a.bytes_ < b.bytes_; }
  friend bool operator>(const Iso6BId &a, const Iso6BId &b) { return a.bytes_ > b.bytes_; }
  friend bool operator<=(const Iso6BId &a, const Iso6BId &b) { return a.bytes_ <= b.bytes_; }
  friend bool operator>=(const Iso6BId &a, const Iso6BId &b) { return a.bytes_ >= b.bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

// Narrows the tag selection to EPC bytes [address, address + length).
struct Mask {
  uint8_t address = 0;
  uint8_t length = 0;
};

// The tag an EPC C1G2 command addresses: its EPC (whole words), narrowed by
// `mask` if given, with the access password (the kill password for kill).
struct TagTarget {
  Epc epc;
  Password password;
  std::optional<Mask> mask;
};

// ---- Errors ------------------------------------------------------------------

// Result codes the library makes itself (every other is the reader's status).
namespace result {
constexpr int kOk = 0x00;
constexpr int kNoActiveData = 0x0E;
constexpr int kCommError = 0x30;
constexpr int kCrcError = 0x31;
constexpr int kPortOpened = 0x35;
constexpr int kInvalidHandle = 0x37;
constexpr int kInvalidPort = 0x38;  // a device path no port number reaches
constexpr int kWrongAnswer = 0xEE;
constexpr int kNoTag = 0xFB;
constexpr int kTagError = 0xFC;
constexpr int kParameterError = 0xFF;
}  // namespace result

// The codes of resultCategory(): the result codes (every reader status is
// one too, by its value) and two of the C++ API's own, for calls that
// send nothing.
enum class errc : int {
  no_active_data = 0x0E,
  comm_error = 0x30,
  crc_error = 0x31,
  port_opened = 0x35,
  invalid_handle = 0x37,
  invalid_port = 0x38,
  wrong_answer = 0xEE,
  no_tag = 0xFB,
  tag_error = 0xFC,
  parameter_error = 0xFF,
  invalid_argument = 0x100,  // a value the reader cannot be sent; nothing was
  in_frame_handler = 0x101,  // a reader call from a frame handler
  not_confirmed = 0x102,     // a change for good without Irreversible; nothing was sent
  several_tags = 0x103,      // more than the one tag the call writes; nothing was written
};

// What a front end does about a failure, whatever its code.
enum class ErrorKind : uint8_t {
  InvalidArgument,  // nothing was sent: a value out of range, or a change for
                    // good not confirmed; or nothing was written: several tags
  InFrameHandler,   // nothing was sent: called from a frame handler
  NoReader,         // an open found no reader (osErrorOf tells why)
  PortBusy,         // this process holds the port open already (0x35)
  NotOpen,          // the Reader is closed (0x37)
  Timeout,          // the reader's answer did not come, or not whole
  HungUp,           // the device hung up or vanished: reopen() it
  BadAnswer,        // an answer garbled (0x31) or for another command (0xEE)
  NoTag,            // no tag to operate on (0xFB)
  TagError,         // the tag refused (0xFC with its error code)
  Refused,          // any other status of the reader
};
// "invalid-argument", "in-frame-handler", "no-reader", "port-busy",
// "not-open", "timeout", "hung-up", "bad-answer", "no-tag", "tag-error",
// "refused".
KORVANEPP_API std::string_view name(ErrorKind kind);

// Result codes (value = the code, plus the errno << 16 when known; message
// = its shared text and the errno's) and tag error codes (after result
// 0xFC; value = 0xFC00 + the tag's code, never 0, as the tag's "Other
// error" is code 0).
KORVANEPP_API const std::error_category &resultCategory() noexcept;
KORVANEPP_API const std::error_category &tagErrorCategory() noexcept;
KORVANEPP_API std::error_code make_error_code(errc code) noexcept;
// The tag category when the result is 0xFC with a tag error code.
KORVANEPP_API std::error_code makeErrorCode(int result, int tagError = -1,
                                            int osError = 0) noexcept;
// The parts of a code of either category: the result code (0 for a code
// of another category), the tag's code (-1: none), the errno (0: none).
KORVANEPP_API int resultOf(const std::error_code &ec) noexcept;
KORVANEPP_API int tagErrorOf(const std::error_code &ec) noexcept;
KORVANEPP_API int osErrorOf(const std::error_code &ec) noexcept;
// The kind of a failure.  `opening`: it ended an open, where 0x30 and 0x38
// mean that no reader was found.
KORVANEPP_API ErrorKind kindOf(const std::error_code &ec, bool opening = false) noexcept;

struct PortStatus;

class KORVANEPP_API Error : public std::system_error {
 public:
  // `call` names the library call; `osError` is the errno the call left.
  Error(std::string call, int result, int tagError = -1, int osError = 0);
  Error(std::string call, std::error_code code, bool opening = false);

  const char *what() const noexcept override { return what_->c_str(); }
  int result() const noexcept { return resultOf(code()); }
  int tagError() const noexcept { return tagErrorOf(code()); }  // -1: none
  int osError() const noexcept { return osErrorOf(code()); }    // 0: none
  ErrorKind kind() const noexcept { return kindOf(code(), opening_); }
  const std::string &call() const noexcept { return *call_; }
  // The shared texts ("" for a code without one).
  const char *resultText() const noexcept;
  const char *tagErrorText() const noexcept;
  // After an auto-open: every port that was tried, with why it failed.
  // After an open at an address where another reader answered: that port,
  // state Reader, with the address that answered.
  const std::vector<PortStatus> &tried() const noexcept;
  void setTried(std::vector<PortStatus> ports);
  // The address that answered on `port` instead of the one asked for
  // (osError() ENXIO); what() names it.
  void setAnswered(int port, uint8_t address);
  std::optional<uint8_t> answered() const noexcept;

 private:
  std::shared_ptr<const std::string> call_;
  std::shared_ptr<const std::string> what_;
  std::shared_ptr<const std::vector<PortStatus>> tried_;
  bool opening_ = false;
};

// ---- What the reader answers ---------------------------------------------------

struct ReaderInfo {
  uint8_t address = 0;
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint8_t readerType = 0;
  std::string model;  // "" for a type without a name
  std::array<uint8_t, 2> protocolFlags{};
  bool epcAndIso6B = false;  // both air protocols supported
  uint8_t powerDbm = 0;
  uint8_t scanTime = 0;  // x 100 ms
  uint8_t dmaxfre = 0;
  uint8_t dminfre = 0;
  unsigned bandCode = 0;     // 0 to 15
  std::optional<Band> band;  // codes 0 to 3
  uint8_t minChannel = 0;
  uint8_t maxChannel = 0;
  std::optional<double> minMHz, maxMHz;       // with a band
  KORVANEPP_API std::string version() const;  // "03.12"
};

struct Tag {
  Epc epc;
};

// One inventory round: the tags of every frame of the reader's answer.
struct Round {
  std::vector<Tag> tags;
  int frames = 0;  // answer frames it took
  // The last frame's status: 0x01, 0x02, 0x04 or 0xFB (0x03 only from a
  // reader still saying "more" after 4096 frames).
  int status = 0;
  auto begin() { return tags.begin(); }
  auto end() { return tags.end(); }
  auto begin() const { return tags.begin(); }
  auto end() const { return tags.end(); }
  size_t size() const { return tags.size(); }
  bool empty() const { return tags.empty(); }
};

// The condition forms of the ISO 18000-6B inventory: tag memory at
// `address`, compared with the bytes of `content` that `mask` selects (most
// significant bit for the first byte).
struct Condition6B {
  enum class Relation : uint8_t { Equal = 0, Unequal = 1, Greater = 2, Less = 3 };
  Relation relation = Relation::Equal;
  uint8_t address = 0;
  uint8_t mask = 0;
  std::array<uint8_t, 8> content{};

  // The first `data.size()` (at most 8) bytes take part.
  KORVANEPP_API static Condition6B equal(uint8_t address, ByteView data);
  KORVANEPP_API static Condition6B unequal(uint8_t address, ByteView data);
  KORVANEPP_API static Condition6B greater(uint8_t address, ByteView data);
  KORVANEPP_API static Condition6B less(uint8_t address, ByteView data);
};

struct Round6B {
  std::vector<Iso6BId> ids;
  int frames = 0;
  int status = 0;  // 0x15, 0x16, 0x18 or 0xFB
  auto begin() const { return ids.begin(); }
  auto end() const { return ids.end(); }
  size_t size() const { return ids.size(); }
  bool empty() const { return ids.empty(); }
};

struct WiegandSettings {
  enum class Format : uint8_t {
    Wiegand26Msb = 0,
    Wiegand34Msb = 1,
    Wiegand26Lsb = 2,
    Wiegand34Lsb = 3
  };
  Format format = Format::Wiegand26Msb;
  uint8_t outputInterval = 30;  // x 10 ms
  uint8_t pulseWidth = 10;      // x 10 us
  uint8_t pulseInterval = 15;   // x 100 us
};

struct WorkModeSettings {
  enum class Mode : uint8_t { Answer = 0, Active = 1 };
  enum class Area : uint8_t { Password = 0, Epc = 1, Tid = 2, User = 3, Inventory = 4 };
  Mode mode = Mode::Answer;
  bool iso6B = false;         // else EPC C1G2
  bool serialOutput = false;  // else Wiegand
  bool buzzer = true;
  Area area = Area::Epc;
  uint8_t startAddress = 0;
  uint8_t readCount = 1;
};

struct WorkModeReading {
  WiegandSettings wiegand;
  WorkModeSettings workMode;
};

// ---- Counting and cutting ------------------------------------------------------

// How often each EPC was seen, in the order first seen.
struct Sighting {
  Epc epc;
  unsigned count = 0;
  std::chrono::system_clock::time_point first, last;
};

class KORVANEPP_API Sightings {
 public:
  // Counts each tag of the round once more; the number of EPCs seen for
  // the first time.
  size_t add(const Round &round, std::chrono::system_clock::time_point when);
  // True when `epc` was seen for the first time.
  bool add(const Epc &epc, std::chrono::system_clock::time_point when);
  const std::vector<Sighting> &list() const { return list_; }
  const Sighting *find(const Epc &epc) const;
  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  void clear();

 private:
  std::vector<Sighting> list_;
  std::vector<std::pair<size_t, size_t>> index_;  // (hash, position), sorted
};

// One report an active-mode reader sent by itself: its address and data.
struct ActiveReport {
  uint8_t address = 0;
  Bytes data;
};

// Cuts the bytes of readActiveData() into whole reports (length, address,
// command, status, data, CRC), across calls; bytes out of step are skipped
// up to the next report whose CRC holds.
class KORVANEPP_API ActiveReportSplitter {
 public:
  std::vector<ActiveReport> feed(ByteView bytes);
  size_t pending() const { return pending_.size(); }

 private:
  Bytes pending_;
};

// ---- Frames --------------------------------------------------------------------

enum class Direction { Sent, Received };

using FrameBytes = View<std::byte>;

// One whole frame on a reader's line, as the library's frame observer hands
// it over: every byte the traffic log masks (passwords, reserved-bank data,
// the CRC that could reveal them) is 0x00 in `bytes`, and `withheld` is
// non-zero exactly there.  Both are valid only during the handler's call.
struct FrameView {
  Direction direction;
  FrameBytes bytes;
  FrameBytes withheld;
  std::chrono::system_clock::time_point time;

  bool isWithheld(size_t i) const { return withheld[i] != std::byte{0}; }
  // "04 00 02 ... ** ** ** **": two upper-case digits a byte, "**" where
  // withheld, as the traffic log writes it.
  KORVANEPP_API std::string text() const;
};

using FrameHandler =
    std::function<void(Direction, FrameBytes, std::chrono::system_clock::time_point)>;
using FrameViewHandler = std::function<void(const FrameView &)>;
using PortFrameHandler = std::function<void(int port, const FrameView &)>;

// Every whole frame on every port of this process, with its port number,
// the frames that opening a port exchanges included (Reader::open,
// ports()): what a Reader's onFrame cannot see, as it is set after the
// open.  One handler for the process, until replaced or removed
// (nullptr); it runs as onFrame's handlers do (after them, under the
// library's lock, exceptions dropped) and must not call a reader either.
KORVANEPP_API void onEveryFrame(PortFrameHandler handler);
KORVANEPP_API void onEveryFrame(std::nullptr_t);

// ---- Ports ----------------------------------------------------------------------

// A port as a user names it: a number 1 to 12, "COMn" in any case (leading
// zeros allowed in both: "05", "COM05"), a device path (anything with a
// '/'), or "auto".  On Windows also "\\.\COMn" and "//./COMn", and a
// COM number above 12 is the Device "\\.\COMn"; a path may use '\'.
struct PortName {
  enum class Kind { Number, Device, Auto, OutOfRange, Invalid };
  Kind kind = Kind::Invalid;
  int number = 0;      // Number: 1 to 12; OutOfRange: the number given
  std::string device;  // Device: the path
};
KORVANEPP_API PortName parsePort(std::string_view text);
// "COM5".
KORVANEPP_API std::string comName(int port);

// What a port is, as `korvane ports` lists it.
enum class PortState { Absent, Reader, Busy, NoPermission, NotSerialLine, NoAnswer };
// "absent", "reader", "busy", "no permission", "not a serial line", "no answer".
KORVANEPP_API std::string_view text(PortState state);
// The state of a present port whose open failed with errno `osError`
// (Error::osError()): EBUSY busy, EACCES no permission, ENOTTY not a serial
// line, ENOENT absent, any other no answer.
KORVANEPP_API PortState portStateOfOpenError(int osError);

struct PortStatus {
  int port = 0;        // 1 to 12
  std::string name;    // "COM5"
  std::string device;  // the device the port opens (see Opening)
  PortState state = PortState::Absent;
  std::optional<uint8_t> address;  // the answering reader's, with Reader
  int osError = 0;                 // the errno its open left, when it failed
};

// COM1 to COM12 in order.  Each present port is opened at `rate` and closed
// again; a port this process holds open already is Busy and left as it is.
KORVANEPP_API std::vector<PortStatus> ports(BitRate rate = BitRate::Bps57600);

// ---- The reader -------------------------------------------------------------------

struct AutoPort {};
inline constexpr AutoPort autoPort{};

// The explicit yes of a call that changes a tag for good (kill, a lock for
// good, a user-block or 6B byte lock): without it such a call fails with
// errc::not_confirmed and sends nothing.
struct Irreversible {};
inline constexpr Irreversible irreversible{};
// writeEpc's leave to write whichever tag answers first, however many there are.
struct AnyTag {};
inline constexpr AnyTag anyTag{};

struct Options {
  // The address commands go to; unset: the address the reader answered
  // the open with.
  std::optional<uint8_t> address;
  BitRate bitRate = BitRate::Bps57600;
};

class KORVANEPP_API Reader {
 public:
  // Each throws Error: 0x30 when no reader was found (osError() tells why,
  // as errno does after OpenComPort: ENOENT, EBUSY, EACCES, ENOTTY, EINVAL,
  // EIO, ETIMEDOUT no answer, EPROTO only garbled answers), 0x35 when the
  // port is already open in this process, 0x38 for a name that is no port.
  // An auto-open that finds no reader lists in Error::tried() (and its
  // what()) every port it tried and why it failed.
  static Reader open(int port, const Options &options = {});
  static Reader open(std::string_view name, const Options &options = {});
  static Reader open(const char *name, const Options &options = {}) {
    return open(std::string_view(name), options);
  }
  static Reader open(AutoPort, const Options &options = {});
  static std::optional<Reader> open(int port, const Options &options, std::error_code &ec);
  static std::optional<Reader> open(std::string_view name, const Options &options,
                                    std::error_code &ec);
  static std::optional<Reader> open(AutoPort, const Options &options, std::error_code &ec);

  Reader(Reader &&other) noexcept;
  Reader &operator=(Reader &&other) noexcept;
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader();
  // Closes the port now, after a call another thread is making; later
  // calls fail with 0x37 until reopen().
  void close() noexcept;
  // Closes the port and opens it again with the same options (after the
  // device hung up and came back, say).  onFrame handlers stay.
  void reopen();
  void reopen(std::error_code &ec);

  int port() const noexcept;  // 0 when closed
  // "COM5", or the device's own name when a port was bound to it ("COM15"
  // for "\\.\COM15" on Windows); "" when closed.
  std::string name() const;
  uint8_t address() const noexcept;
  BitRate bitRate() const noexcept;

  // Every whole frame sent and received on this reader's port from now on,
  // passwords masked (see FrameView), until replaced, removed (nullptr) or
  // the reader closes.  The handler runs on the thread of the call that
  // moves the frame, under the library's lock: a reader call made from it
  // fails with errc::in_frame_handler, and an exception it throws is
  // dropped.  This uses the library's one frame observer
  // (SetFrameObserver), which a program that uses onFrame leaves alone.
  void onFrame(FrameHandler handler);
  void onFrame(FrameViewHandler handler);  // with the withheld bytes
  void onFrame(std::nullptr_t);

  // Reader information and configuration.
  ReaderInfo info();
  ReaderInfo info(std::error_code &ec);
  void setAddress(uint8_t newAddress);
  void setAddress(uint8_t newAddress, std::error_code &ec);
  // Channels of `band`, min <= max < channelCount(band); else
  // errc::invalid_argument, and nothing is sent.
  void setFrequency(Band band, unsigned minChannel, unsigned maxChannel);
  void setFrequency(Band band, unsigned minChannel, unsigned maxChannel, std::error_code &ec);
  void setScanTime(std::chrono::milliseconds scanTime);  // 100 ms steps, to 25.5 s
  void setScanTime(std::chrono::milliseconds scanTime, std::error_code &ec);
  void setPower(uint8_t dBm);
  void setPower(uint8_t dBm, std::error_code &ec);
  // The reader and then this end of the line change rate.
  void setBitRate(BitRate rate);
  void setBitRate(BitRate rate, std::error_code &ec);

  // EPC C1G2.  A tag is addressed by a TagTarget: an EPC of whole words
  // (an odd number of bytes, or more than 255, is errc::invalid_argument
  // and nothing is sent).
  Round inventory();
  Round inventory(std::error_code &ec);  // ec set: the frames taken so far
  Bytes read(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount);
  Bytes read(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             std::error_code &ec);
  // Whole words: `data` holds an even number of bytes.
  void write(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data);
  void write(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data, std::error_code &ec);
  void writeBlock(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data);
  void writeBlock(const TagTarget &tag, Bank bank, uint8_t wordPtr, ByteView data,
                  std::error_code &ec);
  void erase(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount);
  void erase(const TagTarget &tag, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             std::error_code &ec);
  // Modes open and secured; permanently-open and never only with Irreversible.
  void lock(const TagTarget &tag, LockArea area, LockMode mode);
  void lock(const TagTarget &tag, LockArea area, LockMode mode, std::error_code &ec);
  void lock(const TagTarget &tag, LockArea area, LockMode mode, Irreversible);
  void lock(const TagTarget &tag, LockArea area, LockMode mode, Irreversible, std::error_code &ec);
  // The target's password is the kill password.
  void kill(const TagTarget &tag, Irreversible);
  void kill(const TagTarget &tag, Irreversible, std::error_code &ec);
  void setReadProtection(const TagTarget &tag);
  void setReadProtection(const TagTarget &tag, std::error_code &ec);
  void setEas(const TagTarget &tag, bool alarm);
  void setEas(const TagTarget &tag, bool alarm, std::error_code &ec);
  // Locks for good the two user-bank words from word address firstWord on.
  void lockUserBlock(const TagTarget &tag, uint8_t firstWord, Irreversible);
  void lockUserBlock(const TagTarget &tag, uint8_t firstWord, Irreversible, std::error_code &ec);

  // The same by EPC, password and mask, as the API had them first.
  Bytes read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password = {}, std::optional<Mask> mask = {});
  Bytes read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password, std::optional<Mask> mask, std::error_code &ec);
  void write(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data,
             const Password &password = {}, std::optional<Mask> mask = {});
  void write(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data, const Password &password,
             std::optional<Mask> mask, std::error_code &ec);
  void writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data,
                  const Password &password = {}, std::optional<Mask> mask = {});
  void writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, ByteView data,
                  const Password &password, std::optional<Mask> mask, std::error_code &ec);
  void erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password = {}, std::optional<Mask> mask = {});
  void erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password, std::optional<Mask> mask, std::error_code &ec);
  void lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
            std::optional<Mask> mask = {});
  void lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
            std::optional<Mask> mask, std::error_code &ec);
  void lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
            std::optional<Mask> mask, Irreversible);
  void lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
            std::optional<Mask> mask, Irreversible, std::error_code &ec);
  void kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask, Irreversible);
  void kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask, Irreversible,
            std::error_code &ec);
  void setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask = {});
  void setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask,
                         std::error_code &ec);
  void setEas(const Epc &epc, bool alarm, const Password &password = {},
              std::optional<Mask> mask = {});
  void setEas(const Epc &epc, bool alarm, const Password &password, std::optional<Mask> mask,
              std::error_code &ec);
  void lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                     std::optional<Mask> mask, Irreversible);
  void lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                     std::optional<Mask> mask, Irreversible, std::error_code &ec);

  // Writes `newEpc` into the one tag in the field, after an inventory in the
  // same turn of the line: no tag is errc::no_tag, several errc::several_tags,
  // and nothing is written.  With AnyTag, into whichever tag answers first.
  void writeEpc(const Epc &newEpc, const Password &password = {});
  void writeEpc(const Epc &newEpc, const Password &password, std::error_code &ec);
  void writeEpc(const Epc &newEpc, const Password &password, AnyTag);
  void writeEpc(const Epc &newEpc, const Password &password, AnyTag, std::error_code &ec);
  void setReadProtectionAll(const Password &password);
  void setReadProtectionAll(const Password &password, std::error_code &ec);
  void removeReadProtection(const Password &password);
  void removeReadProtection(const Password &password, std::error_code &ec);
  bool isReadProtected();
  bool isReadProtected(std::error_code &ec);
  // True when the reader sees a tag with its alarm bit set (false on 0xFB).
  bool easAlarm();
  bool easAlarm(std::error_code &ec);

  // ISO 18000-6B.
  std::optional<Iso6BId> inventory6B();  // the single tag; none on 0xFB
  std::optional<Iso6BId> inventory6B(std::error_code &ec);
  Round6B inventory6B(const Condition6B &condition);
  Round6B inventory6B(const Condition6B &condition, std::error_code &ec);
  Bytes read6B(const Iso6BId &id, uint8_t address, uint8_t length);
  Bytes read6B(const Iso6BId &id, uint8_t address, uint8_t length, std::error_code &ec);
  void write6B(const Iso6BId &id, uint8_t address, ByteView data);
  void write6B(const Iso6BId &id, uint8_t address, ByteView data, std::error_code &ec);
  bool isLocked6B(const Iso6BId &id, uint8_t address);
  bool isLocked6B(const Iso6BId &id, uint8_t address, std::error_code &ec);
  void lock6B(const Iso6BId &id, uint8_t address, Irreversible);
  void lock6B(const Iso6BId &id, uint8_t address, Irreversible, std::error_code &ec);

  // Work mode.
  void setWiegand(const WiegandSettings &settings);
  void setWiegand(const WiegandSettings &settings, std::error_code &ec);
  void setWorkMode(const WorkModeSettings &settings);
  void setWorkMode(const WorkModeSettings &settings, std::error_code &ec);
  WorkModeReading workMode();
  WorkModeReading workMode(std::error_code &ec);
  // What an active-mode reader sent by itself since the last call (raw
  // bytes, up to 1000); empty when nothing was waiting.  ActiveReportSplitter
  // cuts them into reports.
  Bytes readActiveData();
  Bytes readActiveData(std::error_code &ec);

  // The implementation's: the open port with its lock, and its maker.
  struct Line;
  struct Access;

 private:
  explicit Reader(std::unique_ptr<Line> line);
  std::unique_ptr<Line> line_;
};

}  // namespace korvane

namespace std {
template <>
struct is_error_code_enum<korvane::errc> : true_type {};
template <>
struct KORVANEPP_API hash<korvane::Epc> {
  size_t operator()(const korvane::Epc &epc) const noexcept;
};
template <>
struct KORVANEPP_API hash<korvane::Iso6BId> {
  size_t operator()(const korvane::Iso6BId &id) const noexcept;
};
}  // namespace std
