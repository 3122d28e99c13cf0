// SPDX-License-Identifier: MIT
// _korvane: the C++ API as a Python extension.  Plain values in and out;
// the package's Python layer gives them names, checks and dataclasses.
// Every exchange with a reader runs with the GIL released, so that readers
// on other threads (and any other Python thread) go on meanwhile.
#include <Korvane.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "crc16.h"
#include "korvane/korvane.hpp"
#include "korvane_domain.h"
#include "korvane_texts.h"

namespace py = pybind11;

namespace {

using korvane::Bytes;

// korvane._errors.from_native, which picks the exception class.
PyObject *errorFactory = nullptr;
// logging.getLogger("korvane"); kept for the process, as the module is.
PyObject *logger = nullptr;

// Frames go to the logger at DEBUG.  The library hands them over under its
// lock, without the GIL: they wait in the calling thread's buffer until the
// call is back in Python (FrameLog), so that no frame handler ever waits
// for the GIL while another thread holds it and waits for the library.
struct LoggedFrame {
  // Port number the frame travelled on, as the library reported it; the destructor of FrameLog
  // prints it after "COM".
  int port;
  // Sent frames are logged with "W", every other direction with "R".
  korvane::Direction direction;
  std::string text;
};
// Set only while a FrameLog is alive on this thread. Frames the library reports at any other time,
// such as during close() or the properties, which no FrameLog wraps, are not kept at all.
thread_local bool framesWanted = false;
// Thread-local, so each thread collects only the frames of its own calls, and no lock is needed
// between threads.
thread_local std::vector<LoggedFrame> pendingFrames;

// Called by the library for every frame, without the GIL and under the library's lock. It
// therefore touches only thread-local C++ state and no Python object. The frame's text is copied
// into the buffer at once.
void keepFrame(int port, const korvane::FrameView &frame) {
  if (framesWanted) pendingFrames.push_back({port, frame.direction, frame.text()});
}

// Scope of one call from Python, made and ended with the GIL held.
class FrameLog {
 public:
  // Reads the logger's level once per call, with the GIL held. 10 is logging.DEBUG, so frames are
  // collected only when DEBUG output would actually be emitted.
  FrameLog() {
    constexpr int kDebug = 10;
    framesWanted = py::handle(logger).attr("isEnabledFor")(kDebug).cast<bool>();
  }
  FrameLog(const FrameLog &) = delete;
  FrameLog &operator=(const FrameLog &) = delete;
  // Runs after the wrapped call is back under the GIL, on success and on a thrown exception alike.
  ~FrameLog() {
    // Cleared first, so nothing the logging itself triggers adds to the buffer while it is
    // drained.
    framesWanted = false;
    if (pendingFrames.empty()) return;
    std::vector<LoggedFrame> frames;
    // The buffer is emptied before any Python code runs, so a logging failure cannot leave frames
    // behind for the next call.
    frames.swap(pendingFrames);
    try {
      py::object debug = py::handle(logger).attr("debug");
      for (const LoggedFrame &frame : frames)
        debug("COM%d %s %s", frame.port, frame.direction == korvane::Direction::Sent ? "W" : "R",
              frame.text);
    } catch (py::error_already_set &failure) {
      // A destructor must not throw. The logging error is reported through sys.unraisablehook, and
      // the call's own result or exception goes on unchanged.
      failure.discard_as_unraisable("korvane frame log");
    }
  }
};

// Bytes handed over from Python.
Bytes bytesOf(const py::bytes &value) {
  // The view points into the bytes object's buffer. The copy into Bytes lets the result outlive it
  // and be used with the GIL released.
  const std::string_view view(value);
  return Bytes(view.begin(), view.end());
}

py::bytes pyBytes(const Bytes &bytes) {
  // Copies the bytes into a new Python bytes object of exactly the same length.
  return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// Checks the Python integer against the inclusive range before narrowing. For example,
// byteArg("power", 300) raises ValueError "power must be 0 to 255" instead of wrapping around to
// 44.
uint8_t byteArg(const char *name, long value, long low = 0, long high = 255) {
  if (value < low || value > high)
    throw py::value_error(std::string(name) + " must be " + std::to_string(low) + " to " +
                          std::to_string(high));
  return static_cast<uint8_t>(value);
}

// None for no password (the reader then skips the access step), else 4
// bytes.  The value is never part of a message.
korvane::Password passwordOf(const py::object &value) {
  // None gives an empty Password.
  if (value.is_none()) return {};
  // Only bytes are accepted. A str or any other type raises TypeError whose message does not
  // include the value.
  if (!py::isinstance<py::bytes>(value)) throw py::type_error("a password is given as 4 bytes");
  const std::string_view view = value.cast<std::string_view>();
  // Any length but exactly 4 raises ValueError, again without echoing the value.
  if (view.size() != 4) throw py::value_error("a password is 4 bytes");
  std::array<uint8_t, 4> bytes{};
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(view[i]);
  return korvane::Password(bytes);
}

using MaskArg = std::optional<std::pair<long, long>>;

// None means no mask. Otherwise both the address and the length are checked to be 0 to 255.
std::optional<korvane::Mask> maskOf(const MaskArg &mask) {
  if (!mask) return {};
  return korvane::Mask{byteArg("mask_addr", mask->first), byteArg("mask_len", mask->second)};
}

// No length is checked here; the bytes go to Epc as given.
korvane::Epc epcOf(const py::bytes &epc) {
  return korvane::Epc(bytesOf(epc));
}

korvane::Iso6BId idOf(const py::bytes &id) {
  const Bytes bytes = bytesOf(id);
  // The length must equal Iso6BId::kSize exactly; shorter or longer IDs are rejected before any
  // call is made.
  if (bytes.size() != korvane::Iso6BId::kSize) throw py::value_error("a 6B tag ID is 8 bytes");
  std::array<uint8_t, korvane::Iso6BId::kSize> array{};
  std::copy(bytes.begin(), bytes.end(), array.begin());
  return korvane::Iso6BId(array);
}

// The enum's values are the rates themselves, so an accepted rate is cast directly. For example,
// 57600 gives BitRate 57600, while 4800 raises ValueError.
korvane::BitRate bitRateOf(long rate) {
  switch (rate) {
    case 9600:
    case 19200:
    case 38400:
    case 56000:
    case 57600:
    case 115200:
      return static_cast<korvane::BitRate>(rate);
    default:
      throw py::value_error("baud must be 9600, 19200, 38400, 56000, 57600 or 115200");
  }
}

korvane::Bank bankOf(long bank) {
  return static_cast<korvane::Bank>(byteArg("bank", bank, 0, 3));
}

// The shared text of a failure: the result's, or after 0xFC the tag's (the
// OS cause goes separately, as os_error).
std::string messageOf(const korvane::Error &error) {
  // Builds the error code from the result and the tag error, so both sides share one message text.
  return korvane::makeErrorCode(error.result(), error.tagError()).message();
}

// Turns a library Error into the Python exception that korvane._errors.from_native builds. Its
// positional arguments are: the call, the result code, the message, the tag error, the OS error,
// the kind name, what(), and the answering address or None.
void raise(const korvane::Error &error) {
  py::object factory = py::reinterpret_borrow<py::object>(errorFactory);
  py::object answered = py::none();
  if (const auto address = error.answered()) answered = py::int_(*address);
  py::object exception =
      factory(error.call(), error.result(), messageOf(error), error.tagError(), error.osError(),
              std::string(korvane::name(error.kind())), std::string(error.what()), answered);
  // Raises the instance under its own class, so an `except` on the specific subclass picked by the
  // factory matches it.
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exception.ptr())), exception.ptr());
}

// One reader, open from construction to close().  Each method is one call
// of the C++ API with the GIL released around it.
class PyReader {
 public:
  // Construction is not wrapped by logged(), so it opens its own FrameLog to log the frames of
  // opening.
  PyReader(const py::object &port, long address, long baud) {
    const FrameLog log;
    korvane::Options options;
    options.address = byteArg("address", address);
    options.bitRate = bitRateOf(baud);
    // Every argument is checked and converted while the GIL is still held. Only the open itself
    // runs without the GIL.
    if (py::isinstance<py::str>(port)) {
      // The name is copied into a C++ string, so no Python object is touched after the release.
      const std::string name = port.cast<std::string>();
      py::gil_scoped_release release;
      // The string "auto" selects automatic port search; any other string is passed on as a port
      // name.
      reader_ = name == "auto" ? korvane::Reader::open(korvane::autoPort, options)
                               : korvane::Reader::open(std::string_view(name), options);
    } else {
      // A non-integer, non-str port fails here in the pybind11 cast, before any range check.
      const long number = port.cast<long>();
      // Numbers outside 1 to 12 are rejected before any port is opened.
      if (number < 1 || number > 12) throw py::value_error("port must be 1 to 12");
      py::gil_scoped_release release;
      reader_ = korvane::Reader::open(static_cast<int>(number), options);
    }
  }

  // A reader that was never opened makes close a no-op. After close, reader_ stays set, so
  // closed() is decided by port() returning 0.
  void close() {
    if (!reader_) return;
    py::gil_scoped_release release;
    reader_->close();
  }
  void reopen() {
    py::gil_scoped_release release;
    get().reopen();
  }
  // These properties never throw. Without a reader they give port 0, address 0xFF and baud 0.
  bool closed() const { return !reader_ || reader_->port() == 0; }
  int port() const { return reader_ ? reader_->port() : 0; }
  int address() const { return reader_ ? reader_->address() : 0xFF; }
  long baud() const { return reader_ ? static_cast<long>(reader_->bitRate()) : 0; }

  // version, type, model, protocol flags, both protocols, power, scan time,
  // band code, band name (or None), channels, MHz (or None).
  py::tuple info() {
    // The fields that may be absent (band, minMHz and maxMHz) become None in the tuple. The two
    // protocol flags are nested as a pair.
    korvane::ReaderInfo info;
    {
      py::gil_scoped_release release;
      info = get().info();
    }
    py::object band = py::none(), minMHz = py::none(), maxMHz = py::none();
    if (info.band) band = py::str(korvane::nameOf(*info.band));
    if (info.minMHz) minMHz = py::float_(*info.minMHz);
    if (info.maxMHz) maxMHz = py::float_(*info.maxMHz);
    return py::make_tuple(info.address, info.version(), info.readerType, info.model,
                          py::make_tuple(info.protocolFlags[0], info.protocolFlags[1]),
                          info.epcAndIso6B, info.powerDbm, info.scanTime, info.bandCode, band,
                          info.minChannel, info.maxChannel, minMHz, maxMHz);
  }

  void setAddress(long value) {
    // 0xFF is outside the accepted range, so at most 0xFE can be set as a new address.
    const uint8_t address = byteArg("new_address", value, 0, 0xFE);
    py::gil_scoped_release release;
    get().setAddress(address);
  }
  void setFrequency(long band, long minChannel, long maxChannel) {
    // Band must be 0 to 3, and each channel 0 to 255. The order of min and max is not checked
    // here.
    const auto b = static_cast<korvane::Band>(byteArg("band", band, 0, 3));
    const uint8_t low = byteArg("min", minChannel), high = byteArg("max", maxChannel);
    py::gil_scoped_release release;
    get().setFrequency(b, low, high);
  }
  void setScanTime(long units) {
    const uint8_t value = byteArg("scan_time", units);
    py::gil_scoped_release release;
    get().setScanTime(std::chrono::milliseconds(100 * value));
  }
  void setPower(long dBm) {
    const uint8_t value = byteArg("power", dBm);
    py::gil_scoped_release release;
    get().setPower(value);
  }
  void setBitRate(long rate) {
    const korvane::BitRate value = bitRateOf(rate);
    py::gil_scoped_release release;
    get().setBitRate(value);
  }

  // The EPCs of every frame of one round.
  py::list inventory() {
    // The whole round is fetched without the GIL. The list is then built with the GIL held.
    korvane::Round round;
    {
      py::gil_scoped_release release;
      round = get().inventory();
    }
    // The list is presized to the round's size and filled by index, one EPC per tag in round
    // order.
    py::list epcs(round.size());
    size_t i = 0;
    for (const korvane::Tag &tag : round) epcs[i++] = pyBytes(tag.epc.bytes());
    return epcs;
  }

  py::bytes read(const py::bytes &epc, long bank, long word, long count, const py::object &password,
                 const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    const korvane::Bank b = bankOf(bank);
    // The word is 0 to 255 and the count is 1 to 125.
    const uint8_t w = byteArg("word", word), n = byteArg("count", count, 1, 125);
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    Bytes data;
    {
      py::gil_scoped_release release;
      // All inputs were converted to C++ values above, so nothing Python is used while the GIL is
      // released.
      data = get().read(target, b, w, n, secret, m);
    }
    return pyBytes(data);
  }

  void write(const py::bytes &epc, long bank, long word, const py::bytes &data, bool block,
             const py::object &password, const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    const korvane::Bank b = bankOf(bank);
    const uint8_t w = byteArg("word", word);
    const Bytes words = bytesOf(data);
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    py::gil_scoped_release release;
    // One Python method serves both library calls: block selects writeBlock, otherwise the plain
    // write is used. The data bytes go on unchecked.
    if (block)
      get().writeBlock(target, b, w, words, secret, m);
    else
      get().write(target, b, w, words, secret, m);
  }

  void erase(const py::bytes &epc, long bank, long word, long count, const py::object &password,
             const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    const korvane::Bank b = bankOf(bank);
    // The erase count is 1 to 255, wider than the 1 to 125 allowed for read.
    const uint8_t w = byteArg("word", word), n = byteArg("count", count, 1, 255);
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    py::gil_scoped_release release;
    get().erase(target, b, w, n, secret, m);
  }

  void lock(const py::bytes &epc, long area, long mode, const py::object &password,
            const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    // Area is 0 to 4 and mode is 0 to 3; the cast relies on those numbers being the enums' values.
    const auto a = static_cast<korvane::LockArea>(byteArg("area", area, 0, 4));
    const auto md = static_cast<korvane::LockMode>(byteArg("mode", mode, 0, 3));
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    py::gil_scoped_release release;
    // The Python layer has asked for irreversible=True before a lock for good.
    if (korvane::domain::isIrreversible("lock", korvane::name(md)))
      get().lock(target, a, md, secret, m, korvane::irreversible);
    else
      get().lock(target, a, md, secret, m);
  }

  void kill(const py::bytes &epc, const py::object &password, const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    py::gil_scoped_release release;
    get().kill(target, secret, m, korvane::irreversible);
  }

  void writeEpc(const py::bytes &epc, const py::object &password) {
    const korvane::Epc value = epcOf(epc);
    const korvane::Password secret = passwordOf(password);
    py::gil_scoped_release release;
    get().writeEpc(value, secret, korvane::anyTag);
  }

  // The tags that answer an inventory; only when that is exactly one is
  // the new EPC written (the reader itself writes whichever answers first).
  size_t writeEpcAlone(const py::bytes &epc, const py::object &password) {
    const korvane::Epc value = epcOf(epc);
    const korvane::Password secret = passwordOf(password);
    py::gil_scoped_release release;
    // The inventory and the write both run in the same GIL-free stretch.
    const size_t count = get().inventory().size();
    // With zero tags or more than one, nothing is written, and the caller learns why from the
    // count returned.
    if (count == 1) get().writeEpc(value, secret, korvane::anyTag);
    // Returning the count lets the Python layer tell "no tag" (0) apart from "several tags" (2 or
    // more).
    return count;
  }

  void protect(const py::bytes &epc, const py::object &password, const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    py::gil_scoped_release release;
    get().setReadProtection(target, secret, m);
  }
  void protectAll(const py::object &password) {
    const korvane::Password secret = passwordOf(password);
    py::gil_scoped_release release;
    get().setReadProtectionAll(secret);
  }
  void unprotect(const py::object &password) {
    const korvane::Password secret = passwordOf(password);
    py::gil_scoped_release release;
    get().removeReadProtection(secret);
  }
  bool isProtected() {
    py::gil_scoped_release release;
    // The boolean returns through the gil_scoped_release scope; the GIL is back before pybind11
    // converts it.
    return get().isReadProtected();
  }

  void setEas(const py::bytes &epc, bool alarm, const py::object &password, const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    py::gil_scoped_release release;
    get().setEas(target, alarm, secret, m);
  }
  bool easAlarm() {
    py::gil_scoped_release release;
    return get().easAlarm();
  }

  void lockUserBlock(const py::bytes &epc, long block, const py::object &password,
                     const MaskArg &mask) {
    const korvane::Epc target = epcOf(epc);
    // The block number is only range-checked to 0 to 255.
    const uint8_t first = byteArg("block", block);
    const korvane::Password secret = passwordOf(password);
    const auto m = maskOf(mask);
    py::gil_scoped_release release;
    get().lockUserBlock(target, first, secret, m, korvane::irreversible);
  }

  // The single tag in the field, or None.
  py::object inventory6B() {
    std::optional<korvane::Iso6BId> id;
    {
      py::gil_scoped_release release;
      // An empty optional means no single tag was found. It becomes None below.
      id = get().inventory6B();
    }
    if (!id) return py::none();
    // The bytes are copied from the ID's array, so the Python object keeps no reference to it.
    return py::bytes(reinterpret_cast<const char *>(id->bytes().data()), id->bytes().size());
  }

  py::list inventory6BWhere(long relation, long start, long mask, const py::bytes &content) {
    korvane::Condition6B condition;
    // The relation is 0 to 3, and the start and mask are each a byte.
    condition.relation =
        static_cast<korvane::Condition6B::Relation>(byteArg("condition", relation, 0, 3));
    condition.address = byteArg("start", start);
    condition.mask = byteArg("mask", mask);
    const Bytes bytes = bytesOf(content);
    // Content may be shorter than the condition's content field. Bytes past what was given keep
    // the values Condition6B was constructed with.
    if (bytes.size() > condition.content.size())
      throw py::value_error("content is at most 8 bytes");
    std::copy(bytes.begin(), bytes.end(), condition.content.begin());
    korvane::Round6B round;
    {
      py::gil_scoped_release release;
      round = get().inventory6B(condition);
    }
    py::list ids;
    // Appended one by one, in the order the round gives.
    for (const korvane::Iso6BId &id : round)
      ids.append(py::bytes(reinterpret_cast<const char *>(id.bytes().data()), id.bytes().size()));
    return ids;
  }

  py::bytes read6B(const py::bytes &id, long start, long count) {
    const korvane::Iso6BId tag = idOf(id);
    // The count is 1 to 250.
    const uint8_t s = byteArg("start", start), n = byteArg("count", count, 1, 250);
    Bytes data;
    {
      py::gil_scoped_release release;
      data = get().read6B(tag, s, n);
    }
    return pyBytes(data);
  }
  void write6B(const py::bytes &id, long start, const py::bytes &data) {
    const korvane::Iso6BId tag = idOf(id);
    const uint8_t s = byteArg("start", start);
    const Bytes bytes = bytesOf(data);
    py::gil_scoped_release release;
    get().write6B(tag, s, bytes);
  }
  bool isLocked6B(const py::bytes &id, long start) {
    const korvane::Iso6BId tag = idOf(id);
    const uint8_t s = byteArg("start", start);
    py::gil_scoped_release release;
    // The GIL is reacquired when the release scope ends, before the bool is converted.
    return get().isLocked6B(tag, s);
  }
  void lock6B(const py::bytes &id, long start) {
    const korvane::Iso6BId tag = idOf(id);
    const uint8_t s = byteArg("start", start);
    py::gil_scoped_release release;
    get().lock6B(tag, s, korvane::irreversible);
  }

  void setWiegand(long format, long interval, long pulseWidth, long pulseInterval) {
    korvane::WiegandSettings settings;
    settings.format =
        static_cast<korvane::WiegandSettings::Format>(byteArg("format", format, 0, 3));
    settings.outputInterval = byteArg("interval", interval);
    settings.pulseWidth = byteArg("pulse_width", pulseWidth, 1);
    settings.pulseInterval = byteArg("pulse_interval", pulseInterval, 1);
    py::gil_scoped_release release;
    get().setWiegand(settings);
  }

  void setWorkMode(long mode, bool iso6B, bool serialOutput, bool buzzer, long area, long start,
                   long count) {
    korvane::WorkModeSettings settings;
    // The mode is 0 or 1 and the area is 0 to 4, each cast straight to its enum. The read count
    // must be at least 1.
    settings.mode = static_cast<korvane::WorkModeSettings::Mode>(byteArg("mode", mode, 0, 1));
    settings.iso6B = iso6B;
    settings.serialOutput = serialOutput;
    settings.buzzer = buzzer;
    settings.area = static_cast<korvane::WorkModeSettings::Area>(byteArg("area", area, 0, 4));
    settings.startAddress = byteArg("start", start);
    settings.readCount = byteArg("count", count, 1);
    py::gil_scoped_release release;
    get().setWorkMode(settings);
  }

  // Wiegand format, interval, pulse width, pulse interval, then mode,
  // 6B, serial output, buzzer, area, start, count.
  py::tuple workMode() {
    korvane::WorkModeReading reading;
    {
      py::gil_scoped_release release;
      reading = get().workMode();
    }
    const auto &w = reading.wiegand;
    const auto &m = reading.workMode;
    // Enums are returned as plain ints in an 11-field tuple, matching the order of the arguments
    // of set_wiegand and then set_work_mode.
    return py::make_tuple(static_cast<int>(w.format), w.outputInterval, w.pulseWidth,
                          w.pulseInterval, static_cast<int>(m.mode), m.iso6B, m.serialOutput,
                          m.buzzer, static_cast<int>(m.area), m.startAddress, m.readCount);
  }

  py::bytes readActiveData() {
    Bytes data;
    {
      py::gil_scoped_release release;
      // The raw bytes as the library returns them, with no frame splitting. Use readActiveReports
      // to get whole frames.
      data = get().readActiveData();
    }
    return pyBytes(data);
  }

  // The whole reports (Len, Adr, Cmd, Status, data, CRC) that came since
  // the last call, as (address, data) pairs; a report cut between two
  // reads waits for its rest, bytes out of step are skipped.
  py::list readActiveReports() {
    Bytes data;
    {
      py::gil_scoped_release release;
      data = get().readActiveData();
    }
    // New bytes are appended to whatever was left over from the previous call, so a report split
    // between two reads is joined here.
    pendingReport_.insert(pendingReport_.end(), data.begin(), data.end());
    constexpr size_t kShortestReport = 6;
    py::list reports;
    size_t at = 0;
    // A frame at `at` is Len + 1 bytes long, since Len counts the bytes after itself. The loop
    // only goes on while the whole frame is buffered. For example, Len 0x09 with only 7 bytes
    // present stops the loop, and the 7 bytes wait for the next call.
    while (at < pendingReport_.size() && pendingReport_.size() - at >= pendingReport_[at] + 1u) {
      const size_t size = pendingReport_[at] + 1u;
      const uint8_t *frame = pendingReport_.data() + at;
      // A length below 6 (Len, Adr, Cmd, Status and a 2-byte CRC) or a bad CRC means `at` is not
      // the start of a frame. The search moves on by one byte to find the next frame start.
      if (size < kShortestReport || !korvane::frameCrcValid(frame, size)) {
        ++at;
        continue;
      }
      reports.append(py::make_tuple(
          frame[1], py::bytes(reinterpret_cast<const char *>(frame + 4), size - kShortestReport)));
      at += size;
    }
    // Only the bytes already consumed, whole frames and skipped bytes alike, are removed. A
    // trailing partial frame stays in pendingReport_.
    pendingReport_.erase(pendingReport_.begin(), pendingReport_.begin() + static_cast<long>(at));
    return reports;
  }

 private:
  // A closed reader calls with port 0, which the library answers with
  // 0x37 (Invalid Handle), as for any port that is not open.
  korvane::Reader &get() {
    // The throw happens inside a method that has released the GIL. The release scope reacquires
    // the GIL as the exception unwinds, before pybind11 translates it.
    if (!reader_) throw korvane::Error("open", korvane::result::kInvalidHandle);
    return *reader_;
  }

  std::optional<korvane::Reader> reader_;
  Bytes pendingReport_;  // the start of an active-mode report not whole yet
};

// A method that logs the frames it moved once it is back under the GIL.
template <typename R, typename... A>
auto logged(R (PyReader::*method)(A...)) {
  // The returned callable takes the reader first, as pybind11 expects for a method. The FrameLog
  // is created before the method releases the GIL and ends after the method has reacquired it.
  // Frames are therefore logged on success and on error.
  return [method](PyReader &self, A... args) -> R {
    const FrameLog log;
    return (self.*method)(std::forward<A>(args)...);
  };
}

// COM1 to COM12: number, name, device, state, address (or None), errno.
py::list portList(long baud) {
  // The baud is checked before the scan. An unsupported rate raises ValueError without touching
  // any port.
  const korvane::BitRate rate = bitRateOf(baud);
  std::vector<korvane::PortStatus> found;
  {
    py::gil_scoped_release release;
    found = korvane::ports(rate);
  }
  py::list out;
  for (const korvane::PortStatus &status : found) {
    py::object address = py::none();
    // A port where no reader answered gives None as its address.
    if (status.address) address = py::int_(*status.address);
    out.append(py::make_tuple(status.port, status.name, status.device,
                              std::string(korvane::text(status.state)), address, status.osError));
  }
  return out;
}

}  // namespace

void bindTds(py::module_ &m);  // tds.cpp

PYBIND11_MODULE(_korvane, m) {
  m.doc() = "The Korvane reader library's C++ API; use the package korvane.";
  m.attr("__version__") = KORVANE_VERSION_STRING;

  // release() keeps the reference for the life of the process. Both pointers stay valid for every
  // later call.
  errorFactory =
      py::object(py::module_::import("korvane._errors").attr("from_native")).release().ptr();
  logger = py::module_::import("logging").attr("getLogger")("korvane").release().ptr();
  // Registered once, at import. Every frame the library moves from then on is passed to keepFrame,
  // which keeps it only inside a FrameLog.
  korvane::onEveryFrame(keepFrame);
  // Only korvane::Error is caught. Any other exception leaves this translator and goes on to
  // pybind11's next one.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const korvane::Error &error) {
      raise(error);
    }
  });

  // The names users type, from the API's tables, in code order.
  auto tuple = [](const std::vector<std::string_view> &names) {
    py::list out;
    // Built from the data pointer and the size, because a string_view need not end in a null byte.
    for (std::string_view name : names) out.append(py::str(name.data(), name.size()));
    return py::tuple(out);
  };
  py::dict names;
  names["bank"] = tuple(korvane::bankNames());
  names["lock_area"] = tuple(korvane::lockAreaNames());
  names["lock_mode"] = tuple(korvane::lockModeNames());
  names["band"] = tuple(korvane::bandNames());
  m.attr("names") = names;
  bindTds(m);
  m.def(
      "parse_band",
      [](const std::string &text) -> std::optional<int> {
        // An unknown name gives None instead of raising.
        if (auto band = korvane::parseBand(text)) return static_cast<int>(*band);
        return std::nullopt;
      },
      py::arg("text"), "The band code of a band name, short or as info() gives it; None else.");

  m.def(
      "result_text",
      [](long code) { return std::string(korvane::resultCodeText(byteArg("code", code))); },
      py::arg("code"), "The shared text of a result code (\"\" for a code without one).");
  m.def(
      "tag_error_text",
      [](long code) { return std::string(korvane::tagErrorText(byteArg("code", code))); },
      py::arg("code"), "The shared text of a tag error code (\"\" for a code without one).");
  m.def(
      "channel_count",
      [](long band) {
        return korvane::channelCount(static_cast<korvane::Band>(byteArg("band", band, 0, 3)));
      },
      py::arg("band"), "Channels of band 0 (user) to 3 (Korean).");
  // Module-level functions are not wrapped by logged(), so the port scan opens its own FrameLog.
  m.def(
      "ports",
      [](long baud) {
        const FrameLog log;
        return portList(baud);
      },
      py::arg("baud"), "COM1 to COM12 as tuples.");
  m.def(
      "band_name",
      [](long band) {
        return korvane::nameOf(static_cast<korvane::Band>(byteArg("band", band, 0, 3)));
      },
      py::arg("band"), "The shared name of band 0 (user) to 3 (Korean).");
  m.def(
      "is_irreversible",
      [](const std::string &verb, const std::string &mode) {
        return korvane::domain::isIrreversible(verb, mode);
      },
      py::arg("verb"), py::arg("mode") = "",
      "Whether the tool's verb (with this lock mode) changes a tag for good.");

  // close and the read-only properties are bound without logged(). Any frames they move are not
  // kept, since no FrameLog is alive during them.
  py::class_<PyReader>(m, "NativeReader")
      .def(py::init<const py::object &, long, long>(), py::arg("port"), py::arg("address"),
           py::arg("baud"))
      .def("close", &PyReader::close)
      .def_property_readonly("closed", &PyReader::closed)
      .def_property_readonly("port", &PyReader::port)
      .def_property_readonly("address", &PyReader::address)
      .def_property_readonly("baud", &PyReader::baud)
      .def("reopen", logged(&PyReader::reopen))
      .def("info", logged(&PyReader::info))
      .def("set_address", logged(&PyReader::setAddress))
      .def("set_frequency", logged(&PyReader::setFrequency))
      .def("set_scan_time", logged(&PyReader::setScanTime))
      .def("set_power", logged(&PyReader::setPower))
      .def("set_bit_rate", logged(&PyReader::setBitRate))
      .def("inventory", logged(&PyReader::inventory))
      .def("read", logged(&PyReader::read))
      .def("write", logged(&PyReader::write))
      .def("erase", logged(&PyReader::erase))
      .def("lock", logged(&PyReader::lock))
      .def("kill", logged(&PyReader::kill))
      .def("write_epc", logged(&PyReader::writeEpc))
      .def("protect", logged(&PyReader::protect))
      .def("protect_all", logged(&PyReader::protectAll))
      .def("unprotect", logged(&PyReader::unprotect))
      .def("is_protected", logged(&PyReader::isProtected))
      .def("set_eas", logged(&PyReader::setEas))
      .def("eas_alarm", logged(&PyReader::easAlarm))
      .def("lock_user_block", logged(&PyReader::lockUserBlock))
      .def("inventory_6b", logged(&PyReader::inventory6B))
      .def("inventory_6b_where", logged(&PyReader::inventory6BWhere))
      .def("read_6b", logged(&PyReader::read6B))
      .def("write_6b", logged(&PyReader::write6B))
      .def("is_locked_6b", logged(&PyReader::isLocked6B))
      .def("lock_6b", logged(&PyReader::lock6B))
      .def("set_wiegand", logged(&PyReader::setWiegand))
      .def("set_work_mode", logged(&PyReader::setWorkMode))
      .def("work_mode", logged(&PyReader::workMode))
      .def("read_active_data", logged(&PyReader::readActiveData))
      .def("read_active_reports", logged(&PyReader::readActiveReports))
      .def("write_epc_alone", logged(&PyReader::writeEpcAlone));
}
