// Whole imports through the command line on sample databases whose folders someone else can write to: a
// backup number reused. Nothing outside the two databases' folders may be read or written, and no file of
// the target may be lost. Links planted where the run reads or writes are in hostile_folders_posix_test.cc.

#include <gtest/gtest.h>

#include "app/hostile_folders_scene.h"

namespace cimport::app::hostile_test {
namespace {

// A backup number whose kept files are still there is not reused, so a target file replaced twice is kept
// twice: nothing of either version is lost, even when the first backup was deleted in between.
TEST_F(HostileFoldersTest, EveryReplacedVersionOfATargetFileIsKept) {
  const std::string note = sample.target_folder + "/Notes/C0000002.---";
  ASSERT_TRUE(fs::exists(note));
  const std::string original = ReadFile(note);
  ASSERT_NE(original, ReadFile(sample.source_folder + "/Notes/C0000002.---"));

  ASSERT_EQ(Import(), kExitCompleted) << err.str();
  WriteFile(note, "changed by the application");
  fs::remove(sample.target_path + ".001");
  ASSERT_EQ(Import({"--update"}), kExitCompleted) << err.str();

  EXPECT_TRUE(fs::exists(sample.target_path + ".002"));
  EXPECT_FALSE(fs::exists(sample.target_path + ".001"));
  EXPECT_EQ(ReadFile(sample.target_path + ".001.replaced/Notes/C0000002.---"), original);
  EXPECT_EQ(ReadFile(sample.target_path + ".002.replaced/Notes/C0000002.---"), "changed by the application");
}

}  // namespace
}  // namespace cimport::app::hostile_test
