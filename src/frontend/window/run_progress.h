#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/run.h"
#include "frontend/window/window_dialogs.h"

class QLabel;
class QPushButton;

namespace mivo::frontend {

// The title of the error report of a failed run.
inline constexpr const char* kApplicationTitle = "mivo";

// The modal box shown while a run lasts: the table being converted, the
// records written so far, and a Cancel button that ends the run after the
// current record. Closing the box (Escape, the close button) also cancels;
// the box itself closes only when the run is over.
class RunProgressDialog : public QDialog {
 public:
  explicit RunProgressDialog(QWidget* parent);

  // Called from the run's thread; the labels follow on the window's thread.
  void PostProgress(std::u16string_view table, uint64_t records);
  bool cancel_requested() const { return cancel_requested_.load(); }
  // Closes the box; called on the window's thread once the run returned.
  void Finish();

  void reject() override;  // Escape and the close button: cancel, stay open

 private:
  void ShowLatestProgress();

  QLabel* table_label_;
  QLabel* records_label_;
  QPushButton* cancel_button_;
  std::atomic<bool> cancel_requested_{false};
  bool finished_ = false;

  std::mutex progress_mutex_;
  std::u16string latest_table_;
  uint64_t latest_records_ = 0;
  bool update_posted_ = false;
};

// Runs RunExport on a worker thread while `window` shows the modal progress
// box, so the window takes no input but keeps painting. Warnings and the
// error report are shown on the window's thread through `dialogs`; the run
// waits until each box is closed.
engine::RunOutcome RunWithProgress(QWidget* window, WindowDialogs& dialogs,
                                   const engine::ControlValues& controls,
                                   const engine::RunOptions& options);

}  // namespace mivo::frontend
