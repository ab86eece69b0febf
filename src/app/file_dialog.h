#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/form_view.h"

class QFileDialog;
class QString;
class QWidget;

namespace cimport::app {

// The window's file-open dialog (OpenFileRequest is the form's); tests substitute a scripted one.
class FileDialog {
 public:
  virtual ~FileDialog() = default;

  // Shows the dialog modally over `parent` (may be null) and waits. The full path of the chosen file, which
  // exists, in the platform's own separators; nullopt when the operator cancelled.
  virtual std::optional<std::string> ChooseFile(QWidget* parent, const OpenFileRequest& request) = 0;
};

// `folder`, or the user's documents folder when `folder` is empty: the folder a file dialog opens in.
std::string DialogFolder(const std::string& folder);

// The platform's own file-open dialog (QFileDialog, native where the platform has one). Stateless; lives for
// the whole program; never null.
FileDialog* PlatformFileDialog();

// A name filter "Name (*.MDB)" as one that matches in any letter case also where the dialog matches patterns
// letter by letter, as GTK's does on Linux: "Name (*.[mM][dD][bB])".
QString AnyCaseFilter(const QString& filter);

// The dialog PlatformFileDialog shows for `request`, not yet shown; owned by the caller (and by `parent`).
std::unique_ptr<QFileDialog> NewOpenDialog(QWidget* parent, const OpenFileRequest& request);

}  // namespace cimport::app
