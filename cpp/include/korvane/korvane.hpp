// SPDX-License-Identifier: MIT
// korvane++: a C++ face over the Korvane reader library.
//
// A Reader owns one open port.  Every command is one synchronous call of the
// C library (Korvane.h) underneath; what it answers comes back as typed
// values, and what fails comes back as a korvane::Error, or, through the
// overloads that take a std::error_code, as that code.
//
//   auto reader = korvane::Reader::open(korvane::autoPort);
//   for (auto &tag : reader.inventory()) std::cout << tag.epc.hex() << '\n';
//
// Opening
//   Reader::open(5), Reader::open("COM5") (or "5"), Reader::open("/dev/ttyUSB0")
//   and Reader::open(korvane::autoPort), which takes the first port of 1 to
//   12 where a reader answers.  The C library opens ports by number
//   (1 to 12); port n is the device $KORVANE_PORT_DIR/COMn when that
//   variable is set, otherwise COM1-4 /dev/ttyS0-3, COM5-8 /dev/ttyUSB0-3,
//   COM9-12 /dev/ttyACM0-3.  A device path opens the port whose device it
//   names: the same path, or the same device file once links are followed
//   (/dev/serial/by-id/..., or the terminal behind a COMn link).  A path
//   that no port number reaches cannot be opened (Error 0x38, Invalid Port).
//
// Threads
//   One Reader is used by one thread at a time.  Different Readers may be
//   used from different threads at once: the library's process-wide lock
//   runs their exchanges one after another, never interleaved.
//
// Secrets
//   A Password has no streaming operator and no text form; the frame
//   observer hands passwords over masked.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace korvane {

using Bytes = std::vector<uint8_t>;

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

// The band's name as the operator program shows it, its channel count and
// the frequency of one of its channels.
const char *nameOf(Band band);
unsigned channelCount(Band band);
double megahertz(Band band, unsigned channel);
// The code the reader speaks for the rate (0 to 6).
uint8_t baudCodeOf(BitRate rate);

// An access or kill password, 4 bytes, first byte first.  Zero when made
// without bytes (the reader then skips the access step).  Never printed.
class Password {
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
  friend bool operator==(const Password &, const Password &) = default;

 private:
  std::array<uint8_t, 4> bytes_{};
};
std::ostream &operator<<(std::ostream &, const Password &) = delete;

// An EPC: a byte string.  hex() is its upper-case text without separators.
class Epc {
 public:
  Epc() = default;
  explicit Epc(Bytes bytes) : bytes_(std::move(bytes)) {}
  Epc(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  // Hexadecimal text, two digits per byte (blanks and an 0x prefix allowed);
  // std::invalid_argument otherwise.
  static Epc fromHex(std::string_view text);

  std::string hex() const;
  const Bytes &bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  friend auto operator<=>(const Epc &, const Epc &) = default;

 private:
  Bytes bytes_;
};

// An ISO 18000-6B tag identifier, 8 bytes.
class Iso6BId {
 public:
  static constexpr size_t kSize = 8;
  Iso6BId() = default;
  explicit Iso6BId(std::array<uint8_t, kSize> bytes) : bytes_(bytes) {}
  // 16 hexadecimal digits; std::invalid_argument otherwise.
  static Iso6BId fromHex(std::string_view text);

  std::string hex() const;
  const std::array<uint8_t, kSize> &bytes() const { return bytes_; }
  friend auto operator<=>(const Iso6BId &, const Iso6BId &) = default;

 private:
  std::array<uint8_t, kSize> bytes_{};
};

// Narrows the tag selection to EPC bytes [address, address + length).
struct Mask {
  uint8_t address = 0;
  uint8_t length = 0;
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

// Result codes (value = the code, message = its shared text) and tag error
// codes (after result 0xFC; value = the tag's code).
const std::error_category &resultCategory() noexcept;
const std::error_category &tagErrorCategory() noexcept;
// The tag category when the result is 0xFC with a tag error code.
// In the tag category the value is 0xFC00 + the tag's code (never 0, as
// the tag's "Other error" is code 0).
std::error_code makeErrorCode(int result, int tagError = -1) noexcept;
// The tag's code from such an error code; -1 for any other.
int tagErrorOf(const std::error_code &ec) noexcept;

class Error : public std::exception {
 public:
  // `call` names the library call; `osError` is the errno an open left.
  Error(std::string call, int result, int tagError = -1, int osError = 0);

  const char *what() const noexcept override { return what_.c_str(); }
  int result() const noexcept { return result_; }
  int tagError() const noexcept { return tagError_; }  // -1: none
  int osError() const noexcept { return osError_; }    // 0: none
  const std::string &call() const noexcept { return call_; }
  // The shared texts ("" for a code without one).
  const char *resultText() const noexcept;
  const char *tagErrorText() const noexcept;
  std::error_code code() const noexcept { return makeErrorCode(result_, tagError_); }

 private:
  std::string call_;
  int result_;
  int tagError_;
  int osError_;
  std::string what_;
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
  std::optional<double> minMHz, maxMHz;  // with a band
  std::string version() const;           // "03.12"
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
  static Condition6B equal(uint8_t address, std::span<const uint8_t> data);
  static Condition6B unequal(uint8_t address, std::span<const uint8_t> data);
  static Condition6B greater(uint8_t address, std::span<const uint8_t> data);
  static Condition6B less(uint8_t address, std::span<const uint8_t> data);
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

// ---- Frames --------------------------------------------------------------------

enum class Direction { Sent, Received };

// One whole frame on a reader's line, as the library's frame observer hands
// it over: every byte the traffic log masks (passwords, reserved-bank data,
// the CRC that could reveal them) is 0x00 in `bytes`, and `withheld` is
// non-zero exactly there.  Both are valid only during the handler's call.
struct FrameView {
  Direction direction;
  std::span<const std::byte> bytes;
  std::span<const std::byte> withheld;
  std::chrono::system_clock::time_point time;

  bool isWithheld(size_t i) const { return withheld[i] != std::byte{0}; }
  // "04 00 02 ... ** ** ** **": two upper-case digits a byte, "**" where
  // withheld, as the traffic log writes it.
  std::string text() const;
};

using FrameHandler = std::function<void(Direction, std::span<const std::byte>,
                                        std::chrono::system_clock::time_point)>;
using FrameViewHandler = std::function<void(const FrameView &)>;

// ---- The reader -------------------------------------------------------------------

struct AutoPort {};
inline constexpr AutoPort autoPort{};

struct Options {
  // The address commands go to; unset: the address the reader answered
  // the open with.
  std::optional<uint8_t> address;
  BitRate bitRate = BitRate::Bps57600;
};

class Reader {
 public:
  // Each throws Error: 0x30 when no reader was found (osError() tells why,
  // as errno does after OpenComPort: ENOENT, EBUSY, EACCES, ENOTTY, EINVAL,
  // EIO, ETIMEDOUT no answer, EPROTO only garbled answers; 0 after a scan),
  // 0x35 when the port is already open in this process, 0x38 for a name or
  // device path that no port number reaches.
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
  // Closes the port now; later calls fail with 0x37.
  void close() noexcept;

  int port() const { return port_; }
  uint8_t address() const { return address_; }
  BitRate bitRate() const { return bitRate_; }

  // Every whole frame sent and received on this reader's port from now on,
  // passwords masked (see FrameView), until replaced, removed (nullptr) or
  // the reader closes.  The handler runs on the thread of the call that
  // moves the frame, under the library's lock: it must not call the reader
  // or the library, and an exception it throws is dropped.  This uses the
  // library's one frame observer (SetFrameObserver), which a program that
  // uses onFrame leaves alone.
  void onFrame(FrameHandler handler);
  void onFrame(FrameViewHandler handler);  // with the withheld bytes
  void onFrame(std::nullptr_t);

  // Reader information and configuration.
  ReaderInfo info();
  ReaderInfo info(std::error_code &ec);
  void setAddress(uint8_t newAddress);
  void setAddress(uint8_t newAddress, std::error_code &ec);
  // Channels of `band`, min <= max < channelCount(band); else
  // std::invalid_argument, and nothing is sent.
  void setFrequency(Band band, unsigned minChannel, unsigned maxChannel);
  void setFrequency(Band band, unsigned minChannel, unsigned maxChannel, std::error_code &ec);
  void setScanTime(std::chrono::milliseconds scanTime);  // 100 ms steps, to 25.5 s
  void setScanTime(std::chrono::milliseconds scanTime, std::error_code &ec);
  void setPower(uint8_t dBm);
  void setPower(uint8_t dBm, std::error_code &ec);
  // The reader and then this end of the line change rate.
  void setBitRate(BitRate rate);
  void setBitRate(BitRate rate, std::error_code &ec);

  // EPC C1G2.  A tag is addressed by its EPC, narrowed by `mask` if given.
  Round inventory();
  Round inventory(std::error_code &ec);  // ec set: the frames taken so far
  Bytes read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password = {}, std::optional<Mask> mask = {});
  Bytes read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password, std::optional<Mask> mask, std::error_code &ec);
  // Whole words: `data` holds an even number of bytes.
  void write(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
             const Password &password = {}, std::optional<Mask> mask = {});
  void write(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
             const Password &password, std::optional<Mask> mask, std::error_code &ec);
  void writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
                  const Password &password = {}, std::optional<Mask> mask = {});
  void writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
                  const Password &password, std::optional<Mask> mask, std::error_code &ec);
  void erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password = {}, std::optional<Mask> mask = {});
  void erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
             const Password &password, std::optional<Mask> mask, std::error_code &ec);
  void lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
            std::optional<Mask> mask = {});
  void lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
            std::optional<Mask> mask, std::error_code &ec);
  void kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask = {});
  void kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask,
            std::error_code &ec);
  // Writes `newEpc` into the one tag in the field, whichever it is.
  void writeEpc(const Epc &newEpc, const Password &password = {});
  void writeEpc(const Epc &newEpc, const Password &password, std::error_code &ec);
  void setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask = {});
  void setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask,
                         std::error_code &ec);
  void setReadProtectionAll(const Password &password);
  void setReadProtectionAll(const Password &password, std::error_code &ec);
  void removeReadProtection(const Password &password);
  void removeReadProtection(const Password &password, std::error_code &ec);
  bool isReadProtected();
  bool isReadProtected(std::error_code &ec);
  void setEas(const Epc &epc, bool alarm, const Password &password = {},
              std::optional<Mask> mask = {});
  void setEas(const Epc &epc, bool alarm, const Password &password, std::optional<Mask> mask,
              std::error_code &ec);
  // True when the reader sees a tag with its alarm bit set (false on 0xFB).
  bool easAlarm();
  bool easAlarm(std::error_code &ec);
  // Locks for good the two user-bank words from word address firstWord on.
  void lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                     std::optional<Mask> mask = {});
  void lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                     std::optional<Mask> mask, std::error_code &ec);

  // ISO 18000-6B.
  std::optional<Iso6BId> inventory6B();  // the single tag; none on 0xFB
  std::optional<Iso6BId> inventory6B(std::error_code &ec);
  Round6B inventory6B(const Condition6B &condition);
  Round6B inventory6B(const Condition6B &condition, std::error_code &ec);
  Bytes read6B(const Iso6BId &id, uint8_t address, uint8_t length);
  Bytes read6B(const Iso6BId &id, uint8_t address, uint8_t length, std::error_code &ec);
  void write6B(const Iso6BId &id, uint8_t address, std::span<const uint8_t> data);
  void write6B(const Iso6BId &id, uint8_t address, std::span<const uint8_t> data,
               std::error_code &ec);
  bool isLocked6B(const Iso6BId &id, uint8_t address);
  bool isLocked6B(const Iso6BId &id, uint8_t address, std::error_code &ec);
  void lock6B(const Iso6BId &id, uint8_t address);
  void lock6B(const Iso6BId &id, uint8_t address, std::error_code &ec);

  // Work mode.
  void setWiegand(const WiegandSettings &settings);
  void setWiegand(const WiegandSettings &settings, std::error_code &ec);
  void setWorkMode(const WorkModeSettings &settings);
  void setWorkMode(const WorkModeSettings &settings, std::error_code &ec);
  WorkModeReading workMode();
  WorkModeReading workMode(std::error_code &ec);
  // What an active-mode reader sent by itself since the last call (raw
  // bytes, up to 1000); empty when nothing was waiting.
  Bytes readActiveData();
  Bytes readActiveData(std::error_code &ec);

 private:
  struct Access;
  friend struct Access;
  Reader(int port, uint8_t address, BitRate rate)
      : port_(port), address_(address), bitRate_(rate) {}

  int port_ = 0;  // 0: closed
  uint8_t address_ = 0xFF;
  BitRate bitRate_ = BitRate::Bps57600;
};

}  // namespace korvane

template <>
struct std::hash<korvane::Epc> {
  size_t operator()(const korvane::Epc &epc) const noexcept;
};
template <>
struct std::hash<korvane::Iso6BId> {
  size_t operator()(const korvane::Iso6BId &id) const noexcept;
};
