#include "config/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>
#include <utility>

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#endif

namespace cimport::config {
namespace {

constexpr const char* kOrganisation = "complaint-import";
constexpr const char* kApplication = "complaint-import";

#ifdef _WIN32
// The data folder of an installed complaint application, and that of a development copy for the source.
constexpr const char* kDefaultTargetFolder = "c:\\vesko\\data\\";
constexpr const char* kDefaultSourceFolder = "c:\\dev\\complain\\data\\";

// The registry key: nothing there can block a read, so it is opened as it is.
std::unique_ptr<QSettings> OpenPlatformStore(Status* /*skipped*/) {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                     kApplication);
}

QString PlatformStorePath() { return QString(); }

Status NoStore() { return Status::IOError("no settings store is open: the settings were not written"); }

#else
constexpr const char* kDefaultTargetFolder = "";
constexpr const char* kDefaultSourceFolder = "";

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

Status Skipped(const QString& path, const std::string& why) {
  return Status::IOError("the settings file " + path.toStdString() + " " + why +
                         ": it was not read and is not written");
}

// OK when QSettings may be given `path`: a regular file (a symbolic link is followed) of at most
// Settings::kMaxFileSize bytes that this user can read, or nothing at all, so that a Sync creates it.
// Otherwise why not. Never blocks: the type is taken from stat before anything is opened, so a FIFO or device
// is never opened, and the open that confirms a regular file is non-blocking.
Status InspectSettingsFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat link_info;
  const bool is_link = ::lstat(native.constData(), &link_info) == 0 && S_ISLNK(link_info.st_mode);
  const std::string link_prefix = is_link ? "a symbolic link to " : "";

  struct stat info;
  if (::stat(native.constData(), &info) != 0) {
    const int err = errno;
    if (is_link && err == ENOENT) return Skipped(path, "is a symbolic link to nothing");
    // Nothing there, or a folder on the way is missing or not a folder: QSettings reads nothing and reports
    // the failure to write.
    if (err == ENOENT || err == ENOTDIR) return Status::OK();
    return Skipped(path, std::string("cannot be examined (") + ::strerror(err) + ")");
  }
  if (!S_ISREG(info.st_mode)) {
    return Skipped(path, "is not a regular file (" + link_prefix + KindOf(info.st_mode) + ")");
  }

  // Confirms what stat said on the file itself, and that this user can read it: QSettings would otherwise
  // read nothing and then replace the file on the next Sync, losing what was in it.
  FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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

// Worked out as Qt's native store on Linux works out its user file, so that it is the same file.
QString PlatformStorePath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config");
  return folder + u'/' + QString::fromUtf8(kOrganisation) + u'/' + QString::fromUtf8(kApplication) +
         QStringLiteral(".conf");
}

// An explicit INI file at the place of Qt's native store (on Unix the native format is INI): the same file
// as before, but without the fallback files the native store also reads.
std::unique_ptr<QSettings> OpenPlatformStore(Status* skipped) {
  const QString path = PlatformStorePath();
  Status inspected = InspectSettingsFile(path);
  if (!inspected.ok()) {
    if (skipped != nullptr) *skipped = std::move(inspected);
    return nullptr;
  }
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

// Why there is no store: what is at the settings file's place now, or, if that has become usable since, that
// it was not when the program started.
Status NoStore() {
  const QString path = PlatformStorePath();
  Status inspected = InspectSettingsFile(path);
  if (!inspected.ok()) return inspected;
  return Status::IOError("the settings file " + path.toStdString() +
                         " was not opened: the settings were not written");
}
#endif

}  // namespace

std::unique_ptr<QSettings> Settings::OpenUserStore() { return OpenUserStore(nullptr); }

std::unique_ptr<QSettings> Settings::OpenUserStore(Status* skipped) {
  if (skipped != nullptr) *skipped = Status::OK();
  return OpenPlatformStore(skipped);
}

std::string Settings::UserStorePath() { return PlatformStorePath().toStdString(); }

std::string Settings::Text(const char* key, const char* fallback) const {
  if (store_ == nullptr) return fallback;
  QVariant value = store_->value(QString::fromUtf8(key), QString::fromUtf8(fallback));
  // A hand-written value with an unquoted comma comes back as a list: rejoin it rather than lose it.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',').toStdString();
  return value.toString().toStdString();
}

std::string Settings::databasePassword() const {
  return Text(kDatabasePasswordKey, kDefaultDatabasePassword);
}

std::string Settings::ConnectString() const { return ";PWD=" + databasePassword(); }

std::string Settings::jetOdbcDriver() const { return Text(kJetOdbcDriverKey, ""); }
std::string Settings::odbcDriver() const { return Text(kOdbcDriverKey, ""); }

std::string Settings::sourceStartFolder() const { return Text(kSourceStartFolderKey, kDefaultSourceFolder); }

std::string Settings::targetStartFolder() const { return Text(kTargetStartFolderKey, kDefaultTargetFolder); }

void Settings::setSourceStartFolder(const std::string& folder) {
  if (store_ == nullptr) return;
  store_->setValue(QString::fromUtf8(kSourceStartFolderKey), QString::fromStdString(folder));
}

void Settings::setTargetStartFolder(const std::string& folder) {
  if (store_ == nullptr) return;
  store_->setValue(QString::fromUtf8(kTargetStartFolderKey), QString::fromStdString(folder));
}

Status Settings::Sync() {
  if (store_ == nullptr) return NoStore();
  store_->sync();
  switch (store_->status()) {
    case QSettings::NoError:
      return Status::OK();
    case QSettings::AccessError:
      return Status::IOError("cannot write the settings file " + store_->fileName().toStdString());
    case QSettings::FormatError:
      return Status::IOError("the settings file " + store_->fileName().toStdString() + " is malformed");
  }
  return Status::IOError("cannot write the settings file " + store_->fileName().toStdString());
}

std::string DialogFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

}  // namespace cimport::config
