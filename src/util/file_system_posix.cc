// The host's file system on POSIX: descriptors opened without following a link below a chosen folder,
// exclusive creates, and a leading dot for what is hidden. The copy policy above these primitives is written
// once, in file_copy_policy.cc.
//
// The parts of this file:
//   - descriptors, ways to open, and what an entry is as a phrase (Fd, ModeKind, Describe)
//   - walking below a chosen folder without a link (OpenBeneath)
//   - copying bytes, moving without replacing, creating exclusively (CopyContent, RenameNoReplace, ...)
//   - the writable file, the scratch folder and the lock
//   - the held folder and its files: the primitives the copy policy stands on (PosixHeldFolder, ...)
//   - the file system calls by path (PosixFileSystem)
//   - the host's name rules (EntryNameKey, IsPlainComponent, IsHiddenName)
#include "util/file_system.h"
#include "util/file_system_parts.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace cimport {
namespace {

using file_system_parts::Components;
using file_system_parts::Hex;
using file_system_parts::IsHiddenName;
using file_system_parts::IsPlainComponent;
using file_system_parts::RefuseNul;
using file_system_parts::TooLarge;

namespace fs = std::filesystem;

std::string ErrnoText(int err) { return std::strerror(err); }

bool IsSeparator(char c) { return c == '/'; }

std::string BaseName(const std::string& path) {
  std::size_t pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// An open file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the file; false when the close reported an error.
  bool reset() {
    if (fd_ < 0) return true;
    bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

// Ways to open: a folder on the way, a file to read, a file to create; none follows a link at its own name,
// and none blocks on a FIFO or device.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr int kOpenToRead = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// What a file of `mode` is, when it is not an ordinary file, as a phrase for a message ("is a FIFO, ...").
std::string ModeKind(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link";
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISFIFO(mode)) return "is a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not an ordinary file";
}

// Why `name` in the folder `dir` could not be opened (the open failed with `err`), as a phrase for a
// message: what is there, looked at without following a link, or what the system said.
std::string Describe(int dir, const char* name, int err) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return ModeKind(st.st_mode);
  if (err == ENOENT) return "does not exist";
  if (err == ENOTDIR) return "is not a folder";
  return "cannot be opened (" + ErrnoText(err) + ")";
}

// The result of walking to a folder below a trusted one.
struct Walked {
  Fd fd;
  std::string why;  // when !fd.ok(): what is wrong, naming the place
  // The folder, or one on its way, does not exist (as opposed to a link or special file there).
  bool absent = false;
};

// Opens `folder` as given, then each component of `below` relative to the last, never following a link;
// with `create` missing components are made. The folder's own name may be a link only in `folder`.
Walked OpenBeneath(const std::string& folder, std::string_view below, bool create) {
  Walked w;
  std::string place = folder.empty() ? "." : folder;
  w.fd = Fd(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!w.fd.ok()) {
    int err = errno;
    w.absent = err == ENOENT;
    w.why = "folder " + place + " " + (err == ENOENT ? "does not exist" : ErrnoText(err));
    return w;
  }
  std::string path = folder;
  for (const std::string& part : Components(below)) {
    if (!IsPlainComponent(part)) {
      w.fd.reset();
      w.why = "the name " + std::string(below) + " leaves its folder";
      return w;
    }
    path += part;
    int next = ::openat(w.fd.get(), part.c_str(), kOpenFolder);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(w.fd.get(), part.c_str(), 0755) == 0 || errno == EEXIST)
        next = ::openat(w.fd.get(), part.c_str(), kOpenFolder);
    }
    if (next < 0) {
      int err = errno;
      w.absent = err == ENOENT;
      w.why = "folder " + path + " " + Describe(w.fd.get(), part.c_str(), err);
      w.fd.reset();
      return w;
    }
    w.fd = Fd(next);
    path += '/';
  }
  return w;
}

// Copies the whole of `in` to `out`: in the kernel where it can, else through a buffer.
Status CopyContent(int in, int out, const std::string& from, const std::string& to, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::sendfile(out, in, nullptr, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EINVAL && errno != ENOSYS)
      return Status::IOError("cannot write " + to + ": " + ErrnoText(errno));
    if (n <= 0) break;  // the buffer below takes over (or finds the end)
    done += static_cast<std::size_t>(n);
  }
  if (done == size) return Status::OK();
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return Status::OK();
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::IOError("cannot read " + from + ": " + ErrnoText(errno));
    }
    for (ssize_t put = 0; put < n;) {
      ssize_t w = ::write(out, buf + put, static_cast<std::size_t>(n - put));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Status::IOError("cannot write " + to + ": " + ErrnoText(errno));
      }
      put += w;
    }
  }
}

// Moves `from_name` of `from_dir` to `to_name` of `to_dir`, never over an entry of that name.
int RenameNoReplace(int from_dir, const char* from_name, int to_dir, const char* to_name) {
  if (::renameat2(from_dir, from_name, to_dir, to_name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a second name, then the first removed; the second name fails on a taken
  // name just the same.
  if (::linkat(from_dir, from_name, to_dir, to_name, 0) != 0) return -1;
  return ::unlinkat(from_dir, from_name, 0);
}

// Opens `path` for reading if it is an ordinary file, never blocking on a FIFO or device.
Status OpenOrdinary(const std::string& path, Fd* fd, struct stat* st) {
  *fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd->ok()) return Status::IOError("cannot read " + path + ": " + ErrnoText(errno));
  if (::fstat(fd->get(), st) != 0) return Status::IOError("cannot read " + path + ": " + ErrnoText(errno));
  if (!S_ISREG(st->st_mode)) {
    fd->reset();
    return Status::IOError("cannot read " + path + ": it " + ModeKind(st->st_mode));
  }
  return Status::OK();
}

// Creates `path` exclusively, never through a link, with the permission bits and (where allowed) the owner
// of `like`.
Status CreateNewLike(const std::string& path, const struct stat& like, Fd* out) {
  *out = Fd(::open(path.c_str(), kCreateNew, 0600));
  if (!out->ok()) {
    int err = errno;
    if (err == EEXIST) {
      struct stat st;
      bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      return Status::IOError("cannot create " + path + ": " +
                             (link ? "a symbolic link has that name" : "a file of that name exists"));
    }
    return Status::IOError("cannot create " + path + ": " + ErrnoText(err));
  }
  // An owner the user may not give away stays the user's; the permission bits never get wider than `like`'s.
  if (::fchown(out->get(), like.st_uid, like.st_gid) != 0)
    (void)::fchown(out->get(), static_cast<uid_t>(-1), like.st_gid);
  if (::fchmod(out->get(), like.st_mode & 0777) != 0)
    return Status::IOError("cannot set the permissions of " + path + ": " + ErrnoText(errno));
  return Status::OK();
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileStat StatOf(const struct stat& st) {
  FileStat out;
  out.exists = true;
  out.ordinary = S_ISREG(st.st_mode);
  out.id = IdOf(st);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return out;
}

class PosixWritableFile final : public WritableFile {
 public:
  // `size`: the bytes the file holds already, after which this file appends.
  PosixWritableFile(std::string path, int fd, std::size_t size = 0)
      : path_(std::move(path)), fd_(fd), size_(size) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) {
      (void)FlushBuffer();
      ::close(fd_);
    }
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return Status::IOError("file " + path_ + " is closed");
    buffer_.append(data);
    if (buffer_.size() >= kBufferLimit) return FlushBuffer();
    return Status::OK();
  }
  Status Reserve(std::size_t bytes) override {
    if (fd_ < 0) return Status::IOError("file " + path_ + " is closed");
    if (bytes == 0) return Status::OK();
    off_t at = static_cast<off_t>(size_ + buffer_.size());
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(bytes)) == 0) return Status::OK();
    if (errno == EOPNOTSUPP || errno == ENOSYS) return Status::OK();
    return Status::IOError("cannot write " + path_ + ": " + ErrnoText(errno));
  }
  Status Flush() override {
    if (fd_ < 0) return Status::IOError("file " + path_ + " is closed");
    return FlushBuffer();
  }
  Status Sync() override {
    CIMPORT_RETURN_IF_ERROR(Flush());
    if (::fsync(fd_) != 0) return Status::IOError("cannot sync " + path_ + ": " + ErrnoText(errno));
    return Status::OK();
  }
  Status Close() override {
    if (fd_ < 0) return Status::OK();
    Status s = FlushBuffer();
    if (::close(fd_) != 0 && s.ok()) s = Status::IOError("cannot close " + path_ + ": " + ErrnoText(errno));
    fd_ = -1;
    return s;
  }

 private:
  static constexpr std::size_t kBufferLimit = 64 * 1024;

  // Writes the buffer whole, or cuts the file back to where it stood and reports why.
  Status FlushBuffer() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        buffer_.clear();
        if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) == 0)
          (void)::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
        return Status::IOError("cannot write " + path_ + ": " + ErrnoText(err));
      }
      done += static_cast<std::size_t>(n);
    }
    size_ += buffer_.size();
    buffer_.clear();
    return Status::OK();
  }

  std::string path_;
  int fd_;
  std::string buffer_;
  std::size_t size_;  // bytes of the file known to be whole
};

// A scratch folder is complaint-import.XXXXXX in the temporary folder, beside its marker, the same name
// with ".owner": a file whose lock the process that made the folder holds while it lives. The system lets
// the lock go when the process ends, killed or not, so a marker whose lock can be taken is a folder left by
// a process that is gone (see SweepScratchFolders).
constexpr char kScratchPrefix[] = "complaint-import.";
constexpr char kScratchMarker[] = ".owner";
constexpr std::size_t kScratchRandom = 6;  // the characters mkdtemp puts in place of XXXXXX

// Whether `name` is the marker of a scratch folder: the exact form this file gives it, nothing else.
bool IsScratchMarker(const std::string& name) {
  const std::size_t prefix = sizeof kScratchPrefix - 1, marker = sizeof kScratchMarker - 1;
  if (name.size() != prefix + kScratchRandom + marker || name.compare(0, prefix, kScratchPrefix) != 0 ||
      name.compare(prefix + kScratchRandom, marker, kScratchMarker) != 0)
    return false;
  return std::all_of(name.begin() + prefix, name.begin() + prefix + kScratchRandom,
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The names in the folder `dir` (not "." and "..").
std::vector<std::string> NamesIn(int dir) {
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(dir))) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

// Removes the scratch folders in the folder `base` whose marker's lock can be taken: those of processes
// that are gone. Only entries of this user, of the exact names above, are touched: an ordinary file as the
// marker and a folder beside it, both reached without following a link; in the folder only what is not a
// folder is removed, and a folder that is not empty then stays, with its marker. What cannot be removed is
// left as it is: a later sweep tries again.
void SweepScratchFolders(const std::string& base) {
  Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return;
  for (const std::string& name : NamesIn(dir.get())) {
    if (!IsScratchMarker(name)) continue;
    Fd marker(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held, named;
    if (!marker.ok() || ::fstat(marker.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
        held.st_uid != ::geteuid() || ::flock(marker.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    // The name must still be the file locked: a marker swept by another process meanwhile is not its.
    if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
      continue;
    const std::string folder = name.substr(0, name.size() - (sizeof kScratchMarker - 1));
    Fd left(::openat(dir.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (left.ok()) {
      struct stat st;
      if (::fstat(left.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
      for (const std::string& entry : NamesIn(left.get())) (void)::unlinkat(left.get(), entry.c_str(), 0);
      if (::unlinkat(dir.get(), folder.c_str(), AT_REMOVEDIR) != 0) continue;
    } else if (errno != ENOENT) {
      continue;
    }
    (void)::unlinkat(dir.get(), name.c_str(), 0);
  }
}

class PosixScratchFolder final : public ScratchFolder {
 public:
  PosixScratchFolder(std::string path, std::string marker_path, Fd marker)
      : path_(std::move(path)), marker_path_(std::move(marker_path)), marker_(std::move(marker)) {}
  ~PosixScratchFolder() override {
    Fd dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.ok())
      for (const std::string& name : NamesIn(dir.get())) (void)::unlinkat(dir.get(), name.c_str(), 0);
    (void)::rmdir(path_.c_str());
    // The marker goes last, still locked, so that no sweep takes the folder for one left behind meanwhile.
    (void)::unlink(marker_path_.c_str());
  }
  const std::string& path() const override { return path_; }

 private:
  std::string path_;
  std::string marker_path_;
  Fd marker_;
};

class PosixFileLock final : public FileLock {
 public:
  PosixFileLock(std::string path, Fd fd, FileId id) : path_(std::move(path)), fd_(std::move(fd)), id_(id) {}
  ~PosixFileLock() override {
    // Removed while still held, and only if the name is still this file, so no other program's lock file
    // goes.
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && IdOf(st) == id_) ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  Fd fd_;
  FileId id_;
};

// The byte LockFileItself locks: far beyond any byte a database engine locks (SQLite's lie just above 1 GiB,
// Jet's below 4 GiB) and any size a file reaches.
constexpr off_t kItselfLockByte = off_t{1} << 62;

// Takes the write lock of that byte for the open file description `fd`, without waiting. A lock of the open
// file description, not of the process, is not dropped when the database engine closes a descriptor of its
// own of the same file, and is kept by network file systems as any byte-range lock.
bool LockItselfByte(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = kItselfLockByte;
  range.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

class PosixItselfLock;

// The locks on files themselves that this program holds: ReplaceFile carries one to the file it puts in
// place, and a second lock of a file this program holds is refused before a descriptor of it is opened (and
// closed again, which would drop the database engine's own locks on the file: those belong to the process).
struct ItselfLocks {
  std::mutex mu;
  std::vector<PosixItselfLock*> held;  // guarded by mu
  PosixItselfLock* Find(const FileId& id);
};

// Never destroyed, so that a lock released late in the program's exit still finds it.
ItselfLocks& HeldItselfLocks() {
  static ItselfLocks* locks = new ItselfLocks;
  return *locks;
}

class PosixItselfLock final : public FileLock {
 public:
  PosixItselfLock(Fd fd, FileId id) : fd(std::move(fd)), id(id) {}
  ~PosixItselfLock() override {
    ItselfLocks& locks = HeldItselfLocks();
    std::lock_guard<std::mutex> hold(locks.mu);
    locks.held.erase(std::remove(locks.held.begin(), locks.held.end(), this), locks.held.end());
  }

  // The locked file, open for writing (a write lock needs it), and who it is; guarded by the registry's mu.
  Fd fd;
  FileId id;
};

PosixItselfLock* ItselfLocks::Find(const FileId& want) {
  for (PosixItselfLock* lock : held)
    if (lock->id == want) return lock;
  return nullptr;
}

// Whether a program on this host holds a lock of any kind on the file `st` describes, as /proc/locks lists
// them (the locks of the processes this one can see); true when that cannot be told.
bool LockedOnThisHost(const struct stat& st) {
  FILE* list = ::fopen("/proc/locks", "re");
  if (list == nullptr) return true;
  bool locked = false;
  char line[512];
  while (!locked && ::fgets(line, sizeof line, list) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:1234567 0 EOF": the file is the device's major and minor number
    // in hexadecimal and the inode.
    char* rest = nullptr;
    for (char* word = ::strtok_r(line, " \t\n", &rest); word != nullptr;
         word = ::strtok_r(nullptr, " \t\n", &rest)) {
      unsigned int maj = 0, min = 0;
      unsigned long long ino = 0;
      char end = 0;
      if (std::sscanf(word, "%x:%x:%llu%c", &maj, &min, &ino, &end) == 3 && maj == major(st.st_dev) &&
          min == minor(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino)) {
        locked = true;
        break;
      }
    }
  }
  ::fclose(list);
  return locked;
}

// A file opened to read in a held folder; what it was opened as is kept when it is closed, for the
// permissions of a file that replaces it.
class PosixFileToRead final : public FileToRead {
 public:
  PosixFileToRead(std::string path, Fd fd, const struct stat& st)
      : path_(std::move(path)), fd_(std::move(fd)), st_(st), stat_(StatOf(st)) {}
  const FileStat& stat() const override { return stat_; }
  bool hidden() const override { return false; }  // hidden is a name on this host
  Status Read(char* buf, std::size_t size, std::size_t* got) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), buf, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::IOError("cannot read " + path_ + ": " + ErrnoText(errno));
      *got = static_cast<std::size_t>(n);
      moved_ = moved_ || n > 0;
      return Status::OK();
    }
  }
  Status Rewind() override {
    if (!moved_) return Status::OK();  // still at the start: no call needed
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0)
      return Status::IOError("cannot read " + path_ + ": " + ErrnoText(errno));
    moved_ = false;
    return Status::OK();
  }
  void Close() override { fd_.reset(); }

  const std::string& path() const { return path_; }
  // For a caller that reads through fd() itself.
  int fd() {
    moved_ = true;
    return fd_.get();
  }
  const struct stat& st() const { return st_; }

 private:
  std::string path_;
  Fd fd_;
  struct stat st_;
  FileStat stat_;
  bool moved_ = false;  // read from since it was opened or rewound
};

class PosixNewFile final : public NewFile {
 public:
  PosixNewFile(std::string path, int dir, std::string name, Fd fd, const struct stat& made)
      : path_(std::move(path)), dir_(dir), name_(std::move(name)), fd_(std::move(fd)), made_(made) {}
  FileId id() const override { return IdOf(made_); }
  Status CopyFrom(FileToRead& from) override {
    auto& in = static_cast<PosixFileToRead&>(from);
    return CopyContent(in.fd(), fd_.get(), in.path(), path_, static_cast<std::size_t>(in.st().st_size));
  }
  Status TakePermissionsOf(const FileToRead& like, bool owner) override {
    const struct stat& st = static_cast<const PosixFileToRead&>(like).st();
    if (owner && st.st_uid != made_.st_uid) (void)::fchown(fd_.get(), st.st_uid, st.st_gid);
    // The bits were given when the file was made (CreateNew); set again only if they differ from `like`'s.
    if ((made_.st_mode & 0777) != (st.st_mode & 0777) && ::fchmod(fd_.get(), st.st_mode & 0777) != 0)
      return Status::IOError("cannot set the permissions of " + path_ + ": " + ErrnoText(errno));
    return Status::OK();
  }
  Status Close(FileStat* written) override {
    struct stat st;
    Status s;
    if (::fstat(fd_.get(), &st) != 0)
      s = Status::IOError("cannot copy to " + path_ + ": " + ErrnoText(errno));
    if (!fd_.reset() && s.ok()) s = Status::IOError("cannot write " + path_ + ": " + ErrnoText(errno));
    if (s.ok()) *written = StatOf(st);
    return s;
  }
  void Discard() override {
    fd_.reset();
    (void)::unlinkat(dir_, name_.c_str(), 0);
  }

 private:
  std::string path_;
  int dir_;  // the folder's, which outlives this file
  std::string name_;
  Fd fd_;
  struct stat made_;
};

class PosixHeldFolder final : public HeldFolder {
 public:
  PosixHeldFolder(Beneath place, Fd fd) : HeldFolder(std::move(place)), fd_(std::move(fd)) {}

  std::unique_ptr<FileToRead> OpenToRead(const std::string& name, EntryError* err) override {
    Fd in(::openat(fd_.get(), name.c_str(), kOpenToRead));
    if (!in.ok()) {
      int e = errno;
      err->absent = e == ENOENT;
      // Nothing has the name (a link would have been refused, not followed): no need to look again. A copy
      // asks this of every file it makes.
      err->why = e == ENOENT ? "does not exist" : Describe(fd_.get(), name.c_str(), e);
      return nullptr;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      err->why = ModeKind(st.st_mode);
      return nullptr;
    }
    return std::make_unique<PosixFileToRead>(PathOf(name), std::move(in), st);
  }

  std::unique_ptr<NewFile> CreateNew(const std::string& name, const FileToRead& like,
                                     EntryError* err) override {
    // Made with its final bits, so that a file left by a killed run is as open as a finished one; the umask
    // may have narrowed them, and only then are they set again.
    const mode_t mode = static_cast<const PosixFileToRead&>(like).st().st_mode & 0777;
    Fd out(::openat(fd_.get(), name.c_str(), kCreateNew, mode));
    if (!out.ok()) {
      err->taken = errno == EEXIST;
      err->why = ErrnoText(errno);
      return nullptr;
    }
    struct stat made;
    bool ok = ::fstat(out.get(), &made) == 0;
    if (ok && (made.st_mode & 0777) != mode) {
      ok = ::fchmod(out.get(), mode) == 0;
      made.st_mode = (made.st_mode & ~mode_t{0777}) | mode;
    }
    if (!ok) {
      err->why = ErrnoText(errno);
      out.reset();
      (void)::unlinkat(fd_.get(), name.c_str(), 0);
      return nullptr;
    }
    return std::make_unique<PosixNewFile>(PathOf(name), fd_.get(), name, std::move(out), made);
  }

  bool Stat(const std::string& name, FileStat* out, std::string* kind, EntryError* err) override {
    *out = FileStat();
    struct stat st;
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;
      err->why = ErrnoText(errno);
      return false;
    }
    *out = StatOf(st);
    if (!S_ISREG(st.st_mode)) *kind = ModeKind(st.st_mode);
    return true;
  }

  bool MoveNoReplace(const std::string& name, HeldFolder& to, const std::string& to_name,
                     EntryError* err) override {
    int to_fd = static_cast<PosixHeldFolder&>(to).fd_.get();
    if (RenameNoReplace(fd_.get(), name.c_str(), to_fd, to_name.c_str()) == 0) return true;
    err->taken = errno == EEXIST;
    err->why = ErrnoText(errno);
    return false;
  }

  bool Remove(const std::string& name, EntryError* err) override {
    if (::unlinkat(fd_.get(), name.c_str(), 0) == 0) return true;
    err->why = ErrnoText(errno);
    return false;
  }

  bool MayAddFile(EntryError* err) override {
    if (::faccessat(fd_.get(), ".", W_OK, AT_EACCESS) == 0) return true;
    err->why = ErrnoText(errno);
    return false;
  }

 private:
  Fd fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  bool CopiesMayOverlap() const override { return true; }  // no state kept between calls
  std::unique_ptr<HeldFolder> HoldFolder(const Beneath& at, bool create, EntryError* err) override {
    Walked w = OpenBeneath(at.folder, at.below, create);
    if (!w.fd.ok()) {
      err->why = w.why;
      err->absent = w.absent;
      return nullptr;
    }
    return std::make_unique<PosixHeldFolder>(at, std::move(w.fd));
  }

  bool IsOrdinaryFile(const std::string& path) override {
    if (path.empty() || IsSeparator(path.back()) || !RefuseNul({path}).ok()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && !IsHiddenName(BaseName(path));
  }

  bool IsFolder(const std::string& path) override {
    struct stat st;
    return !path.empty() && RefuseNul({path}).ok() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool FindOrdinaryFile(const std::string& pattern) override {
    if (pattern.empty() || !RefuseNul({pattern}).ok()) return false;
    std::size_t slash = pattern.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) name = "*";
    if (name.find_first_of("*?") == std::string::npos) return IsOrdinaryFile(pattern);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (IsHiddenName(entry)) continue;
      if (::fnmatch(name.c_str(), entry.c_str(), 0) != 0) continue;
      if (it->is_regular_file(ec)) return true;
    }
    return false;
  }

  bool IsWritable(const std::string& path) override {
    return !path.empty() && RefuseNul({path}).ok() && ::access(path.c_str(), W_OK) == 0;
  }

  Status Identify(const std::string& path, FileId* id) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
      return Status::IOError("cannot find " + path + ": " + ErrnoText(errno));
    *id = IdOf(st);
    return Status::OK();
  }

  Status StatFile(const std::string& path, FileStat* out) override {
    *out = FileStat();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::OK();
      return Status::IOError("cannot look at " + path + ": " + ErrnoText(errno));
    }
    *out = StatOf(st);
    return Status::OK();
  }

  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({folder}));
    std::string place = folder.empty() ? "." : folder;
    DIR* dir = ::opendir(place.c_str());
    if (dir == nullptr) return Status::IOError("cannot list folder " + place + ": " + ErrnoText(errno));
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    int err = errno;
    ::closedir(dir);
    if (err != 0) return Status::IOError("cannot list folder " + place + ": " + ErrnoText(err));
    return Status::OK();
  }

  Status CopyFile(const std::string& from, const std::string& to) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({from, to}));
    Fd in;
    struct stat st;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(from, &in, &st));
    Fd out;
    CIMPORT_RETURN_IF_ERROR(CreateNewLike(to, st, &out));
    Status s = CopyContent(in.get(), out.get(), from, to, static_cast<std::size_t>(st.st_size));
    if (!out.reset() && s.ok()) s = Status::IOError("cannot write " + to + ": " + ErrnoText(errno));
    if (!s.ok()) ::unlink(to.c_str());
    return s;
  }

  Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({from, to}));
    Fd in;
    struct stat st;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(from, &in, &st));
    Fd out;
    CIMPORT_RETURN_IF_ERROR(CreateNewLike(to, st, &out));
    struct stat made;
    if (::fstat(out.get(), &made) != 0) {
      ::unlink(to.c_str());
      return Status::IOError("cannot create " + to + ": " + ErrnoText(errno));
    }
    *id = IdOf(made);
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Status::OK();
    return Status::IOError("cannot remove " + path + ": " + ErrnoText(errno));
  }

  Status CreateFolders(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return Status::IOError("cannot create folder " + path + ": " + ec.message());
    return Status::OK();
  }

  Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) override {
    out->clear();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Fd in;
    struct stat st;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(path, &in, &st));
    return ReadUpTo(in.get(), path, max_bytes, out);
  }

  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    out->clear();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Fd in;
    struct stat st;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(path, &in, &st));
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return TooLarge(path, max_bytes);
    CIMPORT_RETURN_IF_ERROR(ReadUpTo(in.get(), path, max_bytes + 1, out));
    if (out->size() > max_bytes) {  // it grew while it was read
      out->clear();
      return TooLarge(path, max_bytes);
    }
    return Status::OK();
  }

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return Status::IOError("cannot create " + path + ": it is a symbolic link");
      if (!S_ISREG(st.st_mode))
        return Status::IOError("cannot create " + path + ": it " + ModeKind(st.st_mode));
      if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Status::IOError("cannot replace " + path + ": " + ErrnoText(errno));
    }
    int fd = ::open(path.c_str(), kCreateNew, 0644);
    if (fd < 0) {
      int err = errno;
      if (err == EEXIST)
        return Status::IOError("cannot create " + path + ": another file took its name meanwhile");
      return Status::IOError("cannot create " + path + ": " + ErrnoText(err));
    }
    return std::unique_ptr<WritableFile>(new PosixWritableFile(path, fd));
  }

  Status ProbeWritableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return Status::IOError("cannot create " + path + ": it is a symbolic link");
      if (!S_ISREG(st.st_mode))
        return Status::IOError("cannot create " + path + ": it " + ModeKind(st.st_mode));
    } else if (errno != ENOENT) {
      return Status::IOError("cannot create " + path + ": " + ErrnoText(errno));
    }
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
      return Status::IOError("cannot create " + path + ": " + ErrnoText(errno));
    return Status::OK();
  }

  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
    if (!fd.ok()) {
      int err = errno;
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return Status::IOError("cannot append to " + path + ": it is a symbolic link");
      return Status::IOError("cannot append to " + path + ": " + ErrnoText(err));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return Status::IOError("cannot append to " + path + ": it " + ModeKind(st.st_mode));
    if (::lseek(fd.get(), 0, SEEK_END) < 0)
      return Status::IOError("cannot append to " + path + ": " + ErrnoText(errno));
    int raw = fd.get();
    std::unique_ptr<WritableFile> file(
        new PosixWritableFile(path, raw, static_cast<std::size_t>(st.st_size)));
    (void)fd.release();
    return file;
  }

  Status WriteAt(const std::string& path, const FileId& expected, std::uint64_t offset,
                 std::string_view bytes) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.ok()) {
      int err = errno;
      return Status::IOError("cannot write " + path + ": " +
                             (err == ELOOP ? std::string("it is a symbolic link") : ErrnoText(err)));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Status::IOError("cannot write " + path + ": " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) return Status::IOError("cannot write " + path + ": it " + ModeKind(st.st_mode));
    if (IdOf(st) != expected)
      return Status::IOError("cannot write " + path + ": another file took its name meanwhile");
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n =
          ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Status::IOError("cannot write " + path + ": " + ErrnoText(n < 0 ? errno : EIO));
      done += static_cast<std::size_t>(n);
    }
    if (!fd.reset()) return Status::IOError("cannot write " + path + ": " + ErrnoText(errno));
    return Status::OK();
  }

  Status ReplaceFile(const std::string& from, const std::string& to) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({from, to}));
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Status::IOError("cannot move " + from + " to " + to + ": it is not an ordinary file");
    const bool replacing = ::lstat(to.c_str(), &st) == 0;
    if (replacing && !S_ISREG(st.st_mode))
      return Status::IOError("cannot replace " + to + ": it " + ModeKind(st.st_mode));
    ItselfLocks& locks = HeldItselfLocks();
    std::lock_guard<std::mutex> hold(locks.mu);
    PosixItselfLock* guard = replacing ? locks.Find(IdOf(st)) : nullptr;
    // The file put in place is locked before it takes the name, so that the name is never unguarded.
    Fd carried;
    struct stat carried_st;
    if (guard != nullptr) {
      carried = Fd(::open(from.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
      if (!carried.ok() || ::fstat(carried.get(), &carried_st) != 0 || !LockItselfByte(carried.get())) {
        return Status::IOError("cannot move " + from + " to " + to + ": the lock on " + to +
                               " cannot be carried to it (" + ErrnoText(errno) + ")");
      }
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
      return Status::IOError("cannot move " + from + " to " + to + ": " + ErrnoText(errno));
    if (guard != nullptr) {
      guard->fd = std::move(carried);  // lets the replaced file go
      guard->id = IdOf(carried_st);
    }
    return Status::OK();
  }

  Status Fingerprint(const std::string& path, FileFingerprint* fp) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Fd in;
    struct stat st;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(path, &in, &st));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (md == nullptr || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
      return Status::IOError("cannot compute the digest of " + path);
    std::string buffer(1 << 20, '\0');
    std::uint64_t total = 0;
    for (;;) {
      ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::IOError("cannot read " + path + ": " + ErrnoText(errno));
      if (n == 0) break;
      EVP_DigestUpdate(md.get(), buffer.data(), static_cast<std::size_t>(n));
      total += static_cast<std::uint64_t>(n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(md.get(), digest, &length) != 1)
      return Status::IOError("cannot compute the digest of " + path);
    fp->sha256 = Hex(digest, length);
    fp->id = IdOf(st);
    fp->size = total;
    return Status::OK();
  }

  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (base.back() != '/') base += '/';
    SweepScratchFolders(base);
    std::string name = base + kScratchPrefix + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
      return Status::IOError("cannot make a scratch folder in " + base + ": " + ErrnoText(errno));
    // The marker is made and locked under a name no sweep looks at, then given its own name, which it never
    // has unlocked while this process lives.
    const std::string marker = name + kScratchMarker, making = marker + ".new";
    Fd fd(::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    int err = fd.ok() ? 0 : errno;
    if (fd.ok() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) err = errno;
    if (fd.ok() && err == 0 && RenameNoReplace(AT_FDCWD, making.c_str(), AT_FDCWD, marker.c_str()) != 0)
      err = errno;
    if (err != 0) {
      if (fd.ok()) (void)::unlink(making.c_str());
      (void)::rmdir(name.c_str());
      return Status::IOError("cannot mark the scratch folder " + name + " as in use: " + ErrnoText(err));
    }
    return std::unique_ptr<ScratchFolder>(new PosixScratchFolder(name + "/", marker, std::move(fd)));
  }

  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    for (int attempt = 0; attempt < 5; ++attempt) {
      int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
      Fd fd(::open(path.c_str(), O_RDWR | flags, 0666));
      if (!fd.ok() && errno == EACCES) fd = Fd(::open(path.c_str(), O_RDONLY | flags, 0666));
      if (!fd.ok()) {
        int err = errno;
        struct stat st;
        const bool there = ::lstat(path.c_str(), &st) == 0;
        if (there && S_ISLNK(st.st_mode))
          return Status::IOError("cannot take the lock " + path + ": it is a symbolic link");
        if (err == EACCES && there && S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) {
          CIMPORT_RETURN_IF_ERROR(TakeAwayUnopenable(path, st));
          continue;
        }
        return Status::IOError("cannot take the lock " + path + ": " + ErrnoText(err));
      }
      struct stat st;
      if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Status::IOError("cannot take the lock " + path + ": it " + ModeKind(st.st_mode));
      // Whoever comes next, any user who may write the folder, can open it: the umask of its maker does not
      // narrow it. Done before it is locked, so that this program never holds a lock file that another user
      // may not open (see TakeAwayUnopenable).
      if (st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666) (void)::fchmod(fd.get(), 0666);
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
          return Status::IOError("another import is under way: another program holds the lock " + path);
        return Status::IOError("cannot take the lock " + path + ": " + ErrnoText(errno));
      }
      // The name may have been removed by the program that held the lock just before: then this lock guards
      // nothing, and the next attempt takes the new file.
      struct stat now;
      if (::lstat(path.c_str(), &now) == 0 && IdOf(now) == IdOf(st))
        return std::unique_ptr<FileLock>(new PosixFileLock(path, std::move(fd), IdOf(st)));
    }
    return Status::IOError("cannot take the lock " + path + ": it keeps being replaced");
  }

  Result<std::unique_ptr<FileLock>> LockFileItself(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    auto under_way = [&]() {
      return Status::IOError("another import is under way: another program is working on " + path);
    };
    ItselfLocks& locks = HeldItselfLocks();
    std::lock_guard<std::mutex> hold(locks.mu);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && locks.Find(IdOf(st)) != nullptr) return under_way();
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.ok()) return Status::IOError("cannot take the lock on " + path + ": " + ErrnoText(errno));
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return Status::IOError("cannot take the lock on " + path + ": it " + ModeKind(st.st_mode));
    if (locks.Find(IdOf(st)) != nullptr) return under_way();
    if (!LockItselfByte(fd.get())) {
      if (errno == EAGAIN || errno == EACCES) return under_way();
      return Status::IOError("cannot take the lock on " + path + ": " + ErrnoText(errno));
    }
    auto lock = std::make_unique<PosixItselfLock>(std::move(fd), IdOf(st));
    locks.held.push_back(lock.get());
    return std::unique_ptr<FileLock>(std::move(lock));
  }

 private:
  // Takes away the lock file `path` (`st`), which this user may not open: another user made it, with a mode
  // its umask narrowed (or a program that left it so). It is free when no program holds a lock on it: none
  // on this host does, and none anywhere holds it through this program, which lets every user open a lock
  // file before it locks it. It is moved aside in one step, so that what is judged is what was moved, judged
  // again there, and removed; one found held after all is put back. OK when it was taken away; otherwise
  // the error says another import is under way, or what to do.
  static Status TakeAwayUnopenable(const std::string& path, const struct stat& st) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const Status under_way =
        Status::IOError("another import is under way: another program holds the lock " + path);
    auto left = [&](const std::string& why) {
      return Status::IOError("cannot take the lock " + path + ": it was left by another user (user id " +
                             std::to_string(st.st_uid) + ") with mode " + mode +
                             ", which this user may not open, and " + why +
                             "; if no import is under way, remove it (its owner or an administrator can)");
    };
    if (LockedOnThisHost(st)) return under_way;
    const std::string aside = path + "." + std::to_string(::getpid()) + ".stale";
    if (RenameNoReplace(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str()) != 0)
      return left("it cannot be moved aside (" + ErrnoText(errno) + ")");
    struct stat moved;
    bool held = true;
    if (::lstat(aside.c_str(), &moved) == 0 && S_ISREG(moved.st_mode)) {
      Fd fd(::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
      // Opened now, it was opened up to all since it was looked at: its lock tells.
      held = fd.ok() ? ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 : LockedOnThisHost(moved);
    }
    if (held) {
      if (RenameNoReplace(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str()) != 0)
        return left("it was held after all and cannot be put back from " + aside);
      return under_way;
    }
    if (::unlink(aside.c_str()) != 0) return left("it cannot be removed (" + ErrnoText(errno) + ")");
    return Status::OK();
  }

  // The buffer grows as the file turns out to be longer, so a generous limit costs nothing on a small file.
  static Status ReadUpTo(int fd, const std::string& path, std::size_t max_bytes, std::string* out) {
    out->resize(std::min<std::size_t>(max_bytes, 64 * 1024));
    std::size_t got = 0;
    while (got < max_bytes) {
      if (got == out->size()) out->resize(std::min(max_bytes, out->size() * 2));
      ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out->clear();
        return Status::IOError("cannot read " + path + ": " + ErrnoText(errno));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out->resize(got);
    return Status::OK();
  }
};

}  // namespace

FileSystem* DefaultFileSystem() {
  static PosixFileSystem fs;
  return &fs;
}

std::string EntryNameKey(std::string_view name) { return std::string(name); }

bool EntryNameFits(std::string_view name) { return name.size() <= NAME_MAX; }

namespace file_system_parts {

bool IsPlainComponent(const std::string& c) { return !c.empty() && c != "." && c != ".."; }

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

}  // namespace file_system_parts

}  // namespace cimport
