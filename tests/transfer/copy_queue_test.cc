#include "transfer/copy_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/run_fixture.h"
#include "transfer/transfer_test_util.h"

namespace cimport::transfer {
namespace {

using cimport::testing::RunFixture;
using cimport::testing::WriteFile;
using transfer::testing::FilesUnder;

// The host's file system, saying whether copies may overlap as it is told and keeping the names of the files
// it copied and of those it took back.
class WatchedFileSystem final : public FileSystemWrapper {
 public:
  explicit WatchedFileSystem(bool overlap) : FileSystemWrapper(*DefaultFileSystem()), overlap_(overlap) {}

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    Status s = base().CopyBeneath(from, to, keep, name, placed);
    std::lock_guard<std::mutex> lock(mu_);
    if (std::this_thread::get_id() != main_) off_main_ = true;
    ++copies_;
    copied_.notify_all();
    return s;
  }
  Status UndoCopy(const PlacedFile& placed) override {
    std::lock_guard<std::mutex> lock(mu_);
    undone_.insert(placed.to_name);
    return base().UndoCopy(placed);
  }
  bool CopiesMayOverlap() const override { return overlap_; }

  std::set<std::string> undone() {
    std::lock_guard<std::mutex> lock(mu_);
    return undone_;
  }
  // Waits until `n` copies have ended.
  void WaitForCopies(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    copied_.wait(lock, [&] { return copies_ >= n; });
  }
  bool off_main() {
    std::lock_guard<std::mutex> lock(mu_);
    return off_main_;
  }

 private:
  const bool overlap_;
  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex mu_;
  std::condition_variable copied_;
  int copies_ = 0;
  std::set<std::string> undone_;
  bool off_main_ = false;
};

std::vector<std::string> Names(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("f" + std::to_string(100 + i));
  return names;
}

// Files taken in their order stay; those asked for and not taken, and only those, are taken back, and
// only copies that may overlap leave the calling thread.
TEST(CopyQueueTest, KeepsTheFilesTakenAndTakesBackTheRest) {
  for (bool overlap : {true, false}) {
    SCOPED_TRACE(overlap ? "copies overlap" : "one copy at a time");
    RunFixture t;
    WatchedFileSystem fs(overlap);
    t.ctx.fs = &fs;
    const std::vector<std::string> names = Names(CopyQueue::kAhead);
    for (const std::string& name : names) WriteFile(t.source_folder + "/ScanDocs/" + name, name);

    std::vector<std::string> taken;
    {
      CopyQueue copies(t.ctx, "ScanDocs");
      for (const std::string& name : names)
        if (copies.WantsMore()) copies.Ask(name);
      if (overlap) fs.WaitForCopies(static_cast<int>(names.size()));
      for (int i = 0; i < 15; ++i) {
        PlacedFile placed;
        ASSERT_TRUE(copies.Take(names[i], &placed).ok());
        EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
        taken.push_back(names[i]);
      }
      EXPECT_TRUE(copies.Abandon().ok());
      EXPECT_FALSE(copies.WantsMore());
    }
    EXPECT_EQ(FilesUnder(t.target_folder + "/ScanDocs"), taken);
    EXPECT_EQ(t.ctx.step_counts().files_copied, 15);
    EXPECT_EQ(fs.off_main(), overlap);
    std::set<std::string> undone = fs.undone();
    if (overlap) {
      EXPECT_EQ(undone, std::set<std::string>(names.begin() + 15, names.end()));
    } else {
      EXPECT_TRUE(undone.empty());  // nothing was copied ahead
    }
  }
}

// A row taken under another name than the one asked for next (the rows read ahead were not the rows met):
// what was copied ahead goes, and from there each file is copied in its turn.
TEST(CopyQueueTest, ARowNotTheOneAskedForEndsTheCopyingAhead) {
  RunFixture t;
  WatchedFileSystem fs(/*overlap=*/true);
  t.ctx.fs = &fs;
  const std::vector<std::string> names = Names(CopyQueue::kAhead);
  for (const std::string& name : names) WriteFile(t.source_folder + "/ScanDocs/" + name, name);

  CopyQueue copies(t.ctx, "ScanDocs");
  for (const std::string& name : names) copies.Ask(name);
  fs.WaitForCopies(static_cast<int>(names.size()));
  PlacedFile placed;
  ASSERT_TRUE(copies.Take(names[0], &placed).ok());
  ASSERT_TRUE(copies.Take(names[3], &placed).ok());
  EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
  EXPECT_FALSE(copies.WantsMore());
  ASSERT_TRUE(copies.Take(names[4], &placed).ok());

  EXPECT_EQ(FilesUnder(t.target_folder + "/ScanDocs"),
            (std::vector<std::string>{names[0], names[3], names[4]}));
  EXPECT_EQ(t.ctx.step_counts().files_copied, 3);
  EXPECT_EQ(fs.undone(), std::set<std::string>(names.begin() + 1, names.end()));
}

// Rows naming one file in two spellings (separators, and on a host whose names ignore letter case, case) are
// copied one after the other: the second finds the first's file whole and leaves it, never taking it for
// another file to keep and replace.
TEST(CopyQueueTest, NamesOfOneFileAreCopiedInTurn) {
  RunFixture t;
  constexpr int kFiles = 60;
  std::filesystem::create_directories(t.source_folder + "/ScanDocs/sub");
  std::filesystem::create_directories(t.target_folder + "/ScanDocs/sub");
  for (int i = 0; i < kFiles; ++i)
    WriteFile(t.source_folder + "/ScanDocs/sub/f" + std::to_string(i), std::string(200000, 'a' + i % 26));

  CopyQueue copies(t.ctx, "ScanDocs");
  std::vector<std::string> asked;
  for (int i = 0; i < kFiles; ++i) {
    asked.push_back("sub/f" + std::to_string(i));
    asked.push_back("sub\\f" + std::to_string(i));
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    while (!copies.WantsMore()) {
      PlacedFile placed;
      ASSERT_TRUE(copies.Take(asked[next], &placed).ok());
      EXPECT_EQ(placed.outcome, next % 2 == 0 ? CopyOutcome::kCopied : CopyOutcome::kUnchanged)
          << asked[next];
      ++next;
    }
    copies.Ask(asked[i]);
  }
  for (; next < asked.size(); ++next) {
    PlacedFile placed;
    ASSERT_TRUE(copies.Take(asked[next], &placed).ok());
    EXPECT_EQ(placed.outcome, next % 2 == 0 ? CopyOutcome::kCopied : CopyOutcome::kUnchanged) << asked[next];
  }
  EXPECT_EQ(t.ctx.step_counts().files_copied, kFiles);
  EXPECT_EQ(t.ctx.step_counts().files_identical, kFiles);
  EXPECT_EQ(t.ctx.step_counts().files_replaced, 0);
  EXPECT_TRUE(FilesUnder(t.ctx.replacedFilesFolder).empty());
}

}  // namespace
}  // namespace cimport::transfer
