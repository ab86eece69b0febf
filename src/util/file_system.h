#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"
#include "util/status.h"

namespace cimport {

// A file open for writing from its start. Appends may be buffered; Flush hands them to the operating system
// and Sync makes them durable. Every failure is reported by the call that met it.
//
// What one Flush hands over lands whole or not at all: a write that fails part way (a full disk) is cut back
// to where the file stood before that Flush, so a reader never finds half of what was appended.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Makes sure `bytes` more can be appended and flushed without the disk running out of room: the space is
  // set aside now, where the file system allows it (elsewhere this does nothing).
  virtual Status Reserve(std::size_t bytes) {
    (void)bytes;
    return Status::OK();
  }
  virtual Status Flush() = 0;
  virtual Status Sync() = 0;
  // Closes the file; further calls fail. The destructor closes a file that is still open, ignoring errors.
  virtual Status Close() = 0;
};

// A writable file that hands every call to another it owns; tests derive from it and change only what they
// watch or fake.
class WritableFileWrapper : public WritableFile {
 public:
  explicit WritableFileWrapper(std::unique_ptr<WritableFile> file) : file_(std::move(file)) {}
  Status Append(std::string_view data) override { return file_->Append(data); }
  Status Reserve(std::size_t bytes) override { return file_->Reserve(bytes); }
  Status Flush() override { return file_->Flush(); }
  Status Sync() override { return file_->Sync(); }
  Status Close() override { return file_->Close(); }

 protected:
  WritableFile& file() { return *file_; }

 private:
  std::unique_ptr<WritableFile> file_;
};

// A lock held for as long as this object lives: on a lock file (LockFile), which is removed when the lock is
// released, or on a file itself (LockFileItself). A lock left by a program that died is released by the
// operating system.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Which file a path leads to: two paths with the same identity name one file (links and second names
// included).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// What StatBeneath found at a name, never following a link.
struct FileStat {
  bool exists = false;    // an entry of any kind has the name
  bool ordinary = false;  // it is an ordinary file (not a link, folder or other special file)
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // the last change of its content, in nanoseconds since 1970
  // The last change of its content, name or attributes, which no program can set back (POSIX's ctime), in
  // nanoseconds since 1970; 0 where the host gives none.
  std::int64_t changed_ns = 0;
  bool operator==(const FileStat&) const = default;
};

// Who an ordinary file is and what it holds: enough to tell later whether anything changed it.
struct FileFingerprint {
  FileId id;
  std::uint64_t size = 0;
  std::string sha256;  // of its bytes, as 64 lower-case hexadecimal digits
  bool operator==(const FileFingerprint&) const = default;
};

// A private folder for scratch files, made afresh in the system's temporary folder. Removed, with the files
// made in it (not in folders below it), when this object goes.
class ScratchFolder {
 public:
  virtual ~ScratchFolder() = default;
  // The folder, ending in a separator.
  virtual const std::string& path() const = 0;
};

// A folder the operator chose, taken as given, and a path below it that is walked one component at a time
// and never through a symbolic link: a place beside a database that the program reads from or writes to.
// `folder` ends in a separator (or is empty for the current folder); `below` separates its components with
// '/' and holds no empty, "." or ".." component.
struct Beneath {
  std::string folder;
  std::string below;
  // folder + below, for messages.
  std::string Path() const { return folder + below; }
};

// What CopyBeneath did.
enum class CopyOutcome {
  kNoSource,   // the source was not read (missing, hidden, a link on the way, not an ordinary file)
  kCopied,     // the target now holds a copy of the source
  kUnchanged,  // the target held what the source holds already and was left as it was
};

// Told by CopyBeneath of each change to the target's folders as it makes it, before the call returns, so that
// a record kept of them (the manifest) misses nothing when the program is killed part way. A failure stops
// the copy: what it changed is put back, and the copy fails with that error.
class CopyWitness {
 public:
  virtual ~CopyWitness() = default;
  // The copy is about to create the file `at`, whose name is free; the record must reach the operating
  // system before the file exists.
  virtual Status Creating(const Beneath& at) = 0;
  // The copy moved the target file `from`, as `st` shows it, aside to the free name `to`.
  virtual Status MovedAside(const Beneath& from, const Beneath& to, const FileStat& st) = 0;
};

class FileSystem;
class FolderCache;

// What earlier runs recorded of target files that held their source file's bytes, asked by a copy before it
// compares a target file with its source, so that a pair unchanged since is not read again.
class CopyRecords {
 public:
  virtual ~CopyRecords() = default;
  // Whether the file `at` was recorded holding the bytes of its source while the target file was as `target`
  // shows it and the source as `source` does (identity, size, and the times of last change of content and of
  // status, all of them). No is always safe: the copy then compares the bytes.
  virtual bool RecordedSame(const Beneath& at, const FileStat& target, const FileStat& source) = 0;
};

// What CopyBeneath did to the target, enough to undo it (UndoCopy).
struct PlacedFile {
  // Set by the caller before CopyBeneath, which keeps it and tells it what it changes; null: nobody.
  CopyWitness* witness = nullptr;
  // Set by the caller before CopyBeneath or ProbeBeneath, which keep it: the folders they reach are taken
  // from it and left in it; null: each call opens its own.
  FolderCache* folders = nullptr;
  // Set by the caller before CopyBeneath or ProbeBeneath, which keep it: asked before a target file is
  // compared with its source; null: every such file is compared.
  CopyRecords* records = nullptr;

  CopyOutcome outcome = CopyOutcome::kNoSource;
  // kNoSource: why the source was not read, as a phrase ("does not exist", "is a symbolic link"); empty when
  // the source is simply absent.
  std::string not_read;
  std::string source_path;  // the source file, for messages
  // kCopied: the file written, and where the file it replaced was kept (empty when there was none).
  std::string path;
  std::string kept_path;

  // Used by UndoCopy.
  Beneath to_folder;      // the folder of `path`
  std::string to_name;    // the file's name in it
  Beneath kept_folder;    // the folder of `kept_path`
  std::string kept_name;  // the kept file's name in it
  FileId written;         // the file created, so that undo removes nothing else
  // kCopied: the file written and the file kept, as CopyBeneath left them (for a record of what it did);
  // kUnchanged: in written_stat, the target file as it was found and left.
  FileStat written_stat;
  FileStat kept_stat;
  // kCopied and kUnchanged: the source file as it was read.
  FileStat source_stat;
};

// Why a call on a held folder failed.
struct EntryError {
  // What is at the name ("is a symbolic link", "does not exist") or what the system said, as a phrase.
  std::string why;
  bool absent = false;  // nothing has the name (or a folder on its way is missing)
  bool taken = false;   // an entry has the name, so a create or a move there was refused
};

// An ordinary file opened to read in a held folder, at its start.
class FileToRead {
 public:
  virtual ~FileToRead() = default;
  // What the file was when it was opened.
  virtual const FileStat& stat() const = 0;
  // Whether the host counts the file as hidden (on Windows: its attributes; elsewhere by name, see
  // file_system_parts::IsHiddenName).
  virtual bool hidden() const = 0;
  // Reads at most `size` bytes from where the last read ended; `*got` is 0 at the end.
  virtual Status Read(char* buf, std::size_t size, std::size_t* got) = 0;
  virtual Status Rewind() = 0;
  // Lets the file go; what it was (its stat and, for TakePermissionsOf, its permissions) is still known.
  virtual void Close() = 0;
};

// A file just created exclusively in a held folder, being filled. It lives no longer than its folder.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // Who the new file is.
  virtual FileId id() const = 0;
  // Copies what is left of `from` into the file.
  virtual Status CopyFrom(FileToRead& from) = 0;
  // Gives the file the permission bits of `like` (those CreateNew gave it) and, with `owner`, its owner where
  // the user may set it; on a host without permission bits a new file keeps what its folder passes on.
  virtual Status TakePermissionsOf(const FileToRead& like, bool owner) = 0;
  // Closes the file, which must still have its name, and says what it is now.
  virtual Status Close(FileStat* written) = 0;
  // Removes the file again (closing it first), unless another file has taken its name.
  virtual void Discard() = 0;
};

// A folder reached below a chosen one without following a link, held open (on Windows with every folder on
// its way) so that it stays the folder that was checked. Names given to its calls are single components.
class HeldFolder {
 public:
  explicit HeldFolder(Beneath place) : place_(std::move(place)) {}
  virtual ~HeldFolder() = default;
  // How the folder was named.
  const Beneath& place() const { return place_; }
  // How `name` in it is shown in messages.
  std::string PathOf(const std::string& name) const {
    return place_.folder + (place_.below.empty() ? name : place_.below + "/" + name);
  }

  // Opens the ordinary file `name` to read, never through a link, never blocking on a FIFO or device. Null
  // when it cannot: `err->why` says what is there ("is a symbolic link", "does not exist").
  virtual std::unique_ptr<FileToRead> OpenToRead(const std::string& name, EntryError* err) = 0;
  // Creates the file `name` exclusively: refused (`err->taken`) when any entry has the name, a link too. It
  // has the permission bits of `like` from the start (given in the create, widened after it only where the
  // user's umask narrowed them), so a file left part written is never narrower than a finished one; on a host
  // without permission bits it has what its folder passes on.
  virtual std::unique_ptr<NewFile> CreateNew(const std::string& name, const FileToRead& like,
                                             EntryError* err) = 0;
  // What is at `name`, not following a link; nothing there is no error (`st->exists` is false). An entry that
  // is not an ordinary file also says what it is in `kind` ("is a folder").
  virtual bool Stat(const std::string& name, FileStat* st, std::string* kind, EntryError* err) = 0;
  // Moves the entry `name` to `to_name` of `to`, never over an entry of that name (`err->taken`).
  virtual bool MoveNoReplace(const std::string& name, HeldFolder& to, const std::string& to_name,
                             EntryError* err) = 0;
  // Removes the file `name` (a link is removed, not followed).
  virtual bool Remove(const std::string& name, EntryError* err) = 0;
  // Whether this user may add a file to the folder.
  virtual bool MayAddFile(EntryError* err) = 0;

 private:
  Beneath place_;
};

// Folders held open across many copies, so that a file costs one open (or create) relative to its held
// folder instead of a walk from the chosen folder: a small set, the most recently used kept. A held folder is
// the one that was reached without a link when it was opened: a folder renamed and replaced (by a link or
// another folder) meanwhile is not followed there. Every `kUsesPerWalk` uses the folder is walked to afresh,
// so that such a swap is met, and refused when it is a link, within that many files. Not thread-safe.
class FolderCache {
 public:
  static constexpr int kUsesPerWalk = 256;
  explicit FolderCache(std::size_t capacity = 16) : capacity_(capacity) {}
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;

  // The folder `at` held through `fs` (as fs.HoldFolder(at, create, err) would open it); null when it cannot
  // be, with `err` saying why. A folder that cannot be reached is asked for afresh every time.
  std::shared_ptr<HeldFolder> Hold(FileSystem& fs, const Beneath& at, bool create, EntryError* err);
  // Lets every folder go.
  void Clear() { held_.clear(); }

 private:
  struct Entry {
    FileSystem* fs;
    std::string folder, below;
    int uses;
    std::shared_ptr<HeldFolder> held;
  };
  std::size_t capacity_;
  std::vector<Entry> held_;  // most recently used last
};

// All file access of the system goes through this interface so that tests can fake a full disk or a locked
// file. Paths are native paths of the host.
//
// Only ordinary files are read: a folder, FIFO, device or socket is refused or counts as absent, and no call
// blocks on opening one. Files are created exclusively and never through a symbolic link; a name taken by a
// link, dangling or not, is taken.
//
// A path or name holding a NUL character names no file: every call refuses it with an error that shows it
// escaped ("\x00"), and a call that answers yes or no says no. (The host's calls would take it as far as the
// NUL, another file.) A copy's `name` that holds any control character counts as a source not read.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` names an ordinary file: it exists, is not a folder or other special file, and is not
  // hidden (on this platform: its name does not begin with a dot).
  virtual bool IsOrdinaryFile(const std::string& path) = 0;
  // True when `path` names a folder.
  virtual bool IsFolder(const std::string& path) = 0;
  // True when at least one ordinary file matches `pattern`: an ordinary file of that name, or, when the last
  // component holds '*' or '?', or the pattern ends in a separator (all files of that folder), any ordinary
  // file of that folder that the pattern matches.
  virtual bool FindOrdinaryFile(const std::string& pattern) = 0;
  // True when the user may write to `path` (a file or a folder) as it stands.
  virtual bool IsWritable(const std::string& path) = 0;
  // The identity of the file `path` leads to, following links.
  virtual Status Identify(const std::string& path, FileId* id) = 0;
  // What `path` leads to, following links as a program opening it would; absent is no error (`st->exists`
  // is false).
  virtual Status StatFile(const std::string& path, FileStat* st) = 0;
  // The names in `folder` (every kind of entry, links included; not "." and "..").
  virtual Status ListFolder(const std::string& folder, std::vector<std::string>* names) = 0;

  // Copies the ordinary file `from` to the new file `to`, created exclusively: fails when any entry of that
  // name exists. The copy gets the permission bits of `from` and, where the user may set it, its owner. A
  // failed copy leaves no `to` behind.
  virtual Status CopyFile(const std::string& from, const std::string& to) = 0;
  // Creates the new, empty file `to` as CopyFile would, for a program that fills it; `id` is its identity.
  virtual Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) = 0;
  // Removes the file `path` (a link is removed, not followed); absent is no error.
  virtual Status RemoveFile(const std::string& path) = 0;

  // Copies the file `name` ('/'-separated, below `from`) to the same name below `to`. Nothing is read or
  // written through a symbolic link: a source with a link on its way counts as absent (with the reason in
  // `placed->not_read`), a target with one is refused. The folders of `to` must exist; those of `keep` are
  // made as needed. A target file that holds the same bytes is left alone; one that differs is first moved
  // to the same name below `keep` (never over a file kept before: a later one is kept as "name.~2~" and so
  // on) and put back if the copy fails; with `keep.folder` empty it is not replaced (an error). A new file
  // gets the source's permission bits; a replacing one the replaced file's, from its creation on. A
  // `placed->witness` is told of the file before it is created, and of a target file once it is moved aside.
  //
  // This and the calls below that say so are written once over HoldFolder (file_copy_policy.cc); they are
  // virtual so that a wrapper can record or refuse them.
  virtual Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep,
                             const std::string& name, PlacedFile* placed);
  // What CopyBeneath would do with the same arguments, found without writing anything: `placed->outcome` is
  // kNoSource (with the reason in `not_read`), kUnchanged, or kCopied with `path`, and `kept_path` set where
  // a target file would be replaced and kept (under that name, or "name.~2~" and on when it is taken by
  // then). The errors CopyBeneath would meet before writing: a target folder missing or reached through a
  // link, a target that is a link or no ordinary file, a folder this user may not write, no folder to keep a
  // file in.
  virtual Status ProbeBeneath(const Beneath& from, const Beneath& to, const Beneath& keep,
                              const std::string& name, PlacedFile* placed);
  // Undoes a copy CopyBeneath reported: removes the file it wrote (unless something else has taken its name
  // since) and puts the file it replaced back. Nothing to do for the other outcomes.
  virtual Status UndoCopy(const PlacedFile& placed);
  // Whether CopyBeneath and UndoCopy may run on several threads at once, each copy with its own FolderCache
  // (copies of names that may be one file must still come one after the other). A file system that keeps
  // state across calls says no, and so does a wrapper unless it says otherwise.
  virtual bool CopiesMayOverlap() const { return false; }

  // Creates `path` and its missing parent folders.
  virtual Status CreateFolders(const std::string& path) = 0;
  // Reads at most `max_bytes` from the start of the ordinary file `path`.
  virtual Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) = 0;
  // Reads the whole of the ordinary file `path`; an error when it holds more than `max_bytes`.
  virtual Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) = 0;
  // Creates `path` afresh and opens it for writing from its start. An ordinary file of that name is removed
  // first (its other names, if any, keep their content); a link, folder or other special file there is
  // refused.
  virtual Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) = 0;
  // What NewWritableFile(path) would say, found without writing: ok, or the error it would meet (a link,
  // folder or special file at the name, a folder this user may not write).
  virtual Status ProbeWritableFile(const std::string& path) = 0;
  // Opens the ordinary file `path` for appending, creating it when there is none, never through a link.
  virtual Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) = 0;
  // Overwrites `bytes` at `offset` of the ordinary file `path` in place, which must still be the file
  // `expected` (a file another program put in its place is not touched); a link at the name is refused.
  virtual Status WriteAt(const std::string& path, const FileId& expected, std::uint64_t offset,
                         std::string_view bytes) = 0;
  // Moves the ordinary file `from` to `to` in one step, replacing what `to` held; `to` must not be a link,
  // a folder or a special file. A lock this file system holds on the file `to` held (LockFileItself) is
  // carried over: `from` is locked before it takes the name, and the replaced file is let go after, so the
  // lock keeps guarding the name.
  virtual Status ReplaceFile(const std::string& from, const std::string& to) = 0;
  // Moves the file `from` to `to`, whose name must be free, making the folders of `to` as needed; neither is
  // reached through a link, and `from` must be an ordinary file. Written once over HoldFolder.
  virtual Status MoveBeneath(const Beneath& from, const Beneath& to);
  // What is at `at` (its last component named in its folder), reached without a link. Written once over
  // HoldFolder.
  virtual Status StatBeneath(const Beneath& at, FileStat* st);
  // Opens `at.folder` as given, then each component of `at.below` without following a link (missing ones
  // made with `create`), and holds the folder reached. Null when it cannot: `err->why` names the place
  // ("folder …/ScanDocs is a symbolic link"), `err->absent` when a folder is missing.
  virtual std::unique_ptr<HeldFolder> HoldFolder(const Beneath& at, bool create, EntryError* err) = 0;
  // The identity, size and SHA-256 of the ordinary file `path`.
  virtual Status Fingerprint(const std::string& path, FileFingerprint* fp) = 0;
  // Makes a new scratch folder, private to this user.
  virtual Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() = 0;

  // Takes the lock on the lock file `path` (made if missing, never through a link) without waiting: fails at
  // once, saying another import is under way, when another program holds it. Any user who may write the
  // folder can take the lock once its holder is gone: a lock file is made readable and writable by all,
  // whatever the umask, and one this user may not open (left so by another user) is taken over when no
  // program holds it, or the message says what to do.
  virtual Result<std::unique_ptr<FileLock>> LockFile(const std::string& path) = 0;
  // Takes a lock on the file `path` leads to (links followed), not on its name: every name of the file, a
  // link, a hard link or another path to the same share, meets the same lock. Without waiting: fails at once,
  // saying another import is under way, when another program (or another lock of this one) holds it. The
  // user must be able to write the file. No file is made for it; the lock is one byte far beyond any byte a
  // database engine locks or a file reaches, so the engines' own locks and reads and writes are untouched.
  virtual Result<std::unique_ptr<FileLock>> LockFileItself(const std::string& path) = 0;
};

// A file system that hands every call to another; tests derive from it and change only what they fake.
class FileSystemWrapper : public FileSystem {
 public:
  // `base` must outlive this object.
  explicit FileSystemWrapper(FileSystem& base) : base_(base) {}

  bool IsOrdinaryFile(const std::string& path) override { return base_.IsOrdinaryFile(path); }
  bool IsFolder(const std::string& path) override { return base_.IsFolder(path); }
  bool FindOrdinaryFile(const std::string& pattern) override { return base_.FindOrdinaryFile(pattern); }
  bool IsWritable(const std::string& path) override { return base_.IsWritable(path); }
  Status Identify(const std::string& path, FileId* id) override { return base_.Identify(path, id); }
  Status StatFile(const std::string& path, FileStat* st) override { return base_.StatFile(path, st); }
  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    return base_.ListFolder(folder, names);
  }
  Status CopyFile(const std::string& from, const std::string& to) override {
    return base_.CopyFile(from, to);
  }
  Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) override {
    return base_.CreateFileLike(from, to, id);
  }
  Status RemoveFile(const std::string& path) override { return base_.RemoveFile(path); }
  Status ProbeBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                      PlacedFile* placed) override {
    return base_.ProbeBeneath(from, to, keep, name, placed);
  }
  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    return base_.CopyBeneath(from, to, keep, name, placed);
  }
  Status UndoCopy(const PlacedFile& placed) override { return base_.UndoCopy(placed); }
  Status CreateFolders(const std::string& path) override { return base_.CreateFolders(path); }
  Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) override {
    return base_.ReadPrefix(path, max_bytes, out);
  }
  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    return base_.ReadFile(path, max_bytes, out);
  }
  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    return base_.NewWritableFile(path);
  }
  Status ProbeWritableFile(const std::string& path) override { return base_.ProbeWritableFile(path); }
  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    return base_.AppendableFile(path);
  }
  Status WriteAt(const std::string& path, const FileId& expected, std::uint64_t offset,
                 std::string_view bytes) override {
    return base_.WriteAt(path, expected, offset, bytes);
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    return base_.ReplaceFile(from, to);
  }
  Status MoveBeneath(const Beneath& from, const Beneath& to) override { return base_.MoveBeneath(from, to); }
  Status StatBeneath(const Beneath& at, FileStat* st) override { return base_.StatBeneath(at, st); }
  std::unique_ptr<HeldFolder> HoldFolder(const Beneath& at, bool create, EntryError* err) override {
    return base_.HoldFolder(at, create, err);
  }
  Status Fingerprint(const std::string& path, FileFingerprint* fp) override {
    return base_.Fingerprint(path, fp);
  }
  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override { return base_.NewScratchFolder(); }
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path) override {
    return base_.LockFile(path);
  }
  Result<std::unique_ptr<FileLock>> LockFileItself(const std::string& path) override {
    return base_.LockFileItself(path);
  }

 protected:
  FileSystem& base() { return base_; }
  const FileSystem& base() const { return base_; }

 private:
  FileSystem& base_;
};

// The host's file system. Lives for the whole program; never null.
FileSystem* DefaultFileSystem();

// The form of a name that every name of the same entry has by the host's rule: the name itself on POSIX, its
// letters in upper case on Windows, whose file names ignore letter case. A '/'-separated path's key is the
// path of its components' keys.
std::string EntryNameKey(std::string_view name);
// Whether `name` is no longer than the host lets the name of one entry be: 255 bytes on POSIX (NAME_MAX), 255
// UTF-16 units on Windows.
bool EntryNameFits(std::string_view name);
// Whether two names of entries in one folder name the same entry by the host's rule.
inline bool SameEntryName(std::string_view a, std::string_view b) {
  return EntryNameKey(a) == EntryNameKey(b);
}

}  // namespace cimport
