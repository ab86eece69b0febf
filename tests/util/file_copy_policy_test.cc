// The copy policy (keep-and-replace, numbered keeps, the same-bytes skip, the probe, the undo) over a file
// system held in memory, where a full disk or another program taking a name can be made to happen at the
// worst moment. The same policy over the host's file system is tested in file_system_test.cc.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/file_system.h"

namespace cimport {
namespace {

// Folders of files in memory, each named by its path (folder + below). Every change is logged.
class MemoryFileSystem : public FileSystemWrapper {
 public:
  struct File {
    std::string bytes;
    std::uint64_t id = 0;
  };
  using Folder = std::map<std::string, File>;

  MemoryFileSystem() : FileSystemWrapper(*DefaultFileSystem()) {}

  void Put(const std::string& folder, const std::string& name, const std::string& bytes) {
    folders[folder][name] = File{bytes, ++last_id};
  }
  // The bytes of each file of `folder`, by name.
  std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& [name, file] : folders[folder]) out[name] = file.bytes;
    return out;
  }

  std::map<std::string, Folder> folders;
  std::vector<std::string> changes;
  std::uint64_t last_id = 0;
  // When set, the next copy into a new file fails as on a full disk, after calling `on_full`.
  bool disk_full = false;
  std::function<void()> on_full;

  // The policy as the host's file system has it, over these folders.
  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    return FileSystem::CopyBeneath(from, to, keep, name, placed);
  }
  Status ProbeBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                      PlacedFile* placed) override {
    return FileSystem::ProbeBeneath(from, to, keep, name, placed);
  }
  Status UndoCopy(const PlacedFile& placed) override { return FileSystem::UndoCopy(placed); }

  std::unique_ptr<HeldFolder> HoldFolder(const Beneath& at, bool create, EntryError* err) override;
};

class MemoryFileToRead final : public FileToRead {
 public:
  MemoryFileToRead(std::string bytes, std::uint64_t id) : bytes_(std::move(bytes)) {
    stat_.exists = stat_.ordinary = true;
    stat_.id = FileId{1, id};
    stat_.size = bytes_.size();
  }
  const FileStat& stat() const override { return stat_; }
  bool hidden() const override { return false; }
  Status Read(char* buf, std::size_t size, std::size_t* got) override {
    *got = bytes_.copy(buf, size, at_);
    at_ += *got;
    return Status::OK();
  }
  Status Rewind() override {
    at_ = 0;
    return Status::OK();
  }
  void Close() override {}

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  FileStat stat_;
};

class MemoryNewFile final : public NewFile {
 public:
  MemoryNewFile(MemoryFileSystem& fs, MemoryFileSystem::Folder& folder, std::string name, std::uint64_t id)
      : fs_(fs), folder_(folder), name_(std::move(name)), id_(id) {}
  FileId id() const override { return FileId{1, id_}; }
  Status CopyFrom(FileToRead& from) override {
    if (fs_.disk_full) {
      fs_.disk_full = false;
      if (fs_.on_full) fs_.on_full();
      return Status::IOError("cannot write " + name_ + ": no space left on device");
    }
    std::string bytes(1 << 10, '\0');
    for (std::size_t got = 0; from.Read(bytes.data(), bytes.size(), &got).ok() && got > 0;)
      folder_[name_].bytes.append(bytes, 0, got);
    return Status::OK();
  }
  Status TakePermissionsOf(const FileToRead&, bool) override { return Status::OK(); }
  Status Close(FileStat* written) override {
    written->exists = written->ordinary = true;
    written->id = id();
    written->size = folder_[name_].bytes.size();
    return Status::OK();
  }
  void Discard() override {
    auto it = folder_.find(name_);
    if (it != folder_.end() && it->second.id == id_) {
      folder_.erase(it);
      fs_.changes.push_back("remove " + name_);
    }
  }

 private:
  MemoryFileSystem& fs_;
  MemoryFileSystem::Folder& folder_;
  std::string name_;
  std::uint64_t id_;
};

class MemoryFolder final : public HeldFolder {
 public:
  MemoryFolder(MemoryFileSystem& fs, const Beneath& at, MemoryFileSystem::Folder& folder)
      : HeldFolder(at), fs_(fs), folder_(folder) {}

  std::unique_ptr<FileToRead> OpenToRead(const std::string& name, EntryError* err) override {
    auto it = folder_.find(name);
    if (it == folder_.end()) {
      err->absent = true;
      err->why = "does not exist";
      return nullptr;
    }
    return std::make_unique<MemoryFileToRead>(it->second.bytes, it->second.id);
  }
  std::unique_ptr<NewFile> CreateNew(const std::string& name, const FileToRead&, EntryError* err) override {
    if (folder_.count(name) != 0) {
      err->taken = true;
      err->why = "it exists";
      return nullptr;
    }
    folder_[name] = MemoryFileSystem::File{"", ++fs_.last_id};
    fs_.changes.push_back("create " + PathOf(name));
    return std::make_unique<MemoryNewFile>(fs_, folder_, name, fs_.last_id);
  }
  bool Stat(const std::string& name, FileStat* st, std::string*, EntryError*) override {
    *st = FileStat();
    auto it = folder_.find(name);
    if (it == folder_.end()) return true;
    st->exists = st->ordinary = true;
    st->id = FileId{1, it->second.id};
    st->size = it->second.bytes.size();
    return true;
  }
  bool MoveNoReplace(const std::string& name, HeldFolder& to, const std::string& to_name,
                     EntryError* err) override {
    auto& there = static_cast<MemoryFolder&>(to).folder_;
    if (there.count(to_name) != 0) {
      err->taken = true;
      err->why = "it exists";
      return false;
    }
    auto node = folder_.extract(name);
    if (node.empty()) {
      err->why = "it does not exist";
      return false;
    }
    node.key() = to_name;
    there.insert(std::move(node));
    fs_.changes.push_back("move " + PathOf(name) + " to " + to.PathOf(to_name));
    return true;
  }
  bool Remove(const std::string& name, EntryError*) override {
    folder_.erase(name);
    fs_.changes.push_back("remove " + PathOf(name));
    return true;
  }
  bool MayAddFile(EntryError*) override { return true; }

 private:
  MemoryFileSystem& fs_;
  MemoryFileSystem::Folder& folder_;
};

std::unique_ptr<HeldFolder> MemoryFileSystem::HoldFolder(const Beneath& at, bool create, EntryError* err) {
  auto it = folders.find(at.Path());
  if (it == folders.end()) {
    if (!create) {
      err->absent = true;
      err->why = "folder " + at.Path() + " does not exist";
      return nullptr;
    }
    it = folders.emplace(at.Path(), Folder()).first;
    changes.push_back("make " + at.Path());
  }
  return std::make_unique<MemoryFolder>(*this, at, it->second);
}

// A source and a target folder, and the folder that keeps what a copy replaces.
struct Fixture {
  MemoryFileSystem fs;
  Beneath from{"src/", "Notes"}, to{"tgt/", "Notes"}, keep{"tgt/", "kept"};
  Fixture() {
    fs.folders["src/Notes"];
    fs.folders["tgt/Notes"];
  }
  Status Copy(PlacedFile* placed) { return fs.CopyBeneath(from, to, keep, "a.txt", placed); }
};

// What a copy does by what the target and the keep folder hold, and that the probe foretells it without a
// change.
TEST(CopyPolicy, KeepsAndReplacesNeverOverAKeptFileAndSkipsTheSameBytes) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> target, kept;  // before
    CopyOutcome outcome;
    const char* kept_as;  // where the replaced file went ("" when nowhere)
  };
  const std::vector<Case> cases = {
      {"a new file", {}, {}, CopyOutcome::kCopied, ""},
      {"the same bytes", {{"a.txt", "new"}}, {}, CopyOutcome::kUnchanged, ""},
      {"a different file is kept", {{"a.txt", "old"}}, {}, CopyOutcome::kCopied, "a.txt"},
      {"the same size, other bytes", {{"a.txt", "wen"}}, {}, CopyOutcome::kCopied, "a.txt"},
      {"one kept before", {{"a.txt", "old"}}, {{"a.txt", "v1"}}, CopyOutcome::kCopied, "a.txt.~2~"},
      {"two kept before",
       {{"a.txt", "old"}},
       {{"a.txt", "v1"}, {"a.txt.~2~", "v2"}},
       CopyOutcome::kCopied,
       "a.txt.~3~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fs.Put("src/Notes", "a.txt", "new");
    for (const auto& [name, bytes] : c.target) f.fs.Put("tgt/Notes", name, bytes);
    for (const auto& [name, bytes] : c.kept) f.fs.Put("tgt/kept", name, bytes);

    PlacedFile probed;
    ASSERT_TRUE(f.fs.ProbeBeneath(f.from, f.to, f.keep, "a.txt", &probed).ok());
    EXPECT_TRUE(f.fs.changes.empty());

    PlacedFile placed;
    ASSERT_TRUE(f.Copy(&placed).ok());
    EXPECT_EQ(placed.outcome, c.outcome);
    EXPECT_EQ(probed.outcome, c.outcome);
    std::string kept_path = *c.kept_as == '\0' ? "" : std::string("tgt/kept/") + c.kept_as;
    EXPECT_EQ(placed.kept_path, kept_path);
    EXPECT_EQ(f.fs.Files("tgt/Notes")["a.txt"], "new");
    std::map<std::string, std::string> kept = c.kept;
    if (!kept_path.empty()) kept[c.kept_as] = c.target.at("a.txt");
    EXPECT_EQ(f.fs.Files("tgt/kept"), kept);
    if (c.outcome == CopyOutcome::kUnchanged) {
      EXPECT_TRUE(f.fs.changes.empty());
    }
    // The probe names the first free keep ("a.txt") only when nothing was kept before.
    if (c.kept.empty()) {
      EXPECT_EQ(probed.kept_path, kept_path);
    }
  }
}

// A copy that fails once the old file is kept puts it back, unless another file took its name meanwhile:
// then it stays kept, and the copy says where.
TEST(CopyPolicy, AFailedReplacementPutsTheOldFileBackWhenItsNameIsFree) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the name taken meanwhile" : "the name free");
    Fixture f;
    f.fs.Put("src/Notes", "a.txt", "new");
    f.fs.Put("tgt/Notes", "a.txt", "old");
    f.fs.disk_full = true;
    if (taken) f.fs.on_full = [&] { f.fs.Put("tgt/Notes", "a.txt", "theirs"); };
    PlacedFile placed;
    Status s = f.Copy(&placed);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("no space left"), std::string::npos) << s.message();
    EXPECT_EQ(f.fs.Files("tgt/Notes")["a.txt"], taken ? "theirs" : "old");
    EXPECT_EQ(f.fs.Files("tgt/kept").count("a.txt"), taken ? 1u : 0u);
    EXPECT_EQ(placed.kept_path, taken ? "tgt/kept/a.txt" : "");
  }
}

// An undo removes only the file the copy wrote and puts the kept one back; a file that took the copy's name
// since stays, and the kept one is not moved over it.
TEST(CopyPolicy, AnUndoRemovesOnlyWhatTheCopyWrote) {
  for (bool replaced_since : {false, true}) {
    SCOPED_TRACE(replaced_since ? "replaced since" : "as the copy left it");
    Fixture f;
    f.fs.Put("src/Notes", "a.txt", "new");
    f.fs.Put("tgt/Notes", "a.txt", "old");
    PlacedFile placed;
    ASSERT_TRUE(f.Copy(&placed).ok());
    if (replaced_since) f.fs.Put("tgt/Notes", "a.txt", "theirs");
    Status s = f.fs.UndoCopy(placed);
    EXPECT_EQ(s.ok(), !replaced_since) << s.message();
    EXPECT_EQ(f.fs.Files("tgt/Notes")["a.txt"], replaced_since ? "theirs" : "old");
    EXPECT_EQ(f.fs.Files("tgt/kept").size(), replaced_since ? 1u : 0u);
  }
}

// Writes in the file system's log what a copy tells it, and refuses the `refuse_at`-th thing it is told
// (counted from 1; 0: none).
class LoggingWitness final : public CopyWitness {
 public:
  explicit LoggingWitness(MemoryFileSystem& fs) : fs_(fs) {}
  int refuse_at = 0;
  Status Creating(const Beneath& at) override { return Told("creating " + at.Path()); }
  Status MovedAside(const Beneath& from, const Beneath& to, const FileStat& st) override {
    return Told("moved aside " + from.Path() + " to " + to.Path() + " (" + std::to_string(st.size) +
                " bytes)");
  }

 private:
  Status Told(const std::string& what) {
    fs_.changes.push_back("told " + what);
    if (++told_ == refuse_at) return Status::IOError("cannot record " + what);
    return Status::OK();
  }
  MemoryFileSystem& fs_;
  int told_ = 0;
};

// The witness hears of a file before it is created and of a replaced file once it is moved aside, and of
// nothing a copy does not make; when it cannot take what it is told, the copy fails with its error and
// leaves the target as it was.
TEST(CopyPolicy, TheWitnessHearsOfAFileBeforeItIsCreated) {
  struct Case {
    const char* name;
    const char* target;  // what the target's a.txt holds before, or null when there is none
    int refuse_at;
    std::vector<std::string> changes;
  };
  const std::vector<Case> cases = {
      {"a new file", nullptr, 0, {"told creating tgt/Notes/a.txt", "create tgt/Notes/a.txt"}},
      {"the same bytes", "new", 0, {}},
      {"a replaced file",
       "old",
       0,
       {"make tgt/kept", "move tgt/Notes/a.txt to tgt/kept/a.txt",
        "told moved aside tgt/Notes/a.txt to tgt/kept/a.txt (3 bytes)", "told creating tgt/Notes/a.txt",
        "create tgt/Notes/a.txt"}},
      {"a new file, refused", nullptr, 1, {"told creating tgt/Notes/a.txt"}},
      {"a file moved aside, refused",
       "old",
       1,
       {"make tgt/kept", "move tgt/Notes/a.txt to tgt/kept/a.txt",
        "told moved aside tgt/Notes/a.txt to tgt/kept/a.txt (3 bytes)",
        "move tgt/kept/a.txt to tgt/Notes/a.txt"}},
      {"a replacing file, refused",
       "old",
       2,
       {"make tgt/kept", "move tgt/Notes/a.txt to tgt/kept/a.txt",
        "told moved aside tgt/Notes/a.txt to tgt/kept/a.txt (3 bytes)", "told creating tgt/Notes/a.txt",
        "move tgt/kept/a.txt to tgt/Notes/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fs.Put("src/Notes", "a.txt", "new");
    if (c.target != nullptr) f.fs.Put("tgt/Notes", "a.txt", c.target);
    LoggingWitness witness(f.fs);
    witness.refuse_at = c.refuse_at;
    PlacedFile placed;
    placed.witness = &witness;
    Status s = f.Copy(&placed);
    EXPECT_EQ(s.ok(), c.refuse_at == 0) << s.message();
    if (!s.ok()) {
      EXPECT_NE(s.message().find("cannot record"), std::string::npos) << s.message();
    }
    EXPECT_EQ(f.fs.changes, c.changes);
    EXPECT_EQ(placed.witness, &witness) << "the copy keeps its witness";
    std::map<std::string, std::string> target;
    if (c.refuse_at == 0) {
      target["a.txt"] = "new";
    } else if (c.target != nullptr) {
      target["a.txt"] = c.target;
    }
    EXPECT_EQ(f.fs.Files("tgt/Notes"), target);
  }
}

// With no keep folder a different target is refused before anything changes, by the probe as by the copy.
TEST(CopyPolicy, WithNoKeepFolderNothingChanges) {
  Fixture f;
  f.keep = Beneath{};
  f.fs.Put("src/Notes", "a.txt", "new");
  f.fs.Put("tgt/Notes", "a.txt", "old");
  PlacedFile placed;
  EXPECT_FALSE(f.fs.ProbeBeneath(f.from, f.to, f.keep, "a.txt", &placed).ok());
  EXPECT_FALSE(f.Copy(&placed).ok());
  EXPECT_TRUE(f.fs.changes.empty());
  EXPECT_EQ(f.fs.Files("tgt/Notes")["a.txt"], "old");
}

}  // namespace
}  // namespace cimport
