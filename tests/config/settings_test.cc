#include "config/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSettings>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace cimport::config {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::unique_ptr<QSettings> IniStore(const std::string& path) {
  return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
}

TEST(SettingsTest, DefaultsWhenStoreIsEmpty) {
  TempDir tmp;
  auto store = IniStore(tmp.File("settings.conf"));
  Settings settings(store.get());
  EXPECT_EQ(settings.databasePassword(), "zurdel4");
  EXPECT_EQ(settings.ConnectString(), ";PWD=zurdel4");
  EXPECT_EQ(settings.sourceStartFolder(), "");
  EXPECT_EQ(settings.targetStartFolder(), "");
}

TEST(SettingsTest, PasswordFromTheFile) {
  struct Case {
    std::string line;
    std::string password;
  };
  for (const Case& c : std::vector<Case>{{"databasePassword=secret", "secret"},
                                         {"databasePassword=\"a,b;c\"", "a,b;c"},
                                         {"databasePassword=a,b", "a,b"},
                                         {"databasePassword=\"\"", ""}}) {
    TempDir tmp;
    WriteFile(tmp.File("settings.conf"), "[General]\n" + c.line + "\n");
    auto store = IniStore(tmp.File("settings.conf"));
    Settings settings(store.get());
    EXPECT_EQ(settings.databasePassword(), c.password) << c.line;
    EXPECT_EQ(settings.ConnectString(), ";PWD=" + c.password) << c.line;
  }
}

TEST(SettingsTest, RemembersStartFoldersWithoutWritingThePassword) {
  TempDir tmp;
  const std::string path = tmp.File("settings.conf");
  {
    auto store = IniStore(path);
    Settings settings(store.get());
    settings.setSourceStartFolder("/home/admin/source data/");
    settings.setTargetStartFolder("c:\\vesko\\data\\");
    ASSERT_TRUE(settings.Sync().ok());
  }
  EXPECT_EQ(testing::ReadFile(path).find("zurdel4"), std::string::npos);

  auto store = IniStore(path);
  Settings settings(store.get());
  EXPECT_EQ(settings.sourceStartFolder(), "/home/admin/source data/");
  EXPECT_EQ(settings.targetStartFolder(), "c:\\vesko\\data\\");
  EXPECT_EQ(settings.databasePassword(), "zurdel4");
}

TEST(SettingsTest, SyncReportsUnwritableFile) {
  TempDir tmp;
  WriteFile(tmp.File("blocker"), "");
  auto store = IniStore(tmp.File("blocker/settings.conf"));  // its folder is a file
  Settings settings(store.get());
  settings.setTargetStartFolder("/data");
  Status s = settings.Sync();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.code(), Status::Code::kIOError);
  EXPECT_NE(s.message().find("blocker"), std::string::npos) << s.message();
}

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

TEST(DialogFolderTest, EmptyMeansDocumentsFolder) {
  TempDir home;
  ScopedEnv set_home("HOME", home.path());
  ScopedEnv set_config("XDG_CONFIG_HOME", home.File(".config"));
  EXPECT_EQ(DialogFolder(""), home.File("Documents"));
  EXPECT_EQ(DialogFolder("/srv/data/"), "/srv/data/");
}

}  // namespace
}  // namespace cimport::config
