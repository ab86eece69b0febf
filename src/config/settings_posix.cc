// The program's own settings on POSIX: an INI file in the user's configuration folder, looked at before it is
// opened so that nothing there can block or mislead a read.
//
// The parts of this file:
//   - what is at the settings file's place, and why it is skipped (FileDescriptor, KindOf, InspectSettingsFile)
//   - where the file is (PlatformStorePath) and the store over it (OpenPlatformStore, NoStore)
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "config/settings.h"
#include "config/settings_platform.h"

namespace cimport::config {

const char* const kDefaultSourceFolder = "";
const char* const kDefaultTargetFolder = "";

namespace {

constexpr const char* kOrganisation = "complaint-import";
constexpr const char* kApplication = "complaint-import";

// Closes a file descriptor when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "an unusual kind of file";
}

Status Skipped(const std::string& path, const std::string& why) {
  return Status::IOError("the settings file " + path + " " + why + ": it was not read and is not written");
}

// OK when the store may read `path`: a regular file (a symbolic link is followed) of at most
// Settings::kMaxFileSize bytes that this user can read, or nothing at all, so that a Sync creates it.
// Otherwise why not. Never blocks: the type is taken from stat before anything is opened, so a FIFO or device
// is never opened, and the open that confirms a regular file is non-blocking.
Status InspectSettingsFile(const std::string& path) {
  struct stat link_info;
  const bool is_link = ::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode);
  const std::string link_prefix = is_link ? "a symbolic link to " : "";

  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    const int err = errno;
    if (is_link && err == ENOENT) return Skipped(path, "is a symbolic link to nothing");
    // Nothing there, or a folder on the way is missing or not a folder: nothing is read, and a Sync reports
    // what stops the write.
    if (err == ENOENT || err == ENOTDIR) return Status::OK();
    return Skipped(path, std::string("cannot be examined (") + ::strerror(err) + ")");
  }
  if (!S_ISREG(info.st_mode)) {
    return Skipped(path, "is not a regular file (" + link_prefix + KindOf(info.st_mode) + ")");
  }

  // Confirms what stat said on the file itself, and that this user can read it: a store that read nothing
  // would replace the file on the next Sync, losing what was in it.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Skipped(path, std::string("cannot be opened (") + ::strerror(errno) + ")");
  if (::fstat(fd.get(), &info) != 0) {
    return Skipped(path, std::string("cannot be examined (") + ::strerror(errno) + ")");
  }
  if (!S_ISREG(info.st_mode)) {
    return Skipped(path, "is not a regular file (" + link_prefix + KindOf(info.st_mode) + ")");
  }
  if (info.st_size > Settings::kMaxFileSize) {
    return Skipped(path, "is larger than " + std::to_string(Settings::kMaxFileSize / (1 << 20)) + " MiB");
  }
  return Status::OK();
}

}  // namespace

// The place Qt's native store used for the user's file on Linux, so that settings written before are found:
// $XDG_CONFIG_HOME, else ~/.config.
std::string PlatformStorePath() {
  std::string folder;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] != '\0') {
    folder = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    folder = std::string(home) + "/.config";
  }
  return folder + "/" + kOrganisation + "/" + kApplication + ".conf";
}

// The INI file at that place, and no fallback files besides.
std::unique_ptr<SettingsStore> OpenPlatformStore(Status* skipped) {
  const std::string path = PlatformStorePath();
  Status inspected = InspectSettingsFile(path);
  if (inspected.ok()) {
    Result<std::unique_ptr<SettingsStore>> store =
        OpenIniFile(*DefaultFileSystem(), path, static_cast<std::size_t>(Settings::kMaxFileSize));
    if (store.ok()) return std::move(*store);
    inspected = Skipped(path, "cannot be read (" + store.status().message() + ")");
  }
  if (skipped != nullptr) *skipped = std::move(inspected);
  return nullptr;
}

// Why there is no store: what is at the settings file's place now, or, if that has become usable since, that
// it was not when the program started.
Status NoStore() {
  const std::string path = PlatformStorePath();
  Status inspected = InspectSettingsFile(path);
  if (!inspected.ok()) return inspected;
  return Status::IOError("the settings file " + path + " was not opened: the settings were not written");
}

}  // namespace cimport::config
