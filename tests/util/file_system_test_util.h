#pragma once

// What the file system tests of every platform share: the folders a copy goes between, and the check that a
// probe foretells its copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "testing/temp_dir.h"
#include "util/file_system.h"

namespace cimport::file_system_test {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A source folder and a target folder, each with its ScanDocs, an outside folder holding what a hostile user
// points links at, and the place target files are kept before they are replaced.
struct Folders {
  TempDir dir;
  std::string src = dir.File("src/"), tgt = dir.File("tgt/"), outside = dir.File("outside/");
  Beneath from{src, "ScanDocs"}, to{tgt, "ScanDocs"}, keep{tgt, "t.db.001.replaced/ScanDocs"};

  Folders() {
    fs::create_directories(src + "ScanDocs");
    fs::create_directories(tgt + "ScanDocs");
    fs::create_directories(outside);
    WriteFile(outside + "secret", "outside");
  }
  Status Copy(const std::string& name, PlacedFile* placed) {
    return DefaultFileSystem()->CopyBeneath(from, to, keep, name, placed);
  }
};

// Every name below the folder, with what each file holds: the whole state a probe must leave as it was.
inline std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().string().substr(folder.size());
    out[name] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                : e.is_regular_file() ? ReadFile(e.path().string())
                                      : "<folder>";
  }
  return out;
}

// What a probe of "a.pdf" is to find once `plant` has set the folders up.
struct ProbeCase {
  const char* what;
  std::function<void(Folders&)> plant;
  bool ok;
  CopyOutcome outcome;
  bool kept;     // a target file would be kept aside
  bool has_why;  // a reason the source is not read
};

// The probe writes nothing and says what the copy then does: the same outcome and kept file, or an error
// naming the target folder where the copy fails too.
inline void ExpectProbeForetellsCopy(const ProbeCase& c) {
  SCOPED_TRACE(c.what);
  Folders f;
  c.plant(f);
  const auto before = Contents(f.dir.path() + "/");
  PlacedFile probed;
  Status s = DefaultFileSystem()->ProbeBeneath(f.from, f.to, f.keep, "a.pdf", &probed);
  EXPECT_EQ(Contents(f.dir.path() + "/"), before);
  EXPECT_EQ(s.ok(), c.ok) << s.message();
  if (!s.ok()) {
    EXPECT_NE(s.message().find(f.tgt), std::string::npos) << s.message();
    PlacedFile copied;
    EXPECT_FALSE(f.Copy("a.pdf", &copied).ok());  // the copy fails as foretold
    return;
  }
  EXPECT_EQ(probed.outcome, c.outcome);
  EXPECT_EQ(!probed.kept_path.empty(), c.kept);
  EXPECT_EQ(!probed.not_read.empty(), c.has_why);
  PlacedFile copied;
  ASSERT_TRUE(f.Copy("a.pdf", &copied).ok());
  EXPECT_EQ(copied.outcome, probed.outcome);
  EXPECT_EQ(copied.kept_path, probed.kept_path);
}

}  // namespace cimport::file_system_test
