#include "config/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace cimport::config {
namespace {

constexpr const char* kOrganisation = "complaint-import";
constexpr const char* kApplication = "complaint-import";

#ifdef _WIN32
// The data folder of an installed complaint application, and that of a development copy for the source.
constexpr const char* kDefaultTargetFolder = "c:\\vesko\\data\\";
constexpr const char* kDefaultSourceFolder = "c:\\dev\\complain\\data\\";
#else
constexpr const char* kDefaultTargetFolder = "";
constexpr const char* kDefaultSourceFolder = "";
#endif

}  // namespace

std::unique_ptr<QSettings> Settings::OpenUserStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                     kApplication);
}

std::string Settings::Text(const char* key, const char* fallback) const {
  QVariant value = store_->value(QString::fromUtf8(key), QString::fromUtf8(fallback));
  // A hand-written value with an unquoted comma comes back as a list: rejoin it rather than lose it.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',').toStdString();
  return value.toString().toStdString();
}

std::string Settings::databasePassword() const {
  return Text(kDatabasePasswordKey, kDefaultDatabasePassword);
}

std::string Settings::ConnectString() const { return ";PWD=" + databasePassword(); }

std::string Settings::sourceStartFolder() const { return Text(kSourceStartFolderKey, kDefaultSourceFolder); }

std::string Settings::targetStartFolder() const { return Text(kTargetStartFolderKey, kDefaultTargetFolder); }

void Settings::setSourceStartFolder(const std::string& folder) {
  store_->setValue(QString::fromUtf8(kSourceStartFolderKey), QString::fromStdString(folder));
}

void Settings::setTargetStartFolder(const std::string& folder) {
  store_->setValue(QString::fromUtf8(kTargetStartFolderKey), QString::fromStdString(folder));
}

Status Settings::Sync() {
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
