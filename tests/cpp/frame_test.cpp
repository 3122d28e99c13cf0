// SPDX-License-Identifier: MIT
// Reader::onFrame: the frames of a reader's own line, whole, passwords
// masked, until removed or closed.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "korvane/korvane.hpp"
#include "sim_reader.h"

namespace korvane::testing {
namespace {

// One handler call kept past the call: its direction, the raw bytes, the frame's text rendering
// and its time.
struct Seen {
  Direction direction;
  Bytes bytes;
  std::string text;
  std::chrono::system_clock::time_point time;
};

// Collects what a handler is given (copies: the views last only the call).
struct Recorder {
  // Each handler call takes this lock before appending to frames.
  std::mutex mutex;
  std::vector<Seen> frames;
  // The lambda captures this, so the Recorder must outlive every reader it is registered with; the
  // move test below declares it outside the reader's block for that reason.
  FrameViewHandler handler() {
    return [this](const FrameView &frame) {
      std::lock_guard lock(mutex);
      Bytes bytes;
      // FrameView bytes are std::byte; they are widened one by one into Bytes so the tests can
      // compare against Bytes literals.
      for (std::byte b : frame.bytes) bytes.push_back(static_cast<uint8_t>(b));
      frames.push_back({frame.direction, bytes, frame.text(), frame.time});
    };
  }
};

class FrameTest : public SimulatedReaders {};

TEST_F(FrameTest, RequestAndAnswerOfACallWithTheirTimes) {
  attach(2);
  Reader reader = Reader::open(2);
  std::vector<std::pair<Direction, Bytes>> plain;
  std::vector<std::chrono::system_clock::time_point> times;
  // This handler takes direction, span and time as separate parameters instead of a FrameView; the
  // span lasts only for the call, so its bytes are copied out.
  reader.onFrame([&](Direction direction, std::span<const std::byte> frame,
                     std::chrono::system_clock::time_point time) {
    Bytes bytes;
    for (std::byte b : frame) bytes.push_back(static_cast<uint8_t>(b));
    plain.emplace_back(direction, bytes);
    times.push_back(time);
  });
  const auto before = std::chrono::system_clock::now();
  reader.info();
  const auto after = std::chrono::system_clock::now();
  // One info() call gives exactly one request and one answer; the answer's third byte repeats the
  // request's third byte, 0x21.
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].first, Direction::Sent);
  EXPECT_EQ(plain[0].second, (Bytes{0x04, 0x00, 0x21, 0xD9, 0x6A}));
  EXPECT_EQ(plain[1].first, Direction::Received);
  EXPECT_EQ(plain[1].second.size(), 15u);
  EXPECT_EQ(plain[1].second[2], 0x21);
  for (auto time : times) {
    // Each time must fall between the clock readings taken around the call, with 1 ms allowed
    // either side.
    EXPECT_GE(time, before - std::chrono::milliseconds(1));
    EXPECT_LE(time, after + std::chrono::milliseconds(1));
  }
  EXPECT_LE(times[0], times[1]);
}

TEST_F(FrameTest, PasswordsAndTheirCrcAreWithheld) {
  auto field = attach(2);
  const Epc epc = Epc::fromHex("E2000001");
  sim::G2Tag tag = sim::G2Tag::make(epc.bytes());
  tag.setAccessPassword({0xA1, 0xB2, 0xC3, 0xD4});
  field->add(tag);
  Reader reader = Reader::open(2);
  Recorder recorder;
  reader.onFrame(recorder.handler());
  reader.read(epc, Bank::User, 0, 1, Password(0xA1B2C3D4u));
  ASSERT_EQ(recorder.frames.size(), 2u);
  const Seen &request = recorder.frames[0];
  // Len 0x10, Adr, 02, words 02, E2 00 00 01, bank, pointer, count, password, CRC.
  EXPECT_EQ(request.text, "10 00 02 02 E2 00 00 01 03 00 01 ** ** ** ** ** **");
  // The raw bytes carry zeros in the same six trailing positions the text shows as "**", so
  // neither form holds the password or its CRC.
  EXPECT_EQ(Bytes(request.bytes.end() - 6, request.bytes.end()), Bytes(6, 0));
  EXPECT_EQ(recorder.frames[1].text.find("**"), std::string::npos);  // the answer: user data
}

// Ports 2 and 3 each have a reader; COM3's info() calls before and after the round must add
// nothing to the recorder on COM2.
TEST_F(FrameTest, EveryFrameOfACrowdedRoundOnlyFromItsOwnPort) {
  auto crowded = attach(2);
  attach(3);
  for (auto &tag : sim::generatedG2Tags(200)) crowded->add(tag);
  Reader reader = Reader::open(2), other = Reader::open(3);
  Recorder recorder;
  reader.onFrame(recorder.handler());
  other.info();
  const Round round = reader.inventory();
  other.info();
  // One sent frame, then one received frame for each frame the round reports.
  ASSERT_EQ(recorder.frames.size(), 1u + static_cast<size_t>(round.frames));
  EXPECT_EQ(recorder.frames[0].direction, Direction::Sent);
  for (size_t i = 1; i < recorder.frames.size(); ++i) {
    EXPECT_EQ(recorder.frames[i].direction, Direction::Received);
    // Byte 3 is 0x03 in every received frame but the last, which has 0x01.
    EXPECT_EQ(recorder.frames[i].bytes[3], i + 1 < recorder.frames.size() ? 0x03 : 0x01);
  }
}

TEST_F(FrameTest, HandlerFollowsAMoveAndEndsWithRemovalOrClose) {
  attach(2);
  Recorder recorder;
  {
    Reader reader = Reader::open(2);
    reader.onFrame(recorder.handler());
    Reader moved = std::move(reader);
    moved.info();
    EXPECT_EQ(recorder.frames.size(), 2u);
    // Passing nullptr removes the handler; the next call records nothing.
    moved.onFrame(nullptr);
    moved.info();
    EXPECT_EQ(recorder.frames.size(), 2u);
    // Registered just before the reader closes at the end of the block; the reopened reader below
    // shows the handler did not survive the close.
    moved.onFrame(recorder.handler());
  }
  Reader again = Reader::open(2);  // the old handler went with the close
  again.info();
  EXPECT_EQ(recorder.frames.size(), 2u);
}

TEST_F(FrameTest, AThrowingHandlerDoesNotBreakTheCall) {
  attach(2);
  Reader reader = Reader::open(2);
  int calls = 0;
  // The handler throws on both frames; info() must still return its answer and the handler must
  // still be called for each frame.
  reader.onFrame([&](const FrameView &) {
    ++calls;
    throw std::runtime_error("handler");
  });
  EXPECT_EQ(reader.info().readerType, 0x06);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace korvane::testing
