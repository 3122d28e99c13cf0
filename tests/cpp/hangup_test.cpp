// SPDX-License-Identifier: MIT
// A Reader whose simulator process is killed under it: the call ends as a
// hang-up, the port is free again, and reopen() works once a simulator
// serves the port again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvane/korvane.hpp"

namespace korvane {
namespace {

// korvane-sim serving COM3 in `folder`, started and killed by the test.
class SimProcess {
 public:
  explicit SimProcess(const std::string &folder) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(KORVANE_SIM, KORVANE_SIM, "--dir", folder.c_str(), "--com", "3",
              static_cast<char *>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // It prints the export line once its ports are there.
    FILE *stream = ::fdopen(out[0], "r");
    char line[512];
    while (stream && std::fgets(line, sizeof line, stream))
      if (std::string(line).rfind("export KORVANE_PORT_DIR=", 0) == 0) {
        ready_ = true;
        break;
      }
    stream_ = stream;
  }
  ~SimProcess() {
    kill();
    if (stream_) std::fclose(stream_);
  }
  SimProcess(const SimProcess &) = delete;
  SimProcess &operator=(const SimProcess &) = delete;
  bool ready() const { return ready_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  FILE *stream_ = nullptr;
};

TEST(HangUp, KilledSimulatorEndsTheCallAsAHangUpAndReopenRecovers) {
  const std::string folder = ::testing::TempDir() + "korvane-hangup-" + std::to_string(::getpid());
  ::setenv("KORVANE_PORT_DIR", folder.c_str(), 1);
  auto sim = std::make_unique<SimProcess>(folder);
  ASSERT_TRUE(sim->ready());
  Reader reader = Reader::open(3);
  ASSERT_EQ(reader.info().readerType, 0x06);

  sim->kill();
  std::error_code ec;
  reader.info(ec);
  EXPECT_EQ(kindOf(ec), ErrorKind::HungUp) << ec.message();
  EXPECT_NE(osErrorOf(ec), 0);
  try {
    reader.inventory();
    ADD_FAILURE() << "answered";
  } catch (const Error &e) {
    EXPECT_EQ(e.kind(), ErrorKind::HungUp) << e.what();
  }
  // The dead line holds the port against no one.
  Reader::open(3, {}, ec);
  EXPECT_NE(resultOf(ec), result::kPortOpened) << ec.message();

  sim = std::make_unique<SimProcess>(folder);
  ASSERT_TRUE(sim->ready());
  reader.reopen();
  EXPECT_EQ(reader.info().readerType, 0x06);
  reader.close();
  sim.reset();
  ::unsetenv("KORVANE_PORT_DIR");
}

}  // namespace
}  // namespace korvane
