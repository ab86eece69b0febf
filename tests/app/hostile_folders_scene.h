#pragma once

// Whole imports through the command line on sample databases whose folders someone else can write to, as the
// hostile-folder tests of every platform share them.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "db/engine.h"
#include "run/file_names.h"
#include "sample/sample_generator.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::app::hostile_test {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class NoTerminal : public Terminal {
 public:
  bool InputIsTerminal() override { return false; }
  bool ErrorIsTerminal() override { return false; }
  bool ReadLine(std::string*) override { return false; }
  int Columns() override { return 80; }
};

// Sample databases in a folder of their own with an outside folder beside them, and the command line on them.
class Scene {
 public:
  Scene() {
    sample::SampleOptions options = testing::SmallSampleOptions(dir.File("out"));
    options.photos = 3;
    options.every_file = true;
    EXPECT_TRUE(sample::GenerateSampleDatabases(*DefaultFileSystem(), options, &sample).ok());
    outside = dir.File("outside/");
    fs::create_directories(outside);
    WriteFile(outside + "secret", "someone else's file");
    env.services = {DefaultFileSystem(), SystemClock(), &format};
    env.terminal = &terminal;
  }

  int Import(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--source", sample.source_path,
                                     "--target", sample.target_path,
                                     "--from",   sample.main_account,
                                     "--to",     "Hostile Test",
                                     "--user",   "ADMIN",
                                     "--yes"};
    args.insert(args.end(), extra.begin(), extra.end());
    out.str("");
    err.str("");
    return RunCommandLine(args, out, err, env);
  }
  // The first file name of the main account's rows of `table`.
  std::string FirstName(const std::string& table, const std::string& column) {
    auto db = db::OpenDatabase(*DefaultFileSystem(), sample.source_path, false, true, "");
    EXPECT_TRUE(db.ok());
    auto names = testing::RunFixture::Column(
        **db, "Select " + column + " from " + table + " where ucase(account) = ucase(?) order by " + column,
        {db::Value::Text(sample.main_account)});
    return names.empty() ? std::string() : names.front();
  }
  // Whether `content` is held by any file below `folder`.
  static bool AnyFileHolds(const std::string& folder, const std::string& content) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && ReadFile(e.path().string()) == content) return true;
    return false;
  }
  std::string Audit() { return ReadFile(sample.source_folder + "/" + run::kAuditFileName); }

  testing::TempDir dir;
  sample::SampleResult sample;
  std::string outside;
  testing::FixedFormat format;
  NoTerminal terminal;
  CliEnvironment env;
  std::ostringstream out, err;
};

class HostileFoldersTest : public ::testing::Test, public Scene {};

}  // namespace cimport::app::hostile_test
