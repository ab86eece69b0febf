// The undo and the manifest where only POSIX has it: symbolic links, and file names with control characters.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/undo_test_util.h"

namespace cimport::run::undo_test {
namespace {

namespace stdfs = std::filesystem;

TEST(UndoTest, RefusesAndChangesNothingWhenALinkWasPlantedSince) {
  ExpectRefusedWithNothingChanged({
      {"a link planted at the backup's name",
       [](UndoScene& s, const std::string& backup) {
         stdfs::remove(backup);
         stdfs::create_symlink(s.sample.source_path, backup);
       },
       "is not an ordinary file"},
  });
}

TEST(ManifestTest, NamesWithTabsLineEndsAndPercentsComeBackAsWritten) {
  ExpectNamesComeBackAsWritten({"a\tb\nc%41 d\r"});
}

}  // namespace
}  // namespace cimport::run::undo_test
