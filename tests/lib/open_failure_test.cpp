// SPDX-License-Identifier: MIT
// Why an open failed, on real devices: absent, busy, not a terminal,
// permission denied.  The results stay 0x37 (OpenCom) and 0x30
// (OpenComPort); errno and the port's entry tell the cause.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "port_table_internal.h"
#include "sim_fixture.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

class OpenFailureTest : public SimulatorTest {
 protected:
  // OpenComPort's result, errno and the kept cause.
  struct Outcome {
    int result;
    int error;
    OpenFailure failure;
  };
  static Outcome openPort(int com) {
    unsigned char address = 0;
    int index = 0;
    errno = 0;
    const int result = OpenComPort(com, &address, 5, &index);
    const int error = errno;
    return {result, error, portEntry(com)->openFailure};
  }
};

TEST_F(OpenFailureTest, AbsentBusyAndNotATerminalAreToldApart) {
  auto &held = simulator.attach(2, std::make_shared<sim::Reader>());
  std::ofstream(simulator.folder() + "/COM4") << "not a line";
  // Another program using the library holds COM2: its lock is taken.
  const std::string path = simulator.folder() + "/COM2";
  const int holder = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  const struct {
    int com;
    int error;
    OpenFailure failure;
  } cases[] = {{3, ENOENT, OpenFailure::kAbsent},
               {2, EBUSY, OpenFailure::kBusy},
               {4, ENOTTY, OpenFailure::kNotATerminal}};
  for (const auto &c : cases) {
    const Outcome open = openPort(c.com);
    EXPECT_EQ(open.result, 0x30) << "COM" << c.com;
    EXPECT_EQ(open.error, c.error) << "COM" << c.com;
    EXPECT_EQ(open.failure, c.failure) << "COM" << c.com;
    errno = 0;
    EXPECT_EQ(OpenCom(c.com, 5), 0x37) << "COM" << c.com;
    EXPECT_EQ(errno, c.error) << "COM" << c.com;
  }
  EXPECT_TRUE(held.receivedFrames().empty()) << "a held port was written to";

  ::close(holder);
  const Outcome open = openPort(2);
  EXPECT_EQ(open.result, 0);
  EXPECT_EQ(open.failure, OpenFailure::kNone);
  // Busy in this program too: the port already has a line.
  errno = 0;
  EXPECT_EQ(OpenCom(2, 5), 0x37);
  EXPECT_EQ(errno, EBUSY);
}

TEST_F(OpenFailureTest, SilentReaderIsNoReader) {
  simulator.attachSilent(5);
  const Outcome open = openPort(5);
  EXPECT_EQ(open.result, 0x30);
  EXPECT_EQ(open.error, ETIMEDOUT);
  EXPECT_EQ(open.failure, OpenFailure::kNoReader);
}

// Root opens any file, so a privileged run checks as the unprivileged user
// "nobody" in a child process.
TEST_F(OpenFailureTest, DeviceWithoutPermissionIsDenied) {
  const fs::path folder =
      fs::temp_directory_path() / ("korvane-denied-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path device = folder / "COM6";
  std::ofstream(device) << "";
  fs::permissions(
      device, geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
  setenv("KORVANE_PORT_DIR", folder.c_str(), 1);

  // Exit status: 0 denied as expected, 1 another outcome, 2 cannot drop root.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    errno = 0;
    const int result = OpenCom(6, 5);
    const bool denied =
        result == 0x37 && errno == EACCES && portEntry(6)->openFailure == OpenFailure::kDenied;
    _exit(denied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  fs::remove_all(folder);
  simulator.exportPortDir();
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "running as root without the right to drop it";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the open was not refused for permission";
}

}  // namespace
}  // namespace korvane::testing
