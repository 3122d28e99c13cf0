// SPDX-License-Identifier: MIT
// Feeds arbitrary answer bytes to every command export over the replay line
// and checks what each makes of them: the request it sends (or refuses to
// frame), its result, and that it writes its out-parameters only as its
// rules allow.  Output buffers have exactly their documented sizes, on the
// heap, so that AddressSanitizer sees any access past them.
//
// Input: command selector, control byte (bit 0: give the first answer frame
// a right CRC; bits 1-7: largest piece a read returns, 0 for any), eight
// parameter bytes, then the bytes the reader sends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Korvane.h"
#include "serial_link_replay.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The single port every call uses. It is closed and reopened for each input.
constexpr int kPort = 1;
// Every output buffer starts filled with this byte, so any byte that differs after a call was
// written by the library.
constexpr uint8_t kFill = 0xA5;
// The preset for int out-parameters. Finding it afterwards means the call never wrote them.
constexpr int kUntouched = 0x5A5A5A5A;
// One selector byte, one control byte and eight parameter bytes. The reader's bytes start after
// these.
constexpr size_t kHeader = 10;

// The name of the command under test, set in the switch and printed by fail().
const char *gCommand = "";

// Aborts after printing so the fuzzer records the input as a crash.
[[noreturn]] void fail(const char *what, int line) {
  std::fprintf(stderr, "%s: check failed at line %d: %s\n", gCommand, line, what);
  std::abort();
}
// The do/while wrapper lets CHECK stand as a single statement after an unbraced if.
#define CHECK(condition)                          \
  do {                                            \
    if (!(condition)) fail(#condition, __LINE__); \
  } while (0)

// Exactly `size` bytes on the heap, preset.
class Buffer {
 public:
  // A size of 0 still allocates one byte to fill, but size() stays 0, so filledFrom checks
  // nothing.
  explicit Buffer(size_t size, uint8_t fill = kFill)
      : size_(size), bytes_(new uint8_t[size > 0 ? size : 1]) {
    std::memset(bytes_.get(), fill, size > 0 ? size : 1);
  }
  uint8_t *get() { return bytes_.get(); }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  size_t size() const { return size_; }
  // True when every byte from `from` to the end still holds kFill. A `from` at or past the end
  // gives true.
  bool filledFrom(size_t from) const {
    for (size_t i = from; i < size_; ++i)
      if (bytes_[i] != kFill) return false;
    return true;
  }
  bool untouched() const { return filledFrom(0); }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// What the reader sent, as the library must see it.
struct Answer {
  // Set only when the length byte is at least 4 and the stream holds that many bytes after it.
  bool complete = false;
  bool crcRight = false;
  Bytes frame;
  size_t n() const { return frame.size(); }
  uint8_t status() const { return frame[3]; }
  // Len, address, command, status and two CRC bytes are not data. For example, Len 5 gives n 6 and
  // no data.
  size_t dataLength() const { return n() > 6 ? n() - 6 : 0; }
  // Past the data this gives 0 rather than reading out of range, so short answers compare as
  // zeros.
  uint8_t data(size_t i) const { return i < dataLength() ? frame[4 + i] : 0; }
};

// Looks only at the first frame of the stream. Anything after it is left for answerFor.
Answer analyse(const Bytes &stream) {
  Answer answer;
  if (stream.empty() || stream[0] < 4 || stream.size() < size_t{stream[0]} + 1) return answer;
  answer.complete = true;
  answer.frame.assign(stream.begin(), stream.begin() + stream[0] + 1);
  // CheckCRC gets the frame's own length on a copy two bytes longer. A result of 0 counts as a
  // right CRC.
  Bytes copy = answer.frame;
  copy.resize(copy.size() + 2);
  answer.crcRight = CheckCRC(copy.data(), static_cast<int>(answer.n())) == 0;
  return answer;
}

// Complete frames with a right CRC for other commands are not the answer:
// the command's answer is the first frame that is not such a one.  The
// first frame that is the request byte for byte is the line's echo and
// skipped, unless nothing complete follows it and it is long enough to be
// an answer (one that repeats its request).
Answer answerFor(const Bytes &stream, uint8_t code, bool *skipped) {
  // The request the library just wrote, needed to recognise its echo on the line.
  size_t sentSize = 0;
  const uint8_t *sent = korvane::link::replay::lastWrite(&sentSize);
  const Bytes request(sent, sent + sentSize);
  size_t at = 0;
  *skipped = false;
  bool echoSkipped = false;
  Answer echo;
  for (;;) {
    const Answer answer = analyse(Bytes(stream.begin() + static_cast<long>(at), stream.end()));
    // The echo stands as the answer only if nothing complete follows it and it is at least 6 bytes
    // long.
    if (echoSkipped && !answer.complete && echo.n() >= 6) return echo;
    // An incomplete or bad-CRC frame ends the search: it is the answer, and the library must fail
    // on it.
    if (!answer.complete || !answer.crcRight) return answer;
    if (answer.frame[2] == code) {
      // A second frame with this command code, or the first one when it differs from the request,
      // is the answer.
      if (echoSkipped || answer.frame != request) return answer;
      echoSkipped = true;
      echo = answer;
    } else {
      *skipped = true;
    }
    at += answer.n();
  }
}

// When comAdr takes the answer's address: never, on status 0, or whenever the answer carries data
// (more than 6 bytes).
enum class WriteBack { No, OnSuccess, WithData };

// errorCode: the command writes its errorCode out-parameter. comparesCommand: it reports 0xEE when
// only frames for other commands came.
struct Rules {
  uint8_t code;
  size_t len;  // the request's Len by the command's formula
  WriteBack writeBack = WriteBack::No;
  bool errorCode = false;
  bool comparesCommand = false;
  // Data bytes a success answer must carry; a shorter one is broken (0x30).
  size_t needed = 0;
};

// Every out-parameter of every command, preset.
struct Outputs {
  unsigned char comAdr;
  int errorCode = kUntouched, count = kUntouched, total = kUntouched;
  // Each buffer has the size its command documents, so AddressSanitizer catches any write past it.
  Buffer info{9}, epcList{249}, data250{250}, byteOut{1}, id{8}, idList{2040}, modeData{1000},
      frame{256};
  Buffer readData;
  // Sized by the count parameter byte, which is how many bytes ReadCard_6B is asked to read.
  explicit Outputs(size_t readLen) : readData(readLen) {}
};

// Checks the request: Len + 1 bytes in all, starting with Len, the caller's address and the
// command code, with a CRC that checks.
void checkRequest(const Rules &rules, unsigned char address) {
  size_t size = 0;
  const uint8_t *sent = korvane::link::replay::lastWrite(&size);
  CHECK(size == rules.len + 1);
  CHECK(sent[0] == rules.len);
  CHECK(sent[1] == address);
  CHECK(sent[2] == rules.code);
  Bytes copy(sent, sent + size);
  copy.resize(size + 2);
  CHECK(CheckCRC(copy.data(), static_cast<int>(size)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
  using korvane::link::replay::load;
  using korvane::link::replay::writes;
  // An input shorter than its header is ignored.
  if (size < kHeader) return 0;
  const uint8_t selector = input[0], control = input[1];
  const uint8_t *p = input + 2;
  Bytes stream(input + kHeader, input + size);
  // With control bit 0 set and a complete first frame, GetCRC is given the frame without its last
  // two bytes. This makes the first frame's CRC come out right.
  if ((control & 1) && !stream.empty() && stream[0] >= 4 && stream.size() >= size_t{stream[0]} + 1)
    GetCRC(stream.data(), stream[0] - 1);
  // Bits 1-7 of the control byte cap how many bytes one read returns. 0 leaves reads uncapped.
  load(stream.data(), stream.size(), control >> 1);
  // Afresh for every input: no inventory answer goes on from the last one.
  CloseSpecComPort(kPort);
  OpenCom(kPort, 5);

  // maskFlag is 0, 1 or 2. Only 1 adds the two mask bytes to a request's Len.
  const uint8_t epcLen = p[0], maskFlag = p[1] % 3, maskAdr = p[2], maskLen = p[3], writeLen = p[4],
                count = p[5], extra = p[6], addressIn = p[7];
  const size_t mask = maskFlag == 1 ? 2 : 0;
  Buffer epc(epcLen, 0xE1), password(4, 0x12), writeData(writeLen, 0xDA), tagId(8, 0x1D),
      condition(8, 0xC0), modeIn(6, 0x01);
  Outputs out(count);
  out.comAdr = addressIn;
  // The first frame until the command is known; then the frame the command
  // takes as its answer.
  Answer answer = analyse(stream);
  bool skipped = false;

  Rules rules{};
  int result = 0;
  // The command's own outputs: what a status-0 answer must have written,
  // and that nothing else touched them.
  std::function<bool()> outputsOk = [] { return true; }, untouched = [] { return true; };

  unsigned char *a = &out.comAdr;
  int *e = &out.errorCode;
  // Selectors 0-29 each pick a command, 30 picks ReadActiveModeData, and 31 picks GetDataFromPort.
  switch (selector % 32) {
    case 0: {
      gCommand = "GetReaderInformation";
      rules = {0x21, 4, WriteBack::OnSuccess, false, true, 9};
      uint8_t *i = out.info.get();
      // The seven pointers split one 9-byte buffer at offsets 0, 2, 3, 5, 6, 7 and 8. Together
      // they must equal the answer's nine data bytes.
      result = GetReaderInformation(a, i, i + 2, i + 3, i + 5, i + 6, i + 7, i + 8, kPort);
      untouched = [&] { return out.info.untouched(); };
      outputsOk = [&] {
        for (size_t k = 0; k < 9; ++k)
          if (out.info[k] != answer.data(k)) return false;
        return true;
      };
      break;
    }
    case 1:
      gCommand = "Writedfre";
      rules = {0x22, 6, WriteBack::OnSuccess};
      result = Writedfre(a, password.get(), password.get() + 1, kPort);
      break;
    case 2:
      gCommand = "WriteComAdr";
      rules = {0x24, 5, WriteBack::OnSuccess};
      result = WriteComAdr(a, password.get(), kPort);
      break;
    case 3:
      gCommand = "WriteScanTime";
      rules = {0x25, 5, WriteBack::OnSuccess};
      result = WriteScanTime(a, password.get(), kPort);
      break;
    case 4: {
      gCommand = "Writebaud";
      rules = {0x28, 5};
      unsigned char code = extra % 10;
      result = Writebaud(a, &code, kPort);
      // The check below depends on the answer, so it is found here rather than after the switch.
      answer = answerFor(stream, rules.code, &skipped);
      // Code 3 has no rate: refused once a right answer has come.
      if (code == 3 && answer.complete && answer.crcRight) {
        CHECK(result == 0x30);
        return 0;
      }
      break;
    }
    case 5:
      gCommand = "SetPowerDbm";
      rules = {0x2F, 5, WriteBack::OnSuccess};
      result = SetPowerDbm(a, extra, kPort);
      break;
    case 6:
      gCommand = "Inventory_G2";
      rules = {0x01, 4, WriteBack::WithData};
      result = Inventory_G2(a, out.epcList.get(), &out.total, &out.count, kPort);
      untouched = [&] {
        return out.epcList.untouched() && out.total == kUntouched && out.count == kUntouched;
      };
      break;
    case 7:
      gCommand = "ReadCard_G2";
      // Len is epcLen + 12 + mask. For example, a 12-byte EPC with maskFlag 1 gives 26. A success
      // must carry 2 × count data bytes.
      rules = {0x02, epcLen + 12 + mask, WriteBack::OnSuccess, true, false, size_t{2} * count};
      result = ReadCard_G2(a, epc.get(), extra, maskAdr, count, password.get(), maskAdr, maskLen,
                           maskFlag, out.data250.get(), epcLen, e, kPort);
      untouched = [&] { return out.data250.untouched(); };
      outputsOk = [&] {
        for (size_t k = 0; k < answer.dataLength(); ++k)
          if (out.data250[k] != answer.data(k)) return false;
        return out.data250.filledFrom(answer.dataLength());
      };
      break;
    case 8:
    case 9: {
      const bool block = selector % 32 == 9;
      gCommand = block ? "WriteBlock_G2" : "WriteCard_G2";
      // Both writes share one signature and Len formula. A 200-byte EPC and 100 data bytes give
      // Len 312, which must be refused unsent.
      rules = {static_cast<uint8_t>(block ? 0x10 : 0x03), size_t{epcLen} + writeLen + 12 + mask,
               WriteBack::OnSuccess, true};
      result = (block ? WriteBlock_G2 : WriteCard_G2)(a, epc.get(), extra, maskAdr, writeLen,
                                                      writeData.get(), password.get(), maskAdr,
                                                      maskLen, maskFlag, 0, epcLen, e, kPort);
      break;
    }
    case 10:
      gCommand = "WriteEPC_G2";
      rules = {0x04, size_t{epcLen} + 9, WriteBack::No, true};
      result = WriteEPC_G2(a, password.get(), epc.get(), epcLen, e, kPort);
      break;
    case 11:
      gCommand = "DestroyCard_G2";
      rules = {0x05, epcLen + 9 + mask, WriteBack::No, true};
      result = DestroyCard_G2(a, epc.get(), password.get(), maskAdr, maskLen, maskFlag, epcLen, e,
                              kPort);
      break;
    case 12:
      gCommand = "SetCardProtect_G2";
      rules = {0x06, epcLen + 11 + mask, WriteBack::No, true};
      result = SetCardProtect_G2(a, epc.get(), extra, count, password.get(), maskAdr, maskLen,
                                 maskFlag, epcLen, e, kPort);
      break;
    case 13:
      gCommand = "EraseCard_G2";
      rules = {0x07, epcLen + 12 + mask, WriteBack::No, true};
      result = EraseCard_G2(a, epc.get(), extra, maskAdr, count, password.get(), maskAdr, maskLen,
                            maskFlag, epcLen, e, kPort);
      break;
    case 14:
      gCommand = "SetReadProtect_G2";
      rules = {0x08, epcLen + 9 + mask, WriteBack::No, true};
      result = SetReadProtect_G2(a, epc.get(), password.get(), maskAdr, maskLen, maskFlag, epcLen,
                                 e, kPort);
      break;
    case 15:
      gCommand = "SetMultiReadProtect_G2";
      rules = {0x09, 8, WriteBack::No, true};
      result = SetMultiReadProtect_G2(a, password.get(), e, kPort);
      break;
    case 16:
      gCommand = "RemoveReadProtect_G2";
      rules = {0x0A, 8, WriteBack::No, true};
      result = RemoveReadProtect_G2(a, password.get(), e, kPort);
      break;
    case 17:
      gCommand = "CheckReadProtected_G2";
      rules = {0x0B, 4, WriteBack::No, true, false, 1};
      result = CheckReadProtected_G2(a, out.byteOut.get(), e, kPort);
      untouched = [&] { return out.byteOut.untouched(); };
      outputsOk = [&] { return out.byteOut[0] == answer.data(0); };
      break;
    case 18:
      gCommand = "SetEASAlarm_G2";
      rules = {0x0C, epcLen + 10 + mask, WriteBack::OnSuccess, true};
      result = SetEASAlarm_G2(a, epc.get(), password.get(), maskAdr, maskLen, maskFlag, extra,
                              epcLen, e, kPort);
      break;
    case 19:
      gCommand = "CheckEASAlarm_G2";
      rules = {0x0D, 4, WriteBack::OnSuccess, true};
      result = CheckEASAlarm_G2(a, e, kPort);
      break;
    case 20:
      gCommand = "LockUserBlock_G2";
      rules = {0x0E, epcLen + 10 + mask, WriteBack::No, true};
      result = LockUserBlock_G2(a, epc.get(), password.get(), maskAdr, maskLen, maskFlag, extra,
                                epcLen, e, kPort);
      break;
    case 21:
      gCommand = "Inventory_6B";
      rules = {0x50, 4};
      result = Inventory_6B(a, out.id.get(), kPort);
      untouched = [&] { return out.id.untouched(); };
      break;
    case 22:
      gCommand = "inventory2_6B";
      rules = {0x51, 0x0F};
      result = inventory2_6B(a, extra, maskAdr, maskLen, condition.get(), out.idList.get(),
                             &out.count, kPort);
      untouched = [&] { return out.idList.untouched() && out.count == kUntouched; };
      break;
    case 23:
      gCommand = "ReadCard_6B";
      rules = {0x52, 0x0E, WriteBack::No, true, false, count};
      result = ReadCard_6B(a, tagId.get(), extra, count, out.readData.get(), e, kPort);
      untouched = [&] { return out.readData.untouched(); };
      outputsOk = [&] {
        // With count 0 the buffer has size 0, so untouched() is true and nothing can be compared.
        if (count == 0) return out.readData.untouched();
        for (size_t k = 0; k < count; ++k)
          if (out.readData[k] != answer.data(k)) return false;
        return true;
      };
      break;
    case 24:
      gCommand = "WriteCard_6B";
      rules = {0x53, size_t{writeLen} + 19, WriteBack::No, true};
      result = WriteCard_6B(a, tagId.get(), extra, writeData.get(), writeLen, out.byteOut.get(), e,
                            kPort);
      untouched = [&] { return out.byteOut.untouched(); };
      outputsOk = [&] { return out.byteOut[0] == writeLen; };
      // When a request of at least 8 bytes was sent, the six bytes just before its two CRC bytes
      // must all be 0.
      if (writes() > 0) {
        size_t sentSize = 0;
        const uint8_t *sent = korvane::link::replay::lastWrite(&sentSize);
        for (size_t k = 0; k < 6 && sentSize >= 8; ++k) CHECK(sent[sentSize - 3 - k] == 0);
      }
      break;
    case 25:
      gCommand = "CheckLock_6B";
      rules = {0x54, 0x0D, WriteBack::No, true, false, 1};
      result = CheckLock_6B(a, tagId.get(), extra, out.byteOut.get(), e, kPort);
      untouched = [&] { return out.byteOut.untouched(); };
      outputsOk = [&] { return out.byteOut[0] == answer.data(0); };
      break;
    case 26:
      gCommand = "LockByte_6B";
      rules = {0x55, 0x0D, WriteBack::No, true};
      result = LockByte_6B(a, tagId.get(), extra, e, kPort);
      break;
    case 27:
      gCommand = "SetWGParameter";
      rules = {0x34, 8, WriteBack::OnSuccess};
      result = SetWGParameter(a, extra, count, maskAdr, maskLen, kPort);
      break;
    case 28:
      gCommand = "SetWorkMode";
      rules = {0x35, 0x0A, WriteBack::OnSuccess};
      result = SetWorkMode(a, modeIn.get(), kPort);
      break;
    case 29:
      gCommand = "GetWorkModeParameter";
      rules = {0x36, 4, WriteBack::OnSuccess, false, true, 9};
      result = GetWorkModeParameter(a, out.data250.get(), kPort);
      untouched = [&] { return out.data250.untouched(); };
      outputsOk = [&] {
        for (size_t k = 0; k < answer.dataLength(); ++k)
          if (out.data250[k] != answer.data(k)) return false;
        return out.data250.filledFrom(answer.dataLength());
      };
      break;
    case 30: {
      gCommand = "ReadActiveModeData";
      int length = kUntouched;
      result = ReadActiveModeData(out.modeData.get(), &length, kPort);
      // No request is sent. Up to 1000 bytes of the line are copied: 1200 stream bytes give length
      // 1000, and an empty line gives 0x0E.
      const size_t expected = stream.size() < 1000 ? stream.size() : 1000;
      CHECK(writes() == 0);
      CHECK(result == (expected > 0 ? 0 : 0x0E));
      CHECK(length == static_cast<int>(expected));
      CHECK(expected == 0 || std::memcmp(out.modeData.get(), stream.data(), expected) == 0);
      CHECK(out.modeData.filledFrom(expected));
      return 0;
    }
    default: {
      gCommand = "GetDataFromPort";
      int length = kUntouched;
      result = GetDataFromPort(out.frame.get(), &length, kPort);
      // The length must fit the 256-byte buffer. The result is 0 only if the first frame is
      // complete.
      CHECK(length >= 0 && length <= 256);
      CHECK(result == (answer.complete ? 0 : 0x30));
      return 0;
    }
  }

  // The request: framed by its formula, or refused unsent when too long.
  if (rules.len > 255) {
    CHECK(result == 0xFF);
    CHECK(writes() == 0);
    CHECK(out.comAdr == addressIn);
    CHECK(out.errorCode == kUntouched);
    CHECK(untouched());
    return 0;
  }
  CHECK(writes() >= 1);
  checkRequest(rules, addressIn);
  // Reports that came instead of an answer send the request again; what
  // the line held then is past this model, so only the framing is checked.
  if (writes() > 1) return 0;
  answer = answerFor(stream, rules.code, &skipped);

  // Library failures touch nothing.  Only frames for other commands: 0xEE
  // from the two commands that say so, else no answer.
  int failure = 0;
  // No complete answer gives 0xEE, but only if a frame for another command was skipped and the
  // command compares codes; otherwise it gives 0x30. A bad CRC gives 0x31.
  if (!answer.complete)
    failure = skipped && rules.comparesCommand ? 0xEE : 0x30;
  else if (!answer.crcRight)
    failure = 0x31;
  if (failure) {
    CHECK(result == failure);
    CHECK(out.comAdr == addressIn);
    CHECK(out.errorCode == kUntouched);
    CHECK(untouched());
    return 0;
  }

  // A success answer short of what its command takes is no data.
  const uint8_t status = answer.status();
  // An Inventory_6B answer must have Len 0x0D, which gives 8 data bytes, one ID.
  const bool noId = selector % 32 == 21 && answer.frame[0] != 0x0D;
  if (status == 0 && (answer.dataLength() < rules.needed || noId)) {
    CHECK(result == 0x30);
    CHECK(out.comAdr == addressIn);
    CHECK(out.errorCode == kUntouched);
    CHECK(untouched());
    return 0;
  }
  CHECK(result == status);
  // A status that is not 0 still writes the address for WithData commands that got data.
  const bool addressWritten = (rules.writeBack == WriteBack::OnSuccess && status == 0) ||
                              (rules.writeBack == WriteBack::WithData && answer.n() > 6);
  CHECK(out.comAdr == (addressWritten ? answer.frame[1] : addressIn));
  if (rules.errorCode) {
    // The errorCode out-parameter is -1 on success and the first data byte on 0xFC. Any other
    // status leaves it untouched.
    const int expected = status == 0 ? -1 : status == 0xFC ? answer.data(0) : kUntouched;
    CHECK(out.errorCode == expected);
  } else {
    CHECK(out.errorCode == kUntouched);
  }

  // Outputs taken whatever the status.
  switch (selector % 32) {
    case 6:
      if (answer.n() <= 6) {
        CHECK(out.count == 0);
        CHECK(out.total == kUntouched);
        CHECK(out.epcList.untouched());
      } else {
        // Whole records only, no more than announced.
        const uint8_t *records = answer.frame.data() + 5;
        const size_t carried = answer.n() - 7;
        size_t taken = 0;
        int tags = 0;
        // Each record is a length byte and that many bytes. Taking stops at the announced count,
        // at the end, or at a record that would overrun. For example, announced 2, carried 5,
        // records {2,x,y,3,z} give 1 tag and 3 bytes.
        while (tags < answer.frame[4] && taken < carried && taken + 1 + records[taken] <= carried) {
          taken += 1 + size_t{records[taken]};
          ++tags;
        }
        CHECK(out.count == tags);
        CHECK(out.total == static_cast<int>(taken));
        CHECK(std::memcmp(out.epcList.get(), records, taken) == 0);
        CHECK(out.epcList.filledFrom(taken));
      }
      return 0;
    case 21:
      if (answer.frame[0] == 0x0D)
        CHECK(std::memcmp(out.id.get(), answer.frame.data() + 4, 8) == 0);
      else
        CHECK(out.id.untouched());
      return 0;
    case 22:
      if (answer.frame[0] <= 5) {
        CHECK(untouched());
      } else {
        // These are whole 8-byte IDs after the first data byte. For example, 20 data bytes hold 2.
        // The count is the smaller of that and the announced frame[4].
        const size_t carried = (answer.dataLength() - 1) / 8;
        const size_t ids = answer.frame[4] < carried ? answer.frame[4] : carried;
        CHECK(out.count == static_cast<int>(ids));
        for (size_t k = 0; k < 8 * ids; ++k) CHECK(out.idList[k] == answer.data(1 + k));
        CHECK(out.idList.filledFrom(8 * ids));
      }
      return 0;
    default:
      break;
  }
  // For the remaining commands, outputs must match on status 0 and stay untouched on any other
  // status.
  if (status == 0)
    CHECK(outputsOk());
  else
    CHECK(untouched());
  return 0;
}
