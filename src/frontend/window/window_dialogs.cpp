/*
 * Shows the message box and the file dialog through Qt's own modal loops, so both calls return
 * only once the user has answered.
 */
#include "frontend/window/window_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace mivo::frontend {

void WindowDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text,
                                Icon icon) {
  QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                  text, QMessageBox::Ok, parent);
  box.exec();
}

std::optional<QString> WindowDialogs::PickFile(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // An accepted dialog without a selection counts as cancelled.
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

}  // namespace mivo::frontend
