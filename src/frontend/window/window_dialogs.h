#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace mivo::frontend {

// The modal boxes and the file dialog the window shows. The window calls
// them through this interface so that tests can answer them without a user.
class WindowDialogs {
 public:
  enum class Icon { None, Exclamation };

  virtual ~WindowDialogs() = default;

  // A modal message box with a single OK button; returns when it is closed.
  virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text, Icon icon);

  // Shows the prepared open-file dialog modally. The picked file, or nullopt
  // when the user cancelled.
  virtual std::optional<QString> PickFile(QFileDialog& dialog);
};

}  // namespace mivo::frontend
