#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "util/file_system.h"

namespace cimport::testing {

// The host's file system, with faults a disk close to full or a refusing share would give:
// - files opened for writing can be refused outright, or share a budget of bytes. An append that does not
//   fit is refused whole and writes nothing, so a later, smaller append would still fit: whatever refuses it
//   after a failure is the caller, not the disk;
// - the file copies into the target can fail from the `fail_copy_at`-th on (counted from 1), before anything
//   of that copy is written;
// - the program can die during the `kill_copy_at`-th copy, as a kill would stop it: once its file is created
//   (empty) or half written (it then holds the last half of the source's bytes). From then on nothing changes
//   on the disk: every write, create, move and removal fails and a file being written is not removed, so what
//   the run leaves is what a killed one would leave. `on_kill`, when set, is called at that moment (a test in
//   a child process kills it there for real).
// - every change of a file can fail from the `fail_change_at`-th on (counted from 1), as a share that went
//   away would have it: an append to a file opened to append (a manifest), a move, a copy of a whole file, a
//   file created to be filled, a replace. The change that fails writes nothing.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  FaultyFileSystem() : FileSystemWrapper(*DefaultFileSystem()) {}

  enum class KillAt { kCreated, kHalfWritten };

  bool refuse_new_files = false;
  std::size_t bytes_left = std::numeric_limits<std::size_t>::max();
  int fail_copy_at = 0;  // 0: never
  int copies = 0;        // copies asked for so far
  int kill_copy_at = 0;  // 0: never
  KillAt kill_at = KillAt::kCreated;
  std::function<void()> on_kill;
  bool dead = false;
  std::string killed_source, killed_target;  // the copy under way when the program died
  int fail_change_at = 0;                    // 0: never
  int changes = 0;                           // changes asked for so far

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    if (refuse_new_files) return Status::IOError("cannot create " + path + ": Permission denied");
    if (dead) return Dead(path);
    Result<std::unique_ptr<WritableFile>> file = base().NewWritableFile(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<WritableFile>(new BudgetFile(std::move(*file), bytes_left, dead));
  }
  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    if (dead) return Dead(path);
    Result<std::unique_ptr<WritableFile>> file = base().AppendableFile(path);
    if (!file.ok()) return file;
    if (fail_change_at > 0)
      return std::unique_ptr<WritableFile>(new ChangeCountingFile(std::move(*file), *this));
    if (kill_copy_at == 0) return file;
    return std::unique_ptr<WritableFile>(new BudgetFile(std::move(*file), unlimited_, dead));
  }

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    if (dead) return Dead(to.Path() + "/" + name);
    if (fail_copy_at > 0 && ++copies >= fail_copy_at) {
      *placed = PlacedFile();
      return Status::IOError("cannot copy " + from.Path() + "/" + name + ": No space left on device");
    }
    if (kill_copy_at == 0) return base().CopyBeneath(from, to, keep, name, placed);
    // The policy over this file system's held folders, so that the copy can die part way.
    dying_ = ++copies == kill_copy_at;
    if (dying_) killed_source = from.Path() + "/" + name;
    return FileSystem::CopyBeneath(from, to, keep, name, placed);
  }
  std::unique_ptr<HeldFolder> HoldFolder(const Beneath& at, bool create, EntryError* err) override {
    std::unique_ptr<HeldFolder> held = base().HoldFolder(at, create, err);
    if (held == nullptr || kill_copy_at == 0) return held;
    return std::make_unique<DyingFolder>(*this, std::move(held));
  }

  Status UndoCopy(const PlacedFile& placed) override {
    return dead ? Dead(placed.path) : base().UndoCopy(placed);
  }
  Status RemoveFile(const std::string& path) override { return dead ? Dead(path) : base().RemoveFile(path); }
  Status WriteAt(const std::string& path, const FileId& expected, std::uint64_t offset,
                 std::string_view bytes) override {
    return dead ? Dead(path) : base().WriteAt(path, expected, offset, bytes);
  }

  Status MoveBeneath(const Beneath& from, const Beneath& to) override {
    if (dead) return Dead(to.Path());
    if (Refused()) return Status::IOError("cannot move " + from.Path() + ": the share is gone");
    return base().MoveBeneath(from, to);
  }
  Status CopyFile(const std::string& from, const std::string& to) override {
    if (dead) return Dead(to);
    if (Refused()) return Status::IOError("cannot copy " + from + ": the share is gone");
    return base().CopyFile(from, to);
  }
  Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) override {
    if (dead) return Dead(to);
    if (Refused()) return Status::IOError("cannot create " + to + ": the share is gone");
    return base().CreateFileLike(from, to, id);
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    if (dead) return Dead(to);
    if (Refused()) return Status::IOError("cannot replace " + to + ": the share is gone");
    return base().ReplaceFile(from, to);
  }

  // Counts one change; true when it is to fail.
  bool Refused() { return fail_change_at > 0 && ++changes >= fail_change_at; }

 private:
  static Status Dead(const std::string& path) {
    return Status::IOError("cannot change " + path + ": the program was killed");
  }
  void Die(const std::string& target) {
    killed_target = target;
    dead = true;
    if (on_kill) on_kill();
  }

  class BudgetFile final : public WritableFileWrapper {
   public:
    BudgetFile(std::unique_ptr<WritableFile> file, std::size_t& bytes_left, const bool& dead)
        : WritableFileWrapper(std::move(file)), bytes_left_(bytes_left), dead_(dead) {}
    Status Append(std::string_view data) override {
      if (dead_) return Dead("a file");
      if (data.size() > bytes_left_) return Status::IOError("No space left on device");
      bytes_left_ -= data.size();
      return WritableFileWrapper::Append(data);
    }
    Status Reserve(std::size_t bytes) override {
      if (dead_) return Dead("a file");
      if (bytes > bytes_left_) return Status::IOError("No space left on device");
      return WritableFileWrapper::Reserve(bytes);
    }
    Status Flush() override { return dead_ ? Dead("a file") : WritableFileWrapper::Flush(); }
    Status Sync() override { return dead_ ? Dead("a file") : WritableFileWrapper::Sync(); }

   private:
    std::size_t& bytes_left_;
    const bool& dead_;
  };

  class ChangeCountingFile final : public WritableFileWrapper {
   public:
    ChangeCountingFile(std::unique_ptr<WritableFile> file, FaultyFileSystem& fs)
        : WritableFileWrapper(std::move(file)), fs_(fs) {}
    Status Append(std::string_view data) override {
      if (fs_.Refused()) return Status::IOError("No space left on device");
      return WritableFileWrapper::Append(data);
    }

   private:
    FaultyFileSystem& fs_;
  };

  // A file the copy that dies writes: it dies once the file exists, or once half the source is in it.
  class DyingFile final : public NewFile {
   public:
    DyingFile(FaultyFileSystem& fs, std::unique_ptr<NewFile> file, std::string path)
        : fs_(fs), file_(std::move(file)), path_(std::move(path)) {}
    FileId id() const override { return file_->id(); }
    Status CopyFrom(FileToRead& from) override {
      if (fs_.dead) return Dead(path_);
      if (!fs_.dying_) return file_->CopyFrom(from);
      if (fs_.kill_at == KillAt::kHalfWritten) {
        // Half the source's bytes go in through the file itself (the last half: the first is read past),
        // as the host writes them; another handle on the file is not to be had on every host.
        std::string half(static_cast<std::size_t>(from.stat().size / 2), '\0');
        for (std::size_t at = 0, got = 1; at < half.size() && got > 0; at += got)
          if (!from.Read(half.data() + at, half.size() - at, &got).ok()) break;
        (void)file_->CopyFrom(from);
      }
      fs_.Die(path_);
      return Dead(path_);
    }
    Status TakePermissionsOf(const FileToRead& like, bool owner) override {
      return fs_.dead ? Dead(path_) : file_->TakePermissionsOf(like, owner);
    }
    Status Close(FileStat* written) override { return fs_.dead ? Dead(path_) : file_->Close(written); }
    void Discard() override {
      if (!fs_.dead) file_->Discard();
    }

   private:
    FaultyFileSystem& fs_;
    std::unique_ptr<NewFile> file_;
    std::string path_;
  };

  class DyingFolder final : public HeldFolder {
   public:
    DyingFolder(FaultyFileSystem& fs, std::unique_ptr<HeldFolder> held)
        : HeldFolder(held->place()), fs_(fs), held_(std::move(held)) {}
    std::unique_ptr<FileToRead> OpenToRead(const std::string& name, EntryError* err) override {
      return held_->OpenToRead(name, err);
    }
    std::unique_ptr<NewFile> CreateNew(const std::string& name, const FileToRead& like,
                                       EntryError* err) override {
      if (fs_.dead) {
        Killed(err);
        return nullptr;
      }
      std::unique_ptr<NewFile> file = held_->CreateNew(name, like, err);
      if (file == nullptr) return nullptr;
      return std::make_unique<DyingFile>(fs_, std::move(file), PathOf(name));
    }
    bool Stat(const std::string& name, FileStat* st, std::string* kind, EntryError* err) override {
      return held_->Stat(name, st, kind, err);
    }
    bool MoveNoReplace(const std::string& name, HeldFolder& to, const std::string& to_name,
                       EntryError* err) override {
      if (fs_.dead) return Killed(err);
      return held_->MoveNoReplace(name, *static_cast<DyingFolder&>(to).held_, to_name, err);
    }
    bool Remove(const std::string& name, EntryError* err) override {
      return fs_.dead ? Killed(err) : held_->Remove(name, err);
    }
    bool MayAddFile(EntryError* err) override { return held_->MayAddFile(err); }

   private:
    // Fails a change asked after the program died.
    static bool Killed(EntryError* err) {
      err->why = "the program was killed";
      return false;
    }
    FaultyFileSystem& fs_;
    std::unique_ptr<HeldFolder> held_;
  };

  std::size_t unlimited_ = std::numeric_limits<std::size_t>::max();
  bool dying_ = false;  // the copy under way is the one that dies
};

}  // namespace cimport::testing
