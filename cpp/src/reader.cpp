// SPDX-License-Identifier: MIT
// Reader: each call is one C export of Korvane.h, its outputs typed, its
// failures turned into Error or a std::error_code.
#include <Korvane.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "frames_internal.h"
#include "korvane/korvane.hpp"
#include "korvane_domain.h"

namespace korvane {

namespace {

// Where a failure goes: thrown as Error, or into the caller's error code.
class Sink {
 public:
  explicit Sink(std::error_code *ec) : ec_(ec) {
    if (ec_) ec_->clear();
  }
  // False (after throwing or setting the code) unless `result` is 0.
  bool check(const char *call, int result, int tagError = -1, int osError = 0) const {
    if (result == 0) return true;
    if (!ec_) throw Error(call, result, tagError, osError);
    *ec_ = makeErrorCode(result, tagError);
    return false;
  }
  bool fail(const char *call, int result) const { return check(call, result); }
  // A value the reader can never be asked for: nothing is sent.
  bool invalid(const std::string &why) const {
    if (!ec_) throw std::invalid_argument(why);
    *ec_ = std::make_error_code(std::errc::invalid_argument);
    return false;
  }

 private:
  std::error_code *ec_;
};

// A copy of a password for the C call, wiped when the call is done.
class SecretBytes {
 public:
  explicit SecretBytes(const Password &password) {
    std::copy(password.bytes().begin(), password.bytes().end(), bytes_);
  }
  ~SecretBytes() {
    volatile unsigned char *bytes = bytes_;
    for (size_t i = 0; i < sizeof bytes_; ++i) bytes[i] = 0;
  }
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  unsigned char *data() { return bytes_; }

 private:
  unsigned char bytes_[4];
};

// The C calls take their input bytes through non-const pointers; they only
// read them.
unsigned char *in(const uint8_t *bytes) {
  return const_cast<unsigned char *>(bytes);
}

constexpr size_t kMaxFieldBytes = 255;  // a length that travels in one byte
// A broken reader that keeps saying "more follows" cannot hold a round
// forever; 500 tags of the longest EPC take about 170 frames.
constexpr int kMaxFrames = 4096;

struct Selector {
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
  return static_cast<uint8_t>(size);
}

}  // namespace

struct Reader::Access {
  static std::optional<Reader> openNumber(int port, const Options &options, const Sink &sink) {
    unsigned char found = 0xFF;
    int index = -1;
    errno = 0;
    const int status = OpenComPort(port, &found, baudCodeOf(options.bitRate), &index);
    const int osError = status == result::kCommError ? errno : 0;
    if (!sink.check("OpenComPort", status, -1, osError)) return {};
    return Reader(index, options.address.value_or(found), options.bitRate);
  }

  static std::optional<Reader> openName(std::string_view name, const Options &options,
                                        const Sink &sink) {
    int port = domain::portOfComName(name);
    if (port == 0 && !name.empty() && name.size() <= 2 &&
        name.find_first_not_of("0123456789") == std::string_view::npos)
      port = std::stoi(std::string(name));  // "5": the number as text
    if (port == 0 && name.find('/') != std::string_view::npos)
      port = domain::portOfDevicePath(name);
    if (port == 0) {
      sink.fail("open", result::kInvalidPort);
      return {};
    }
    return openNumber(port, options, sink);
  }

  static std::optional<Reader> openAuto(const Options &options, const Sink &sink) {
    unsigned char found = 0xFF;
    int port = -1, index = -1;
    const int status = AutoOpenComPort(&port, &found, baudCodeOf(options.bitRate), &index);
    if (!sink.check("AutoOpenComPort", status)) return {};
    return Reader(index, options.address.value_or(found), options.bitRate);
  }

  static ReaderInfo info(Reader &reader, const Sink &sink) {
    unsigned char version[2] = {}, type = 0, protocols[2] = {}, dmax = 0, dmin = 0, power = 0,
                  scan = 0;
    const int status = GetReaderInformation(&reader.address_, version, &type, protocols, &dmax,
                                            &dmin, &power, &scan, reader.port_);
    ReaderInfo info;
    if (!sink.check("GetReaderInformation", status)) return info;
    info.address = reader.address_;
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
    info.bandCode = domain::bandCodeOf(dmax, dmin);
    info.minChannel = domain::channelOf(dmin);
    info.maxChannel = domain::channelOf(dmax);
    if (const domain::BandPlan *plan = domain::bandPlan(info.bandCode)) {
      info.band = static_cast<Band>(plan->code);
      info.minMHz = plan->megahertz(info.minChannel);
      info.maxMHz = plan->megahertz(info.maxChannel);
    }
    return info;
  }

  static void setFrequency(Reader &reader, Band band, unsigned minChannel, unsigned maxChannel,
                           const Sink &sink) {
    if (static_cast<unsigned>(band) > 3 || minChannel > maxChannel ||
        maxChannel >= channelCount(band)) {
      sink.invalid("channels must be min <= max < the band's channel count");
      return;
    }
    const auto bytes =
        domain::frequencyBytesOf(static_cast<unsigned>(band), minChannel, maxChannel);
    unsigned char dmax = bytes.dmaxfre, dmin = bytes.dminfre;
    sink.check("Writedfre", Writedfre(&reader.address_, &dmax, &dmin, reader.port_));
  }

  static void setScanTime(Reader &reader, std::chrono::milliseconds scanTime, const Sink &sink) {
    if (scanTime.count() < 0 || scanTime.count() % 100 != 0 || scanTime.count() > 25500) {
      sink.invalid("the scan time is 0 to 25500 ms in steps of 100 ms");
      return;
    }
    unsigned char units = static_cast<unsigned char>(scanTime.count() / 100);
    sink.check("WriteScanTime", WriteScanTime(&reader.address_, &units, reader.port_));
  }

  static void setBitRate(Reader &reader, BitRate rate, const Sink &sink) {
    unsigned char code = baudCodeOf(rate);
    const int status = Writebaud(&reader.address_, &code, reader.port_);
    // Once the reader answered, this end of the line has switched, whatever
    // the reader's status.
    if (status != result::kCommError && status != result::kCrcError &&
        status != result::kInvalidHandle)
      reader.bitRate_ = rate;
    sink.check("Writebaud", status);
  }

  static Round inventory(Reader &reader, const Sink &sink) {
    Round round;
    unsigned char list[256];
    for (;;) {
      int total = 0, count = 0;
      const int status = Inventory_G2(&reader.address_, list, &total, &count, reader.port_);
      if (!domain::isInventoryOutcomeG2(status)) {
        sink.fail("Inventory_G2", status);
        return round;
      }
      ++round.frames;
      round.status = status;
      if (count > 0) {
        round.tags.reserve(round.tags.size() + static_cast<size_t>(count));
        domain::forEachEpcRecord(list, std::min(total, 249), count,
                                 [&](const domain::EpcRecord &record) {
                                   round.tags.push_back(Tag{Epc(record.bytes())});
                                 });
      }
      if (status != domain::kMoreFramesG2 || round.frames >= kMaxFrames) return round;
    }
  }

  static bool epcFits(const Epc &epc, const Sink &sink, const char *call) {
    return epc.size() <= kMaxFieldBytes || sink.fail(call, result::kParameterError);
  }

  static bool wholeWords(std::span<const uint8_t> data, const Sink &sink, const char *call) {
    if (data.size() % 2 != 0) return sink.invalid("tag memory is written in whole words");
    return data.size() <= kMaxFieldBytes || sink.fail(call, result::kParameterError);
  }

  static Bytes read(Reader &reader, const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                    const Password &password, const std::optional<Mask> &mask, const Sink &sink) {
    if (!epcFits(epc, sink, "ReadCard_G2")) return {};
    unsigned char data[256] = {};
    SecretBytes secret(password);
    Selector selector(mask);
    int tagError = -1;
    const int status =
        ReadCard_G2(&reader.address_, in(epc.bytes().data()), static_cast<uint8_t>(bank), wordPtr,
                    wordCount, secret.data(), selector.maskAddress, selector.maskLength,
                    selector.maskFlag, data, byteOf(epc.size()), &tagError, reader.port_);
    if (!sink.check("ReadCard_G2", status, tagError)) return {};
    return Bytes(data, data + std::min<size_t>(2u * wordCount, 250));
  }

  using WriteCall = int(KORVANE_CALL *)(unsigned char *, unsigned char *, unsigned char,
                                        unsigned char, unsigned char, unsigned char *,
                                        unsigned char *, unsigned char, unsigned char,
                                        unsigned char, int, unsigned char, int *, int);

  static void write(WriteCall call, const char *name, Reader &reader, const Epc &epc, Bank bank,
                    uint8_t wordPtr, std::span<const uint8_t> data, const Password &password,
                    const std::optional<Mask> &mask, const Sink &sink) {
    if (!epcFits(epc, sink, name) || !wholeWords(data, sink, name)) return;
    SecretBytes secret(password);
    Selector selector(mask);
    int tagError = -1;
    const int status = call(&reader.address_, in(epc.bytes().data()), static_cast<uint8_t>(bank),
                            wordPtr, byteOf(data.size()), in(data.data()), secret.data(),
                            selector.maskAddress, selector.maskLength, selector.maskFlag, 0,
                            byteOf(epc.size()), &tagError, reader.port_);
    sink.check(name, status, tagError);
  }

  static Round6B inventory6B(Reader &reader, const Condition6B &condition, const Sink &sink) {
    Round6B round;
    unsigned char content[8];
    std::copy(condition.content.begin(), condition.content.end(), content);
    unsigned char ids[255 * Iso6BId::kSize];
    for (;;) {
      int count = 0;
      const int status =
          inventory2_6B(&reader.address_, static_cast<uint8_t>(condition.relation),
                        condition.address, condition.mask, content, ids, &count, reader.port_);
      if (!domain::isInventoryOutcome6B(status)) {
        sink.fail("inventory2_6B", status);
        return round;
      }
      ++round.frames;
      round.status = status;
      for (int i = 0; i < std::min(count, 255); ++i) {
        std::array<uint8_t, Iso6BId::kSize> id;
        std::copy_n(ids + i * Iso6BId::kSize, Iso6BId::kSize, id.begin());
        round.ids.emplace_back(id);
      }
      if (status != domain::kMoreFrames6B || round.frames >= kMaxFrames) return round;
    }
  }
};

// ---- Opening and closing ---------------------------------------------------

Reader Reader::open(int port, const Options &options) {
  return *Access::openNumber(port, options, Sink(nullptr));
}

Reader Reader::open(std::string_view name, const Options &options) {
  return *Access::openName(name, options, Sink(nullptr));
}

Reader Reader::open(AutoPort, const Options &options) {
  return *Access::openAuto(options, Sink(nullptr));
}

std::optional<Reader> Reader::open(int port, const Options &options, std::error_code &ec) {
  return Access::openNumber(port, options, Sink(&ec));
}

std::optional<Reader> Reader::open(std::string_view name, const Options &options,
                                   std::error_code &ec) {
  return Access::openName(name, options, Sink(&ec));
}

std::optional<Reader> Reader::open(AutoPort, const Options &options, std::error_code &ec) {
  return Access::openAuto(options, Sink(&ec));
}

Reader::Reader(Reader &&other) noexcept
    : port_(std::exchange(other.port_, 0)), address_(other.address_), bitRate_(other.bitRate_) {}

Reader &Reader::operator=(Reader &&other) noexcept {
  if (this != &other) {
    close();
    port_ = std::exchange(other.port_, 0);
    address_ = other.address_;
    bitRate_ = other.bitRate_;
  }
  return *this;
}

Reader::~Reader() {
  close();
}

void Reader::close() noexcept {
  if (port_ <= 0) return;
  frames::clearHandlers(port_);
  CloseSpecComPort(std::exchange(port_, 0));
}

// ---- Reader information and configuration -----------------------------------

ReaderInfo Reader::info() {
  return Access::info(*this, Sink(nullptr));
}
ReaderInfo Reader::info(std::error_code &ec) {
  return Access::info(*this, Sink(&ec));
}

namespace {
void setAddressWith(unsigned char *address, int port, uint8_t newAddress, const Sink &sink) {
  unsigned char value = newAddress;
  sink.check("WriteComAdr", WriteComAdr(address, &value, port));
}
void setPowerWith(unsigned char *address, int port, uint8_t dBm, const Sink &sink) {
  sink.check("SetPowerDbm", SetPowerDbm(address, dBm, port));
}
}  // namespace

void Reader::setAddress(uint8_t newAddress) {
  setAddressWith(&address_, port_, newAddress, Sink(nullptr));
}
void Reader::setAddress(uint8_t newAddress, std::error_code &ec) {
  setAddressWith(&address_, port_, newAddress, Sink(&ec));
}
void Reader::setFrequency(Band band, unsigned minChannel, unsigned maxChannel) {
  Access::setFrequency(*this, band, minChannel, maxChannel, Sink(nullptr));
}
void Reader::setFrequency(Band band, unsigned minChannel, unsigned maxChannel,
                          std::error_code &ec) {
  Access::setFrequency(*this, band, minChannel, maxChannel, Sink(&ec));
}
void Reader::setScanTime(std::chrono::milliseconds scanTime) {
  Access::setScanTime(*this, scanTime, Sink(nullptr));
}
void Reader::setScanTime(std::chrono::milliseconds scanTime, std::error_code &ec) {
  Access::setScanTime(*this, scanTime, Sink(&ec));
}
void Reader::setPower(uint8_t dBm) {
  setPowerWith(&address_, port_, dBm, Sink(nullptr));
}
void Reader::setPower(uint8_t dBm, std::error_code &ec) {
  setPowerWith(&address_, port_, dBm, Sink(&ec));
}
void Reader::setBitRate(BitRate rate) {
  Access::setBitRate(*this, rate, Sink(nullptr));
}
void Reader::setBitRate(BitRate rate, std::error_code &ec) {
  Access::setBitRate(*this, rate, Sink(&ec));
}

// ---- EPC C1G2 -----------------------------------------------------------------------

Round Reader::inventory() {
  return Access::inventory(*this, Sink(nullptr));
}
Round Reader::inventory(std::error_code &ec) {
  return Access::inventory(*this, Sink(&ec));
}

Bytes Reader::read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask) {
  return Access::read(*this, epc, bank, wordPtr, wordCount, password, mask, Sink(nullptr));
}
Bytes Reader::read(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  return Access::read(*this, epc, bank, wordPtr, wordCount, password, mask, Sink(&ec));
}

void Reader::write(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
                   const Password &password, std::optional<Mask> mask) {
  Access::write(WriteCard_G2, "WriteCard_G2", *this, epc, bank, wordPtr, data, password, mask,
                Sink(nullptr));
}
void Reader::write(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
                   const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  Access::write(WriteCard_G2, "WriteCard_G2", *this, epc, bank, wordPtr, data, password, mask,
                Sink(&ec));
}
void Reader::writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
                        const Password &password, std::optional<Mask> mask) {
  Access::write(WriteBlock_G2, "WriteBlock_G2", *this, epc, bank, wordPtr, data, password, mask,
                Sink(nullptr));
}
void Reader::writeBlock(const Epc &epc, Bank bank, uint8_t wordPtr, std::span<const uint8_t> data,
                        const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  Access::write(WriteBlock_G2, "WriteBlock_G2", *this, epc, bank, wordPtr, data, password, mask,
                Sink(&ec));
}

// The remaining tag commands share one shape: a selector or none, a
// password, a byte or two, and the tag error code.
namespace {

struct TagCall {
  unsigned char *address;
  int port;
  const Sink &sink;
  int tagError = -1;
  bool done(const char *name, int status) { return sink.check(name, status, tagError); }
};

bool fits(const Epc &epc, const Sink &sink, const char *call) {
  return epc.size() <= kMaxFieldBytes || sink.fail(call, result::kParameterError);
}

void eraseWith(TagCall c, const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
               const Password &password, const std::optional<Mask> &mask) {
  if (!fits(epc, c.sink, "EraseCard_G2")) return;
  SecretBytes secret(password);
  Selector s(mask);
  c.done("EraseCard_G2",
         EraseCard_G2(c.address, in(epc.bytes().data()), static_cast<uint8_t>(bank), wordPtr,
                      wordCount, secret.data(), s.maskAddress, s.maskLength, s.maskFlag,
                      byteOf(epc.size()), &c.tagError, c.port));
}

void lockWith(TagCall c, const Epc &epc, LockArea area, LockMode mode, const Password &password,
              const std::optional<Mask> &mask) {
  if (!fits(epc, c.sink, "SetCardProtect_G2")) return;
  SecretBytes secret(password);
  Selector s(mask);
  c.done("SetCardProtect_G2",
         SetCardProtect_G2(c.address, in(epc.bytes().data()), static_cast<uint8_t>(area),
                           static_cast<uint8_t>(mode), secret.data(), s.maskAddress, s.maskLength,
                           s.maskFlag, byteOf(epc.size()), &c.tagError, c.port));
}

void killWith(TagCall c, const Epc &epc, const Password &killPassword,
              const std::optional<Mask> &mask) {
  if (!fits(epc, c.sink, "DestroyCard_G2")) return;
  SecretBytes secret(killPassword);
  Selector s(mask);
  c.done("DestroyCard_G2",
         DestroyCard_G2(c.address, in(epc.bytes().data()), secret.data(), s.maskAddress,
                        s.maskLength, s.maskFlag, byteOf(epc.size()), &c.tagError, c.port));
}

void writeEpcWith(TagCall c, const Epc &newEpc, const Password &password) {
  if (!fits(newEpc, c.sink, "WriteEPC_G2")) return;
  SecretBytes secret(password);
  c.done("WriteEPC_G2", WriteEPC_G2(c.address, secret.data(), in(newEpc.bytes().data()),
                                    byteOf(newEpc.size()), &c.tagError, c.port));
}

void protectWith(TagCall c, const Epc &epc, const Password &password,
                 const std::optional<Mask> &mask) {
  if (!fits(epc, c.sink, "SetReadProtect_G2")) return;
  SecretBytes secret(password);
  Selector s(mask);
  c.done("SetReadProtect_G2",
         SetReadProtect_G2(c.address, in(epc.bytes().data()), secret.data(), s.maskAddress,
                           s.maskLength, s.maskFlag, byteOf(epc.size()), &c.tagError, c.port));
}

void protectAllWith(TagCall c, const Password &password) {
  SecretBytes secret(password);
  c.done("SetMultiReadProtect_G2",
         SetMultiReadProtect_G2(c.address, secret.data(), &c.tagError, c.port));
}

void unprotectWith(TagCall c, const Password &password) {
  SecretBytes secret(password);
  c.done("RemoveReadProtect_G2",
         RemoveReadProtect_G2(c.address, secret.data(), &c.tagError, c.port));
}

bool protectedWith(TagCall c) {
  unsigned char state = 0;
  return c.done("CheckReadProtected_G2",
                CheckReadProtected_G2(c.address, &state, &c.tagError, c.port)) &&
         state != 0;
}

void easWith(TagCall c, const Epc &epc, bool alarm, const Password &password,
             const std::optional<Mask> &mask) {
  if (!fits(epc, c.sink, "SetEASAlarm_G2")) return;
  SecretBytes secret(password);
  Selector s(mask);
  c.done("SetEASAlarm_G2", SetEASAlarm_G2(c.address, in(epc.bytes().data()), secret.data(),
                                          s.maskAddress, s.maskLength, s.maskFlag, alarm ? 1 : 0,
                                          byteOf(epc.size()), &c.tagError, c.port));
}

bool alarmWith(TagCall c) {
  const int status = CheckEASAlarm_G2(c.address, &c.tagError, c.port);
  if (status == result::kNoTag) return false;
  return c.done("CheckEASAlarm_G2", status);
}

void lockBlockWith(TagCall c, const Epc &epc, uint8_t block, const Password &password,
                   const std::optional<Mask> &mask) {
  if (!fits(epc, c.sink, "LockUserBlock_G2")) return;
  SecretBytes secret(password);
  Selector s(mask);
  c.done("LockUserBlock_G2", LockUserBlock_G2(c.address, in(epc.bytes().data()), secret.data(),
                                              s.maskAddress, s.maskLength, s.maskFlag, block,
                                              byteOf(epc.size()), &c.tagError, c.port));
}

std::optional<Iso6BId> single6BWith(TagCall c) {
  unsigned char id[Iso6BId::kSize] = {};
  const int status = Inventory_6B(c.address, id, c.port);
  if (status == result::kNoTag || !c.done("Inventory_6B", status)) return {};
  std::array<uint8_t, Iso6BId::kSize> bytes;
  std::copy_n(id, Iso6BId::kSize, bytes.begin());
  return Iso6BId(bytes);
}

Bytes read6BWith(TagCall c, const Iso6BId &id, uint8_t address, uint8_t length) {
  unsigned char data[256] = {};
  if (!c.done("ReadCard_6B", ReadCard_6B(c.address, in(id.bytes().data()), address, length, data,
                                         &c.tagError, c.port)))
    return {};
  return Bytes(data, data + length);
}

void write6BWith(TagCall c, const Iso6BId &id, uint8_t address, std::span<const uint8_t> data) {
  if (data.size() > kMaxFieldBytes) {
    c.sink.fail("WriteCard_6B", result::kParameterError);
    return;
  }
  unsigned char written = 0;
  c.done("WriteCard_6B", WriteCard_6B(c.address, in(id.bytes().data()), address, in(data.data()),
                                      byteOf(data.size()), &written, &c.tagError, c.port));
}

bool locked6BWith(TagCall c, const Iso6BId &id, uint8_t address) {
  unsigned char state = 0;
  return c.done("CheckLock_6B", CheckLock_6B(c.address, in(id.bytes().data()), address, &state,
                                             &c.tagError, c.port)) &&
         state != 0;
}

void lock6BWith(TagCall c, const Iso6BId &id, uint8_t address) {
  c.done("LockByte_6B",
         LockByte_6B(c.address, in(id.bytes().data()), address, &c.tagError, c.port));
}

void wiegandWith(TagCall c, const WiegandSettings &w) {
  c.done("SetWGParameter", SetWGParameter(c.address, static_cast<uint8_t>(w.format),
                                          w.outputInterval, w.pulseWidth, w.pulseInterval, c.port));
}

void workModeWith(TagCall c, const WorkModeSettings &m) {
  unsigned char parameters[6] = {
      static_cast<uint8_t>(m.mode),
      static_cast<uint8_t>((m.iso6B ? 0x01 : 0) | (m.serialOutput ? 0x02 : 0) |
                           (m.buzzer ? 0 : 0x04)),
      static_cast<uint8_t>(m.area),
      m.startAddress,
      m.readCount,
      0};
  c.done("SetWorkMode", SetWorkMode(c.address, parameters, c.port));
}

WorkModeReading readWorkModeWith(TagCall c) {
  unsigned char data[250] = {};
  WorkModeReading reading;
  if (!c.done("GetWorkModeParameter", GetWorkModeParameter(c.address, data, c.port)))
    return reading;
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
}

Bytes activeDataWith(TagCall c) {
  unsigned char data[1000];
  int length = 0;
  const int status = ReadActiveModeData(data, &length, c.port);
  if (status == result::kNoActiveData || !c.done("ReadActiveModeData", status)) return {};
  return Bytes(data, data + std::clamp(length, 0, 1000));
}

}  // namespace

void Reader::erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask) {
  const Sink sink(nullptr);
  eraseWith({&address_, port_, sink}, epc, bank, wordPtr, wordCount, password, mask);
}

void Reader::erase(const Epc &epc, Bank bank, uint8_t wordPtr, uint8_t wordCount,
                   const Password &password, std::optional<Mask> mask, std::error_code &ec) {
  const Sink sink(&ec);
  eraseWith({&address_, port_, sink}, epc, bank, wordPtr, wordCount, password, mask);
}

void Reader::lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
                  std::optional<Mask> mask) {
  const Sink sink(nullptr);
  lockWith({&address_, port_, sink}, epc, area, mode, password, mask);
}

void Reader::lock(const Epc &epc, LockArea area, LockMode mode, const Password &password,
                  std::optional<Mask> mask, std::error_code &ec) {
  const Sink sink(&ec);
  lockWith({&address_, port_, sink}, epc, area, mode, password, mask);
}

void Reader::kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask) {
  const Sink sink(nullptr);
  killWith({&address_, port_, sink}, epc, killPassword, mask);
}

void Reader::kill(const Epc &epc, const Password &killPassword, std::optional<Mask> mask,
                  std::error_code &ec) {
  const Sink sink(&ec);
  killWith({&address_, port_, sink}, epc, killPassword, mask);
}

void Reader::writeEpc(const Epc &newEpc, const Password &password) {
  const Sink sink(nullptr);
  writeEpcWith({&address_, port_, sink}, newEpc, password);
}

void Reader::writeEpc(const Epc &newEpc, const Password &password, std::error_code &ec) {
  const Sink sink(&ec);
  writeEpcWith({&address_, port_, sink}, newEpc, password);
}

void Reader::setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask) {
  const Sink sink(nullptr);
  protectWith({&address_, port_, sink}, epc, password, mask);
}

void Reader::setReadProtection(const Epc &epc, const Password &password, std::optional<Mask> mask,
                               std::error_code &ec) {
  const Sink sink(&ec);
  protectWith({&address_, port_, sink}, epc, password, mask);
}

void Reader::setReadProtectionAll(const Password &password) {
  const Sink sink(nullptr);
  protectAllWith({&address_, port_, sink}, password);
}

void Reader::setReadProtectionAll(const Password &password, std::error_code &ec) {
  const Sink sink(&ec);
  protectAllWith({&address_, port_, sink}, password);
}

void Reader::removeReadProtection(const Password &password) {
  const Sink sink(nullptr);
  unprotectWith({&address_, port_, sink}, password);
}

void Reader::removeReadProtection(const Password &password, std::error_code &ec) {
  const Sink sink(&ec);
  unprotectWith({&address_, port_, sink}, password);
}

bool Reader::isReadProtected() {
  const Sink sink(nullptr);
  return protectedWith({&address_, port_, sink});
}

bool Reader::isReadProtected(std::error_code &ec) {
  const Sink sink(&ec);
  return protectedWith({&address_, port_, sink});
}

void Reader::setEas(const Epc &epc, bool alarm, const Password &password,
                    std::optional<Mask> mask) {
  const Sink sink(nullptr);
  easWith({&address_, port_, sink}, epc, alarm, password, mask);
}

void Reader::setEas(const Epc &epc, bool alarm, const Password &password, std::optional<Mask> mask,
                    std::error_code &ec) {
  const Sink sink(&ec);
  easWith({&address_, port_, sink}, epc, alarm, password, mask);
}

bool Reader::easAlarm() {
  const Sink sink(nullptr);
  return alarmWith({&address_, port_, sink});
}

bool Reader::easAlarm(std::error_code &ec) {
  const Sink sink(&ec);
  return alarmWith({&address_, port_, sink});
}

void Reader::lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                           std::optional<Mask> mask) {
  const Sink sink(nullptr);
  lockBlockWith({&address_, port_, sink}, epc, firstWord, password, mask);
}

void Reader::lockUserBlock(const Epc &epc, uint8_t firstWord, const Password &password,
                           std::optional<Mask> mask, std::error_code &ec) {
  const Sink sink(&ec);
  lockBlockWith({&address_, port_, sink}, epc, firstWord, password, mask);
}

std::optional<Iso6BId> Reader::inventory6B() {
  const Sink sink(nullptr);
  return single6BWith({&address_, port_, sink});
}

std::optional<Iso6BId> Reader::inventory6B(std::error_code &ec) {
  const Sink sink(&ec);
  return single6BWith({&address_, port_, sink});
}

Bytes Reader::read6B(const Iso6BId &id, uint8_t address, uint8_t length) {
  const Sink sink(nullptr);
  return read6BWith({&address_, port_, sink}, id, address, length);
}

Bytes Reader::read6B(const Iso6BId &id, uint8_t address, uint8_t length, std::error_code &ec) {
  const Sink sink(&ec);
  return read6BWith({&address_, port_, sink}, id, address, length);
}

void Reader::write6B(const Iso6BId &id, uint8_t address, std::span<const uint8_t> data) {
  const Sink sink(nullptr);
  write6BWith({&address_, port_, sink}, id, address, data);
}

void Reader::write6B(const Iso6BId &id, uint8_t address, std::span<const uint8_t> data,
                     std::error_code &ec) {
  const Sink sink(&ec);
  write6BWith({&address_, port_, sink}, id, address, data);
}

bool Reader::isLocked6B(const Iso6BId &id, uint8_t address) {
  const Sink sink(nullptr);
  return locked6BWith({&address_, port_, sink}, id, address);
}

bool Reader::isLocked6B(const Iso6BId &id, uint8_t address, std::error_code &ec) {
  const Sink sink(&ec);
  return locked6BWith({&address_, port_, sink}, id, address);
}

void Reader::lock6B(const Iso6BId &id, uint8_t address) {
  const Sink sink(nullptr);
  lock6BWith({&address_, port_, sink}, id, address);
}

void Reader::lock6B(const Iso6BId &id, uint8_t address, std::error_code &ec) {
  const Sink sink(&ec);
  lock6BWith({&address_, port_, sink}, id, address);
}

void Reader::setWiegand(const WiegandSettings &settings) {
  const Sink sink(nullptr);
  wiegandWith({&address_, port_, sink}, settings);
}

void Reader::setWiegand(const WiegandSettings &settings, std::error_code &ec) {
  const Sink sink(&ec);
  wiegandWith({&address_, port_, sink}, settings);
}

void Reader::setWorkMode(const WorkModeSettings &settings) {
  const Sink sink(nullptr);
  workModeWith({&address_, port_, sink}, settings);
}

void Reader::setWorkMode(const WorkModeSettings &settings, std::error_code &ec) {
  const Sink sink(&ec);
  workModeWith({&address_, port_, sink}, settings);
}

WorkModeReading Reader::workMode() {
  const Sink sink(nullptr);
  return readWorkModeWith({&address_, port_, sink});
}

WorkModeReading Reader::workMode(std::error_code &ec) {
  const Sink sink(&ec);
  return readWorkModeWith({&address_, port_, sink});
}

Bytes Reader::readActiveData() {
  const Sink sink(nullptr);
  return activeDataWith({&address_, port_, sink});
}

Bytes Reader::readActiveData(std::error_code &ec) {
  const Sink sink(&ec);
  return activeDataWith({&address_, port_, sink});
}

Round6B Reader::inventory6B(const Condition6B &condition) {
  return Access::inventory6B(*this, condition, Sink(nullptr));
}
Round6B Reader::inventory6B(const Condition6B &condition, std::error_code &ec) {
  return Access::inventory6B(*this, condition, Sink(&ec));
}

}  // namespace korvane
