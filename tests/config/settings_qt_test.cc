// The settings file is the one Qt's settings classes used before, in the same form: what either writes, the
// other reads the same. Built where Qt is at hand.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "testing/temp_dir.h"

namespace cimport::config {
namespace {

namespace fs = std::filesystem;

// Values that take quotes, escapes or neither in the file.
const std::vector<std::string> kValues = {
    "plain",
    "",
    "c:\\vesko\\data\\",
    "/home/admin/source data/",
    " leading and trailing ",
    "a,b;c=d",
    "say \"hi\"",
    "@at the start",
    "tab\there, line\nend",
    "Ærø straße ЖУК σοφία 日本",
    "x}y{z;PWD=other",
};

std::string Read(const std::string& path, const char* key) {
  QSettings qt(QString::fromStdString(path), QSettings::IniFormat);
  QVariant v = qt.value(QString::fromUtf8(key));
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',').toStdString();
  return v.toString().toStdString();
}

TEST(SettingsQtTest, WhatOurStoreWritesQtReadsAndTheOtherWayRound) {
  for (const std::string& value : kValues) {
    SCOPED_TRACE(value);
    testing::TempDir dir;
    const std::string ours = dir.File("ours.conf");
    {
      auto store = OpenIniFile(*DefaultFileSystem(), ours, 1 << 20);
      ASSERT_TRUE(store.ok());
      (*store)->SetValue("databasePassword", value);
      ASSERT_TRUE((*store)->Sync().ok());
    }
    EXPECT_EQ(Read(ours, "databasePassword"), value) << testing::ReadFile(ours);

    const std::string theirs = dir.File("theirs.conf");
    {
      QSettings qt(QString::fromStdString(theirs), QSettings::IniFormat);
      qt.setValue("databasePassword", QString::fromStdString(value));
      qt.setValue("otherKey", "kept");
      qt.sync();
    }
    auto store = OpenIniFile(*DefaultFileSystem(), theirs, 1 << 20);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ((*store)->Value("databasePassword"), value) << testing::ReadFile(theirs);
    // A change of one key keeps the others for Qt to read.
    (*store)->SetValue("sourceStartFolder", "/data/");
    ASSERT_TRUE((*store)->Sync().ok());
    EXPECT_EQ(Read(theirs, "databasePassword"), value) << testing::ReadFile(theirs);
    EXPECT_EQ(Read(theirs, "otherKey"), "kept");
    EXPECT_EQ(Read(theirs, "sourceStartFolder"), "/data/");
  }
}

#ifndef _WIN32
// Settings written by Qt's native store on Linux are found: it is the same file. Each case runs in a process
// of its own, since Qt works out the native store's folder once per process.
TEST(SettingsQtTest, SameFileAsTheNativeStore) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir tmp;
  struct Case {
    const char* what;
    bool set_config_home;
  };
  for (const Case& c : {Case{"XDG_CONFIG_HOME set", true}, Case{"only HOME set", false}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          setenv("HOME", tmp.File("home").c_str(), 1);
          if (c.set_config_home) {
            setenv("XDG_CONFIG_HOME", tmp.File("config").c_str(), 1);
          } else {
            unsetenv("XDG_CONFIG_HOME");
          }
          std::string native_path;
          {
            QSettings native(QSettings::NativeFormat, QSettings::UserScope, "complaint-import",
                             "complaint-import");
            native.setValue("databasePassword", "native");
            native.sync();
            native_path = native.fileName().toStdString();
          }
          auto store = Settings::OpenUserStore();
          const bool read = store != nullptr && Settings(store.get()).databasePassword() == "native";
          std::fprintf(stderr, "native store: %s\nours: %s\nour store read its value: %s\n",
                       native_path.c_str(), Settings::UserStorePath().c_str(), read ? "yes" : "no");
          const bool same = native_path == Settings::UserStorePath() && fs::is_regular_file(native_path) &&
                            read && store->Location() == native_path;
          std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}
#endif

}  // namespace
}  // namespace cimport::config
