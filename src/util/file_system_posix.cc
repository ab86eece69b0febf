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
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace cimport {
namespace {

using file_system_parts::Components;
using file_system_parts::Escaped;
using file_system_parts::Hex;
using file_system_parts::HoldsControl;
using file_system_parts::Join;
using file_system_parts::RefuseNul;
using file_system_parts::SplitName;
using file_system_parts::TooLarge;

namespace fs = std::filesystem;

std::string ErrnoText(int err) { return std::strerror(err); }

bool IsSeparator(char c) { return c == '/'; }

std::string BaseName(const std::string& path) {
  std::size_t pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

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

bool IsPlainComponent(const std::string& c) { return !c.empty() && c != "." && c != ".."; }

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

// Whether two files of the same size hold the same bytes, read from their starts.
bool SameBytes(int a, int b) {
  char x[1 << 15], y[1 << 15];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(a, x, sizeof x, at);
    ssize_t m = n > 0 ? ::pread(b, y, static_cast<std::size_t>(n), at) : 0;
    if (n < 0 || m != n) return false;
    if (n == 0) return true;
    if (std::memcmp(x, y, static_cast<std::size_t>(n)) != 0) return false;
    at += n;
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

class PosixScratchFolder final : public ScratchFolder {
 public:
  explicit PosixScratchFolder(std::string path) : path_(std::move(path)) {}
  ~PosixScratchFolder() override {
    Fd dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.ok()) {
      if (DIR* d = ::fdopendir(::dup(dir.get()))) {
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(d)) {
          std::string name = e->d_name;
          if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
        for (const std::string& name : names) (void)::unlinkat(dir.get(), name.c_str(), 0);
      }
    }
    (void)::rmdir(path_.c_str());
  }
  const std::string& path() const override { return path_; }

 private:
  std::string path_;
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

class PosixFileSystem final : public FileSystem {
 public:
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

  // The two ends of a copy, opened as CopyBeneath and ProbeBeneath need them.
  struct Ends {
    std::string dir, leaf, to_below, to_path;
    Fd in;  // the source file, open to read; not ok when there is nothing to copy
    struct stat st {};
    Fd dst;  // the target folder
  };

  // Opens the source file and the target folder of a copy of `name`, never through a link. A source that is
  // absent or may not be read leaves `e->in` not ok (the reason in `placed->not_read`), and so does a name
  // with a control character, which no copy makes (Windows allows none); a target folder that is missing or
  // reached through a link is an error.
  Status OpenEnds(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                  Ends* e, PlacedFile* placed) {
    *placed = PlacedFile();
    CIMPORT_RETURN_IF_ERROR(
        RefuseNul({from.folder, from.below, to.folder, to.below, keep.folder, keep.below}));
    if (HoldsControl(name)) {
      placed->source_path = from.folder + Escaped(Join(from.below, name));
      placed->not_read = "its name holds a control character";
      return Status::OK();
    }
    SplitName(name, &e->dir, &e->leaf);
    const std::string& leaf = e->leaf;
    const std::string from_below = Join(from.below, e->dir);
    e->to_below = Join(to.below, e->dir);
    placed->source_path = from.folder + Join(from_below, leaf);
    e->to_path = to.folder + Join(e->to_below, leaf);
    if (!IsPlainComponent(leaf)) return Status::OK();
    if (IsHiddenName(leaf)) return Status::OK();  // a hidden file counts as absent

    // The source: every folder on the way and the file itself opened without following a link.
    Walked src = OpenBeneath(from.folder, from_below, /*create=*/false);
    if (!src.fd.ok()) {
      if (!src.absent) placed->not_read = src.why;
      return Status::OK();
    }
    Fd in(::openat(src.fd.get(), leaf.c_str(), kOpenToRead));
    if (!in.ok()) {
      int err = errno;
      if (err != ENOENT) placed->not_read = "the file " + Describe(src.fd.get(), leaf.c_str(), err);
      return Status::OK();
    }
    if (::fstat(in.get(), &e->st) != 0 || !S_ISREG(e->st.st_mode)) {
      placed->not_read = "the file " + ModeKind(e->st.st_mode);
      return Status::OK();
    }

    // The target folder must exist, and is never reached through a link.
    Walked dst = OpenBeneath(to.folder, e->to_below, /*create=*/false);
    if (!dst.fd.ok())
      return Status::IOError("cannot copy " + placed->source_path + " to " + e->to_path + ": " + dst.why);
    placed->to_folder = Beneath{to.folder, e->to_below};
    placed->to_name = leaf;
    e->in = std::move(in);
    e->dst = std::move(dst.fd);
    return Status::OK();
  }

  Status ProbeBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                      PlacedFile* placed) override {
    Ends e;
    CIMPORT_RETURN_IF_ERROR(OpenEnds(from, to, keep, name, &e, placed));
    if (!e.in.ok()) return Status::OK();
    const std::string& to_path = e.to_path;
    auto cannot_write = [&]() -> Status {
      if (::faccessat(e.dst.get(), ".", W_OK, AT_EACCESS) == 0) return Status::OK();
      return Status::IOError("cannot copy " + placed->source_path + " to " + to_path + ": " +
                             ErrnoText(errno));
    };
    struct stat old_st;
    if (::fstatat(e.dst.get(), e.leaf.c_str(), &old_st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        return Status::IOError("cannot copy " + placed->source_path + " to " + to_path + ": " +
                               ErrnoText(errno));
      CIMPORT_RETURN_IF_ERROR(cannot_write());
      placed->outcome = CopyOutcome::kCopied;
      placed->path = to_path;
      return Status::OK();
    }
    Fd old(::openat(e.dst.get(), e.leaf.c_str(), kOpenToRead));
    if (!old.ok()) {
      return Status::IOError("cannot replace " + to_path + ": it " +
                             Describe(e.dst.get(), e.leaf.c_str(), errno));
    }
    if (::fstat(old.get(), &old_st) != 0 || !S_ISREG(old_st.st_mode))
      return Status::IOError("cannot replace " + to_path + ": it " + ModeKind(old_st.st_mode));
    if (old_st.st_size == e.st.st_size && SameBytes(e.in.get(), old.get())) {
      placed->outcome = CopyOutcome::kUnchanged;
      return Status::OK();
    }
    if (keep.folder.empty())
      return Status::IOError("cannot replace " + to_path + ": there is no folder to keep the old file in");
    CIMPORT_RETURN_IF_ERROR(cannot_write());
    placed->outcome = CopyOutcome::kCopied;
    placed->path = to_path;
    placed->kept_folder = Beneath{keep.folder, Join(keep.below, e.dir)};
    placed->kept_name = e.leaf;  // or "name.~2~" and on, when that name is taken by then
    placed->kept_path = keep.folder + Join(placed->kept_folder.below, e.leaf);
    return Status::OK();
  }

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    Ends e;
    CIMPORT_RETURN_IF_ERROR(OpenEnds(from, to, keep, name, &e, placed));
    if (!e.in.ok()) return Status::OK();
    const std::string& dir = e.dir;
    const std::string& leaf = e.leaf;
    const std::string& to_path = e.to_path;
    Fd& in = e.in;
    const struct stat& st = e.st;
    const int dst = e.dst.get();
    const std::size_t size = static_cast<std::size_t>(st.st_size);

    Fd out(::openat(dst, leaf.c_str(), kCreateNew, 0600));
    if (out.ok()) return Write(in, out, dst, size, st.st_mode, nullptr, to_path, placed);
    if (errno != EEXIST)
      return Status::IOError("cannot copy " + placed->source_path + " to " + to_path + ": " +
                             ErrnoText(errno));

    // A file of that name is there: left alone when it already holds these bytes, else kept and replaced.
    Fd old(::openat(dst, leaf.c_str(), kOpenToRead));
    struct stat old_st;
    if (!old.ok()) {
      return Status::IOError("cannot replace " + to_path + ": it " + Describe(dst, leaf.c_str(), errno));
    }
    if (::fstat(old.get(), &old_st) != 0 || !S_ISREG(old_st.st_mode))
      return Status::IOError("cannot replace " + to_path + ": it " + ModeKind(old_st.st_mode));
    if (static_cast<std::size_t>(old_st.st_size) == size && SameBytes(in.get(), old.get())) {
      placed->outcome = CopyOutcome::kUnchanged;
      return Status::OK();
    }
    old.reset();
    if (::lseek(in.get(), 0, SEEK_SET) != 0)
      return Status::IOError("cannot read " + placed->source_path + ": " + ErrnoText(errno));
    if (keep.folder.empty())
      return Status::IOError("cannot replace " + to_path + ": there is no folder to keep the old file in");

    const std::string keep_below = Join(keep.below, dir);
    Walked kept = OpenBeneath(keep.folder, keep_below, /*create=*/true);
    if (!kept.fd.ok()) return Status::IOError("cannot keep " + to_path + " before replacing it: " + kept.why);
    std::string kept_name = leaf;
    for (int n = 2;; ++n) {
      if (RenameNoReplace(dst, leaf.c_str(), kept.fd.get(), kept_name.c_str()) == 0) break;
      if (errno != EEXIST || n > 10000) {
        return Status::IOError("cannot keep " + to_path + " as " + keep.folder + Join(keep_below, kept_name) +
                               ": " + ErrnoText(errno));
      }
      kept_name = leaf + ".~" + std::to_string(n) + "~";
    }
    placed->kept_folder = Beneath{keep.folder, keep_below};
    placed->kept_name = kept_name;
    placed->kept_path = keep.folder + Join(keep_below, kept_name);
    placed->kept_stat = StatOf(old_st);  // a move changes neither the file nor its times

    out = Fd(::openat(dst, leaf.c_str(), kCreateNew, 0600));
    Status s = out.ok() ? Write(in, out, dst, size, old_st.st_mode, &old_st, to_path, placed)
                        : Status::IOError("cannot copy " + placed->source_path + " to " + to_path + ": " +
                                          ErrnoText(errno));
    if (!s.ok()) {
      // The old file goes back where it was; if its name was taken meanwhile it stays kept.
      if (RenameNoReplace(kept.fd.get(), kept_name.c_str(), dst, leaf.c_str()) == 0) {
        placed->kept_path.clear();
        placed->kept_name.clear();
      }
    }
    return s;
  }

  Status UndoCopy(const PlacedFile& placed) override {
    if (placed.outcome != CopyOutcome::kCopied) return Status::OK();
    CIMPORT_RETURN_IF_ERROR(
        RefuseNul({placed.to_folder.folder, placed.to_folder.below, placed.to_name, placed.kept_folder.folder,
                   placed.kept_folder.below, placed.kept_name}));
    Walked dst = OpenBeneath(placed.to_folder.folder, placed.to_folder.below, /*create=*/false);
    if (!dst.fd.ok()) return Status::IOError("cannot undo the copy to " + placed.path + ": " + dst.why);
    struct stat st;
    if (::fstatat(dst.fd.get(), placed.to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdOf(st) == placed.written) {
      if (::unlinkat(dst.fd.get(), placed.to_name.c_str(), 0) != 0)
        return Status::IOError("cannot remove " + placed.path + ": " + ErrnoText(errno));
    }
    if (placed.kept_name.empty()) return Status::OK();
    Walked kept = OpenBeneath(placed.kept_folder.folder, placed.kept_folder.below, /*create=*/false);
    if (!kept.fd.ok() ||
        RenameNoReplace(kept.fd.get(), placed.kept_name.c_str(), dst.fd.get(), placed.to_name.c_str()) != 0) {
      return Status::IOError("cannot put " + placed.kept_path + " back as " + placed.path + ": " +
                             (kept.fd.ok() ? ErrnoText(errno) : kept.why));
    }
    return Status::OK();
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
    if (::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return Status::IOError("cannot replace " + to + ": it " + ModeKind(st.st_mode));
    if (::rename(from.c_str(), to.c_str()) != 0)
      return Status::IOError("cannot move " + from + " to " + to + ": " + ErrnoText(errno));
    return Status::OK();
  }

  Status MoveBeneath(const Beneath& from, const Beneath& to) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({from.folder, from.below, to.folder, to.below}));
    std::string from_dir, from_leaf, to_dir, to_leaf;
    SplitName(from.below, &from_dir, &from_leaf);
    SplitName(to.below, &to_dir, &to_leaf);
    auto cannot = [&](const std::string& why) {
      return Status::IOError("cannot move " + from.Path() + " to " + to.Path() + ": " + why);
    };
    if (!IsPlainComponent(from_leaf) || !IsPlainComponent(to_leaf)) return cannot("not a file name");
    Walked src = OpenBeneath(from.folder, from_dir, /*create=*/false);
    if (!src.fd.ok()) return cannot(src.why);
    struct stat st;
    if (::fstatat(src.fd.get(), from_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return cannot("it " + Describe(src.fd.get(), from_leaf.c_str(), errno));
    if (!S_ISREG(st.st_mode)) return cannot("it " + ModeKind(st.st_mode));
    Walked dst = OpenBeneath(to.folder, to_dir, /*create=*/true);
    if (!dst.fd.ok()) return cannot(dst.why);
    if (RenameNoReplace(src.fd.get(), from_leaf.c_str(), dst.fd.get(), to_leaf.c_str()) != 0)
      return cannot(errno == EEXIST ? std::string("a file of that name exists") : ErrnoText(errno));
    return Status::OK();
  }

  Status StatBeneath(const Beneath& at, FileStat* out) override {
    *out = FileStat();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({at.folder, at.below}));
    std::string dir, leaf;
    SplitName(at.below, &dir, &leaf);
    if (!IsPlainComponent(leaf)) return Status::InvalidArgument("not a file name: " + at.Path());
    Walked w = OpenBeneath(at.folder, dir, /*create=*/false);
    if (!w.fd.ok()) {
      if (w.absent) return Status::OK();
      return Status::IOError("cannot look at " + at.Path() + ": " + w.why);
    }
    struct stat st;
    if (::fstatat(w.fd.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Status::OK();
      return Status::IOError("cannot look at " + at.Path() + ": " + ErrnoText(errno));
    }
    *out = StatOf(st);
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
    std::string name = base + "complaint-import.XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
      return Status::IOError("cannot make a scratch folder in " + base + ": " + ErrnoText(errno));
    return std::unique_ptr<ScratchFolder>(new PosixScratchFolder(name + "/"));
  }

  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    for (int attempt = 0; attempt < 5; ++attempt) {
      int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
      Fd fd(::open(path.c_str(), O_RDWR | flags, 0644));
      if (!fd.ok() && errno == EACCES) fd = Fd(::open(path.c_str(), O_RDONLY | flags, 0644));
      if (!fd.ok()) {
        int err = errno;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
          return Status::IOError("cannot take the lock " + path + ": it is a symbolic link");
        return Status::IOError("cannot take the lock " + path + ": " + ErrnoText(err));
      }
      struct stat st;
      if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Status::IOError("cannot take the lock " + path + ": it " + ModeKind(st.st_mode));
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

 private:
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

  // Fills the new target `out` (named placed->to_name in `dir`) with the `size` bytes of `in`, gives it
  // `mode` and, when `owner` is given, that file's owner where the user may set it, and records it in
  // `placed`; on failure removes it again.
  static Status Write(Fd& in, Fd& out, int dir, std::size_t size, mode_t mode, const struct stat* owner,
                      const std::string& to_path, PlacedFile* placed) {
    struct stat made;
    Status s;
    if (::fstat(out.get(), &made) != 0)
      s = Status::IOError("cannot copy to " + to_path + ": " + ErrnoText(errno));
    if (s.ok()) s = CopyContent(in.get(), out.get(), placed->source_path, to_path, size);
    if (s.ok() && owner != nullptr && owner->st_uid != made.st_uid)
      (void)::fchown(out.get(), owner->st_uid, owner->st_gid);
    if (s.ok() && ::fchmod(out.get(), mode & 0777) != 0)
      s = Status::IOError("cannot set the permissions of " + to_path + ": " + ErrnoText(errno));
    struct stat written;
    if (s.ok() && ::fstat(out.get(), &written) != 0)
      s = Status::IOError("cannot copy to " + to_path + ": " + ErrnoText(errno));
    if (!out.reset() && s.ok()) s = Status::IOError("cannot write " + to_path + ": " + ErrnoText(errno));
    if (!s.ok()) {
      ::unlinkat(dir, placed->to_name.c_str(), 0);
      return s;
    }
    placed->outcome = CopyOutcome::kCopied;
    placed->path = to_path;
    placed->written = IdOf(made);
    placed->written_stat = StatOf(written);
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

}  // namespace cimport
