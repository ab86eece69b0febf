// complain.INI where only POSIX can put them: a FIFO, and a link to a device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "config/ini_reader.h"
#include "testing/temp_dir.h"

namespace cimport::config {
namespace {

// A FIFO or device at complain.INI is skipped, and never blocks the start (a FIFO with no writer would, if it
// were opened for reading in the usual way).
TEST(ReadINITest, AFifoOrADeviceIsSkippedWithoutBlocking) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const std::string& ini)> make;
  };
  const std::vector<Case> cases = {
      {"FIFO", [](const std::string& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0); }},
      {"link to an endless device", [](const std::string& ini) { fs::create_symlink("/dev/zero", ini); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    const std::string program = tmp.File("apps/tool12");
    fs::create_directories(program);
    c.make(program + "/complain.INI");
    auto read = std::async(std::launch::async, [&] { return ReadINI(*DefaultFileSystem(), program); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "ReadINI blocked";
      // A reader stuck on the FIFO gets its end of file, so the suite goes on.
      int fd = ::open((program + "/complain.INI").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(read.get(), IniSettings());
  }
}

}  // namespace
}  // namespace cimport::config
