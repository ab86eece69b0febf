/*
 * Implements file access on POSIX: buffered writing, copies that can keep the file they replace,
 * pattern lookup and reading. Callers reach it through DefaultFileSystem, whose single
 * PosixFileSystem holds no fields; state lives in open descriptors and in the buffer of a
 * PosixWritableFile. Both copying methods open and check the files themselves, then hand the
 * descriptors to CopyContent to move the bytes. CopyKeepingOld falls back to CopyFile when an
 * older version has already been kept. Failures come back as a Status naming the path, usually
 * with the system's own text.
 */
#include "util/file_system.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace cimport {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int err) { return std::strerror(err); }

bool IsSeparator(char c) { return c == '/'; }

// Gives the part after the last slash: "a/b.txt" yields "b.txt", a path without a slash is
// returned whole, and "a/" yields an empty name.
std::string BaseName(const std::string& path) {
  std::size_t pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Goes by the leading dot alone, so "." and ".." count as hidden too, while an empty name does
// not.
bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Gathers appended bytes in memory to save system calls. It owns the descriptor from construction
// on, and fd_ at -1 marks the file as closed.
class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixWritableFile() override {
    // After Close the descriptor is -1, so it is not closed twice. A file still open is flushed
    // here with the result dropped, so a caller that must know its data was written has to call
    // Close itself.
    if (fd_ >= 0) {
      (void)FlushBuffer();
      ::close(fd_);
    }
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return Status::IOError("file " + path_ + " is closed");
    buffer_.append(data);
    // The limit is a trigger, not a maximum: with 65,535 bytes held, appending 10 more flushes all
    // 65,545. An error here may therefore concern bytes from earlier appends.
    if (buffer_.size() >= kBufferLimit) return FlushBuffer();
    return Status::OK();
  }
  Status Flush() override {
    if (fd_ < 0) return Status::IOError("file " + path_ + " is closed");
    return FlushBuffer();
  }
  Status Sync() override {
    // Flush comes first because fsync only covers what the kernel already has, and it also turns
    // away a closed file before fsync sees the descriptor.
    CIMPORT_RETURN_IF_ERROR(Flush());
    if (::fsync(fd_) != 0) return Status::IOError("cannot sync " + path_ + ": " + ErrnoText(errno));
    return Status::OK();
  }
  Status Close() override {
    if (fd_ < 0) return Status::OK();
    // The descriptor is closed even when this flush fails, and the flush error, being the first,
    // is the one reported.
    Status s = FlushBuffer();
    if (::close(fd_) != 0 && s.ok()) s = Status::IOError("cannot close " + path_ + ": " + ErrnoText(errno));
    // Set even when close failed: Linux has released the descriptor by then, and closing the same
    // number again could hit a file opened since.
    fd_ = -1;
    return s;
  }

 private:
  static constexpr std::size_t kBufferLimit = 64 * 1024;

  // Loops because write may accept only part of what it is given: of 100 bytes the kernel may take
  // 60, and the next round starts at offset 60 with 40 left.
  Status FlushBuffer() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved at once, since the calls that follow may change errno.
        int err = errno;
        // Keeps only the unwritten tail, so that a later flush does not write the accepted bytes a
        // second time.
        buffer_.erase(0, done);
        return Status::IOError("cannot write " + path_ + ": " + ErrnoText(err));
      }
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return Status::OK();
  }

  std::string path_;
  int fd_;
  std::string buffer_;
};

// Copies the whole of `in` to `out`: in the kernel where it can, else through a buffer.
Status CopyContent(int in, int out, const std::string& from, const std::string& to, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // With a null offset sendfile advances the file position of `in` itself, so the read loop
    // below carries on exactly where this one stopped.
    ssize_t n = ::sendfile(out, in, nullptr, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the buffer below takes over (or finds the end)
    done += static_cast<std::size_t>(n);
  }
  // `size` was taken when the source was opened; this also ends the copy of an empty file without
  // a read.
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

// An open file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  // The source is left at -1, so exactly one of the two objects closes the descriptor.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }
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

// Whether two files of the same size hold the same bytes, read from their starts.
bool SameBytes(int a, int b) {
  char x[1 << 15], y[1 << 15];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(a, x, sizeof x, at);
    ssize_t m = n > 0 ? ::pread(b, y, static_cast<std::size_t>(n), at) : 0;
    // A read error or a short read of `b` counts as a difference, so a doubtful pair is never
    // reported as equal.
    if (n < 0 || m != n) return false;
    if (n == 0) return true;
    if (std::memcmp(x, y, static_cast<std::size_t>(n)) != 0) return false;
    at += n;
  }
}

// Ends a copy into the new file `to`: closed, or removed again when the copy failed.
Status Finish(Status s, Fd& out, const std::string& to, CopyOutcome* outcome) {
  // Closing can bring up a write error that was held back, so it has to happen before success is
  // declared. An earlier copy error takes precedence over it.
  if (!out.reset() && s.ok()) s = Status::IOError("cannot write " + to + ": " + ErrnoText(errno));
  if (!s.ok()) {
    ::unlink(to.c_str());
    return s;
  }
  *outcome = CopyOutcome::kCopied;
  return s;
}

class PosixFileSystem final : public FileSystem {
 public:
  bool IsOrdinaryFile(const std::string& path) override {
    // A trailing slash asks for a folder, so it is refused before the lookup. stat follows links,
    // so a link to a regular file passes, judged by the link's own name.
    if (path.empty() || IsSeparator(path.back())) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && !IsHiddenName(BaseName(path));
  }

  bool IsFolder(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool FindOrdinaryFile(const std::string& pattern) override {
    if (pattern.empty()) return false;
    std::size_t slash = pattern.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) name = "*";
    if (name.find_first_of("*?") == std::string::npos) return IsOrdinaryFile(pattern);
    std::error_code ec;
    // A folder that cannot be opened sets `ec`, which ends the loop at once and gives false.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (IsHiddenName(entry)) continue;
      if (::fnmatch(name.c_str(), entry.c_str(), 0) != 0) continue;
      // An entry that cannot be examined is passed over: the increment sets `ec` anew, so its
      // error does not end the search.
      if (it->is_regular_file(ec)) return true;
    }
    return false;
  }

  Status CopyFile(const std::string& from, const std::string& to) override {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Status::IOError("cannot read " + from + ": " + ErrnoText(errno));
    struct stat st;
    // Checks the opened descriptor rather than the path, so the file checked is the one that gets
    // copied.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(in);
      return Status::IOError("cannot read " + from + ": not a file");
    }
    // A new file is written in place (and removed again if the copy fails). A file that exists is replaced by
    // a new one renamed over it, so a failed copy never leaves it half-written and a second name of the old
    // file (KeepCopy) keeps the old content.
    std::string written = to;
    // O_EXCL makes the create itself tell a free name from a taken one, with no gap between a
    // check and the open.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool replacing = out < 0 && errno == EEXIST;
    if (replacing) {
      // The temporary name lies in the target's folder, "out/x.partial" for "out/x", as rename
      // needs both names on one file system. O_TRUNC empties a leftover of that name.
      written = to + ".partial";
      out = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (out < 0) {
      int err = errno;
      ::close(in);
      return Status::IOError("cannot copy " + from + " to " + to + ": " + ErrnoText(err));
    }
    Status s = CopyContent(in, out, from, to, static_cast<std::size_t>(st.st_size));
    ::close(in);
    // Must come before the rename, so that an error reported only at close still keeps the old
    // target in place.
    if (::close(out) != 0 && s.ok()) s = Status::IOError("cannot write " + to + ": " + ErrnoText(errno));
    if (s.ok() && replacing && ::rename(written.c_str(), to.c_str()) != 0) {
      s = Status::IOError("cannot replace " + to + ": " + ErrnoText(errno));
    }
    // `written` is the new target or the ".partial" file, so a failed replacement removes only the
    // latter.
    if (!s.ok()) ::unlink(written.c_str());
    return s;
  }

  // The same as the default, in as few calls as the per-file path allows: a new target is created at once, an
  // existing one is compared before anything is written, and the old one is kept by moving it aside.
  Status CopyKeepingOld(const std::string& from, const std::string& to, const std::string& keep_as,
                        CopyOutcome* outcome) override {
    *outcome = CopyOutcome::kNoSource;
    if (IsHiddenName(BaseName(from))) return Status::OK();
    // A source that is missing, cannot be opened or is no regular file gives OK with kNoSource, so
    // callers must look at the outcome as well as the status.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::OK();
    std::size_t size = static_cast<std::size_t>(st.st_size);

    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.ok()) return Finish(CopyContent(in.get(), out.get(), from, to, size), out, to, outcome);
    if (errno != EEXIST)
      return Status::IOError("cannot copy " + from + " to " + to + ": " + ErrnoText(errno));

    Fd old(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat old_st;
    if (!old.ok() || ::fstat(old.get(), &old_st) != 0 || !S_ISREG(old_st.st_mode)) {
      return Status::IOError("cannot replace " + to + ": it is not a file");
    }
    // Comparing sizes first spares reading files that must differ.
    if (static_cast<std::size_t>(old_st.st_size) == size && SameBytes(in.get(), old.get())) {
      *outcome = CopyOutcome::kUnchanged;
      return Status::OK();
    }
    old.reset();
    if (::lseek(in.get(), 0, SEEK_SET) != 0)
      return Status::IOError("cannot read " + from + ": " + ErrnoText(errno));

    // Asked only once the contents are known to differ, so an identical target is fine without a
    // place to keep it.
    if (keep_as.empty())
      return Status::IOError("cannot replace " + to + ": there is no folder to keep the old file in");
    // A file already at `keep_as` is left alone, so the first version kept stays and the content
    // replaced now is not kept.
    struct stat kept_st;
    if (::stat(keep_as.c_str(), &kept_st) == 0) {
      // Kept already: replace through a new file renamed over the old.
      in.reset();
      Status s = CopyFile(from, to);
      if (s.ok()) *outcome = CopyOutcome::kCopied;
      return s;
    }
    std::size_t slash = keep_as.find_last_of('/');
    if (slash != std::string::npos) CIMPORT_RETURN_IF_ERROR(CreateFolders(keep_as.substr(0, slash)));
    // Frees the target's name without copying its bytes; if the move fails, the target is still in
    // place.
    if (::rename(to.c_str(), keep_as.c_str()) != 0) {
      return Status::IOError("cannot keep " + to + " as " + keep_as + ": " + ErrnoText(errno));
    }
    out = Fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    Status s = out.ok() ? CopyContent(in.get(), out.get(), from, to, size)
                        : Status::IOError("cannot copy " + from + " to " + to + ": " + ErrnoText(errno));
    s = Finish(s, out, to, outcome);
    if (!s.ok()) ::rename(keep_as.c_str(), to.c_str());  // the old file goes back where it was
    return s;
  }

  Status KeepCopy(const std::string& from, const std::string& to) override {
    // A hard link gives the same file a second name without copying. The old content survives
    // under it because CopyFile renames a new file over an existing target instead of writing into
    // it.
    if (::link(from.c_str(), to.c_str()) == 0) return Status::OK();
    // Without this check the fallback to CopyFile would replace the file already kept.
    if (errno == EEXIST) return Status::IOError("cannot keep " + from + " as " + to + ": it exists");
    return CopyFile(from, to);
  }

  Status CreateFolders(const std::string& path) override {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return Status::IOError("cannot create folder " + path + ": " + ec.message());
    return Status::OK();
  }

  Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) override {
    out->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::IOError("cannot read " + path + ": " + ErrnoText(errno));
    out->resize(max_bytes);
    in.read(out->data(), static_cast<std::streamsize>(max_bytes));
    // Cuts the string to what was read: with a limit of 512 and a file of 20 bytes, 20 remain.
    // Such a short read sets the stream's fail bit, so only bad() is tested afterwards.
    out->resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return Status::IOError("cannot read " + path);
    return Status::OK();
  }

  Status ReadFile(const std::string& path, std::string* out) override {
    out->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::IOError("cannot read " + path + ": " + ErrnoText(errno));
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Status::IOError("cannot read " + path);
    return Status::OK();
  }

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Status::IOError("cannot create " + path + ": " + ErrnoText(errno));
    // The returned object takes over the descriptor and closes it.
    return std::unique_ptr<WritableFile>(new PosixWritableFile(path, fd));
  }
};

}  // namespace

// Built only from the interface's own calls. Unlike the POSIX override it does not compare
// contents, so it replaces an equal target too and does not report kUnchanged.
Status FileSystem::CopyKeepingOld(const std::string& from, const std::string& to, const std::string& keep_as,
                                  CopyOutcome* outcome) {
  *outcome = CopyOutcome::kNoSource;
  if (!IsOrdinaryFile(from)) return Status::OK();
  if (IsOrdinaryFile(to) && keep_as.empty()) {
    return Status::IOError("cannot replace " + to + ": there is no folder to keep the old file in");
  }
  // The old file must be kept before CopyFile replaces it. One already at `keep_as` stays as it
  // is.
  if (IsOrdinaryFile(to) && !IsOrdinaryFile(keep_as)) {
    std::size_t slash = keep_as.find_last_of('/');
    if (slash != std::string::npos) CIMPORT_RETURN_IF_ERROR(CreateFolders(keep_as.substr(0, slash)));
    CIMPORT_RETURN_IF_ERROR(KeepCopy(to, keep_as));
  }
  CIMPORT_RETURN_IF_ERROR(CopyFile(from, to));
  *outcome = CopyOutcome::kCopied;
  return Status::OK();
}

// The object is created on the first call and shared by later ones; callers must not delete it.
FileSystem* DefaultFileSystem() {
  static PosixFileSystem fs;
  return &fs;
}

}  // namespace cimport
