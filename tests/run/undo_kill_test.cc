// An undo that dies part way, at each of its writes in turn, is completed by the same undo run again with
// --force: the target then equals its backup and every file is where it was before the import.

#include <gtest/gtest.h>

#include <string>

#include "run/undo.h"
#include "run/undo_test_util.h"
#include "testing/temp_dir.h"

namespace cimport::run::undo_test {
namespace {

// The host's file system, on which every write from the `fail_at`-th on (counted from 1) fails, as if the
// program had died there: creating and replacing files, moving them, appending to the manifest.
class DyingFileSystem final : public FileSystemWrapper {
 public:
  explicit DyingFileSystem(int fail_at) : FileSystemWrapper(*DefaultFileSystem()), fail_at_(fail_at) {}

  int writes() const { return writes_; }
  bool died() const { return writes_ >= fail_at_; }

  Status CopyFile(const std::string& from, const std::string& to) override {
    CIMPORT_RETURN_IF_ERROR(Write(to));
    return base().CopyFile(from, to);
  }
  Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) override {
    CIMPORT_RETURN_IF_ERROR(Write(to));
    return base().CreateFileLike(from, to, id);
  }
  Status RemoveFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(Write(path));
    return base().RemoveFile(path);
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    CIMPORT_RETURN_IF_ERROR(Write(to));
    return base().ReplaceFile(from, to);
  }
  Status MoveBeneath(const Beneath& from, const Beneath& to) override {
    CIMPORT_RETURN_IF_ERROR(Write(to.Path()));
    return base().MoveBeneath(from, to);
  }
  Status CreateFolders(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(Write(path));
    return base().CreateFolders(path);
  }
  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(Write(path));
    Result<std::unique_ptr<WritableFile>> file = base().NewWritableFile(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<WritableFile>(new DyingFile(std::move(*file), *this, path));
  }
  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(Write(path));
    Result<std::unique_ptr<WritableFile>> file = base().AppendableFile(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<WritableFile>(new DyingFile(std::move(*file), *this, path));
  }

 private:
  class DyingFile final : public WritableFileWrapper {
   public:
    DyingFile(std::unique_ptr<WritableFile> file, DyingFileSystem& fs, std::string path)
        : WritableFileWrapper(std::move(file)), fs_(fs), path_(std::move(path)) {}
    Status Append(std::string_view data) override {
      CIMPORT_RETURN_IF_ERROR(fs_.Write(path_));
      return WritableFileWrapper::Append(data);
    }
    Status Sync() override {
      CIMPORT_RETURN_IF_ERROR(fs_.Write(path_));
      return WritableFileWrapper::Sync();
    }

   private:
    DyingFileSystem& fs_;
    std::string path_;
  };

  Status Write(const std::string& what) {
    if (++writes_ >= fail_at_) return Status::IOError("the program died writing " + what);
    return Status::OK();
  }

  int fail_at_;
  int writes_ = 0;
};

TEST(UndoKillTest, AnUndoKilledAtAnyWriteIsCompletedByTheSameUndoWithForce) {
  int fail_at = 1;
  for (;; ++fail_at) {
    SCOPED_TRACE("the undo died at its write " + std::to_string(fail_at));
    UndoScene s;
    const auto before_import = TargetFiles(s.sample.target_folder);
    const std::string backup = s.ImportedBackup();
    ASSERT_FALSE(backup.empty());

    DyingFileSystem dying(fail_at);
    UndoReport died_report;
    Status died =
        UndoImport(dying, backup, {}, testing::Connect(s.kConnect), s.clock, s.format, &died_report);
    if (!dying.died()) {
      // The undo made fewer writes than this: every point has been tried.
      ASSERT_TRUE(died.ok()) << died.message();
      EXPECT_EQ(TargetFiles(s.sample.target_folder), before_import);
      break;
    }
    EXPECT_FALSE(died.ok()) << "an undo that could not write reported success";

    Status completed = s.Undo(backup, /*force=*/true);
    ASSERT_TRUE(completed.ok()) << completed.message() << "\n(the first undo said: " << died.message() << ")";
    EXPECT_EQ(TargetFiles(s.sample.target_folder), before_import)
        << "the first undo said: " << died.message();
  }
  // A sample import's undo makes a kept backup, its manifest and a move per file: the sweep went through
  // them.
  EXPECT_GT(fail_at, 8);
}

}  // namespace
}  // namespace cimport::run::undo_test
