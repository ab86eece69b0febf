// The user's settings store on POSIX: the INI file at the XDG place, and what may stand there instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/settings.h"
#include "testing/temp_dir.h"

namespace cimport::config {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

namespace fs = std::filesystem;

// The file dialogs start in the user's documents folder unless told otherwise.
TEST(SettingsTest, TheStartFoldersHaveNoDefault) {
  const Settings settings(nullptr);
  EXPECT_EQ(settings.sourceStartFolder(), "");
  EXPECT_EQ(settings.targetStartFolder(), "");
}

// A settings folder of its own for each test: XDG_CONFIG_HOME (the user's folder) and XDG_CONFIG_DIRS (the
// system-wide folders) point into a fresh temporary folder.
class UserStoreTest : public ::testing::Test {
 protected:
  UserStoreTest()
      : config_home_("XDG_CONFIG_HOME", tmp_.File("config")),
        config_dirs_("XDG_CONFIG_DIRS", tmp_.File("xdg")) {
    fs::create_directories(tmp_.File("config/complaint-import"));
    fs::create_directories(tmp_.File("xdg/complaint-import"));
  }

  // Where the settings file is expected.
  std::string SettingsPath() const { return tmp_.File("config/complaint-import/complaint-import.conf"); }

  TempDir tmp_;

 private:
  ScopedEnv config_home_;
  ScopedEnv config_dirs_;
};

// Every entry under `root` (links not followed) with its type, size and modification time, to show that
// nothing there was created, replaced or written.
using Snapshot = std::map<std::string, std::tuple<int, std::uintmax_t, fs::file_time_type>>;
Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    const bool regular = fs::is_regular_file(status);
    snapshot[entry.path().string()] = {static_cast<int>(status.type()), regular ? entry.file_size() : 0,
                                       regular ? entry.last_write_time() : fs::file_time_type()};
  }
  return snapshot;
}

// OpenUserStore(skipped), failing the test instead of hanging when the open blocks: after a while the other
// end of a FIFO at `path` is opened, which lets a blocked read finish. Not a check of speed.
std::unique_ptr<SettingsStore> OpenGuarded(const std::string& path, Status* skipped) {
  auto future = std::async(std::launch::async, [skipped] { return Settings::OpenUserStore(skipped); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "OpenUserStore blocked on " << path;
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fprintf(stderr, "OpenUserStore still blocked on %s: giving up\n", path.c_str());
      std::_Exit(1);
    }
  }
  return future.get();
}

void MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
  ::close(fd);  // the socket file stays
}

// A settings file of exactly `size` bytes that sets the password to `password`; the rest is a comment.
std::string SettingsOfSize(const std::string& password, std::size_t size) {
  std::string text = "[General]\ndatabasePassword=" + password + "\n;";
  text += std::string(size - text.size() - 1, 'x') + "\n";
  return text;
}

TEST_F(UserStoreTest, PathFollowsXdgConfigHome) { EXPECT_EQ(Settings::UserStorePath(), SettingsPath()); }

TEST_F(UserStoreTest, SkipsAnythingButARegularFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const TempDir& tmp)> make;
    std::string reason;  // part of the reason given
  };
  const auto big = static_cast<std::size_t>(Settings::kMaxFileSize) + 1;
  const std::vector<Case> cases = {
      {"folder", [](const std::string& p, const TempDir&) { fs::create_directory(p); },
       "is not a regular file (a folder)"},
      {"FIFO", [](const std::string& p, const TempDir&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is not a regular file (a FIFO)"},
      {"socket", [](const std::string& p, const TempDir&) { MakeSocket(p); },
       "is not a regular file (a socket)"},
      // /dev/null rather than /dev/zero: the same kind of file, but a faulty read of it ends.
      {"link to a device", [](const std::string& p, const TempDir&) { fs::create_symlink("/dev/null", p); },
       "is not a regular file (a symbolic link to a character device)"},
      {"link to a folder", [](const std::string& p, const TempDir& t) { fs::create_symlink(t.path(), p); },
       "is not a regular file (a symbolic link to a folder)"},
      {"link to a FIFO",
       [](const std::string& p, const TempDir& t) {
         ASSERT_EQ(::mkfifo(t.File("fifo").c_str(), 0600), 0);
         fs::create_symlink(t.File("fifo"), p);
       },
       "is not a regular file (a symbolic link to a FIFO)"},
      {"dangling link", [](const std::string& p, const TempDir& t) { fs::create_symlink(t.File("gone"), p); },
       "is a symbolic link to nothing"},
      {"link loop",
       [](const std::string& p, const TempDir& t) {
         fs::create_symlink(p, t.File("loop"));
         fs::create_symlink(t.File("loop"), p);
       },
       "cannot be examined"},
      {"over-large file",
       [big](const std::string& p, const TempDir&) { WriteFile(p, SettingsOfSize("big", big)); },
       "is larger than 1 MiB"},
      {"link to an over-large file",
       [big](const std::string& p, const TempDir& t) {
         WriteFile(t.File("big.conf"), SettingsOfSize("big", big));
         fs::create_symlink(t.File("big.conf"), p);
       },
       "is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    ScopedEnv config_home("XDG_CONFIG_HOME", tmp.File("config"));
    fs::create_directories(tmp.File("config/complaint-import"));
    const std::string path = tmp.File("config/complaint-import/complaint-import.conf");
    c.make(path, tmp);
    const Snapshot before = TakeSnapshot(tmp.path());

    Status skipped;
    std::unique_ptr<SettingsStore> store = OpenGuarded(path, &skipped);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(skipped.code(), Status::Code::kIOError);
    EXPECT_NE(skipped.message().find(path), std::string::npos) << skipped.message();
    EXPECT_NE(skipped.message().find(c.reason), std::string::npos) << skipped.message();
    if (store != nullptr) continue;
    EXPECT_EQ(Settings::OpenUserStore(), nullptr);  // the form the program calls

    Settings settings(store.get());
    EXPECT_EQ(settings.databasePassword(), "zurdel4");
    EXPECT_EQ(settings.ConnectString(), ";PWD=zurdel4");
    EXPECT_EQ(settings.sourceStartFolder(), "");
    settings.setSourceStartFolder("/data/source/");
    settings.setTargetStartFolder("/data/target/");
    EXPECT_EQ(settings.sourceStartFolder(), "");
    const Status synced = settings.Sync();
    EXPECT_FALSE(synced.ok());
    EXPECT_EQ(synced.message(), skipped.message());

    EXPECT_EQ(TakeSnapshot(tmp.path()), before);
  }
}

TEST_F(UserStoreTest, SkipsAFileItCannotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  WriteFile(SettingsPath(), "[General]\ndatabasePassword=locked\n");
  fs::permissions(SettingsPath(), fs::perms::none);
  const Snapshot before = TakeSnapshot(tmp_.path());
  Status skipped;
  EXPECT_EQ(Settings::OpenUserStore(&skipped), nullptr);
  EXPECT_NE(skipped.message().find("cannot be opened"), std::string::npos) << skipped.message();
  Settings settings(nullptr);
  settings.setTargetStartFolder("/data/target/");
  EXPECT_FALSE(settings.Sync().ok());
  EXPECT_EQ(TakeSnapshot(tmp_.path()), before);
  fs::permissions(SettingsPath(), fs::perms::owner_all);  // so that the folder can be removed
}

TEST_F(UserStoreTest, ReadsAndWritesARegularFileUpToTheLimit) {
  const std::vector<std::string> contents = {
      "[General]\ndatabasePassword=from-file\n",
      SettingsOfSize("from-file", static_cast<std::size_t>(Settings::kMaxFileSize))};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    WriteFile(SettingsPath(), content);
    {
      Status skipped = Status::IOError("not set");
      auto store = OpenGuarded(SettingsPath(), &skipped);
      ASSERT_NE(store, nullptr) << skipped.message();
      EXPECT_TRUE(skipped.ok()) << skipped.message();
      Settings settings(store.get());
      EXPECT_EQ(settings.databasePassword(), "from-file");
      settings.setTargetStartFolder("/data/target/");
      ASSERT_TRUE(settings.Sync().ok());
    }
    const std::string written = testing::ReadFile(SettingsPath());
    EXPECT_NE(written.find("targetStartFolder=/data/target/"), std::string::npos) << written.substr(0, 200);
    EXPECT_NE(written.find("databasePassword=from-file"), std::string::npos) << written.substr(0, 200);
  }
}

TEST_F(UserStoreTest, CreatesTheFileWhenThereIsNone) {
  fs::remove_all(tmp_.File("config"));
  {
    auto store = Settings::OpenUserStore();
    ASSERT_NE(store, nullptr);
    Settings settings(store.get());
    EXPECT_EQ(settings.databasePassword(), "zurdel4");
    settings.setSourceStartFolder("/data/source/");
    ASSERT_TRUE(settings.Sync().ok());
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(SettingsPath())));
  EXPECT_NE(testing::ReadFile(SettingsPath()).find("sourceStartFolder=/data/source/"), std::string::npos);
}

// A dotfile manager keeps the real file elsewhere and links it in: it is read, and a write goes to the real
// file and keeps the link.
TEST_F(UserStoreTest, FollowsALinkToARegularFile) {
  fs::create_directories(tmp_.File("dotfiles"));
  const std::string real = tmp_.File("dotfiles/complaint-import.conf");
  WriteFile(real, "[General]\ndatabasePassword=linked\n");
  fs::create_symlink(real, SettingsPath());
  {
    auto store = OpenGuarded(SettingsPath(), nullptr);
    ASSERT_NE(store, nullptr);
    Settings settings(store.get());
    EXPECT_EQ(settings.databasePassword(), "linked");
    settings.setSourceStartFolder("/data/source/");
    ASSERT_TRUE(settings.Sync().ok());
  }
  ASSERT_TRUE(fs::is_symlink(SettingsPath()));
  EXPECT_EQ(fs::read_symlink(SettingsPath()), real);
  const std::string written = testing::ReadFile(real);
  EXPECT_NE(written.find("databasePassword=linked"), std::string::npos) << written;
  EXPECT_NE(written.find("sourceStartFolder=/data/source/"), std::string::npos) << written;
}

// Qt's native store also reads organisation-wide and system-wide files; a value there must not stand in for
// one the user's file lacks.
TEST_F(UserStoreTest, ReadsNoFallbackFiles) {
  const std::string line = "[General]\ndatabasePassword=fallback\nsourceStartFolder=/fallback/\n";
  WriteFile(tmp_.File("config/complaint-import.conf"), line);
  WriteFile(tmp_.File("xdg/complaint-import.conf"), line);
  WriteFile(tmp_.File("xdg/complaint-import/complaint-import.conf"), line);
  for (bool user_file : {false, true}) {
    SCOPED_TRACE(user_file ? "user file without the keys" : "no user file");
    if (user_file) WriteFile(SettingsPath(), "[General]\ntargetStartFolder=/mine/\n");
    auto store = Settings::OpenUserStore();
    ASSERT_NE(store, nullptr);
    Settings settings(store.get());
    EXPECT_EQ(settings.databasePassword(), "zurdel4");
    EXPECT_EQ(settings.sourceStartFolder(), "");
    EXPECT_EQ(settings.targetStartFolder(), user_file ? "/mine/" : "");
  }
}

TEST_F(UserStoreTest, SyncWithoutAStoreNamesTheFile) {
  Settings settings(nullptr);
  const Status synced = settings.Sync();
  ASSERT_FALSE(synced.ok());
  EXPECT_NE(synced.message().find(SettingsPath()), std::string::npos) << synced.message();
}

}  // namespace
}  // namespace cimport::config
