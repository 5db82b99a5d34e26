/*
 * Runs an export on a worker thread while the calling thread sits in the event loop of a modal
 * progress box. The two threads meet in three places: calls queued onto the dialog, the latest
 * table and count behind a mutex, and an atomic cancel flag that the run polls. Warnings and
 * errors hold the worker until their box is closed, whereas progress reports never wait for the
 * screen.
 */
#include "frontend/window/run_progress.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

namespace mivo::frontend {

namespace {

QString ToQString(std::u16string_view text) {
  // The cast relies on QChar holding one 16-bit code unit, as char16_t does. QString copies the
  // text, so the result may outlive the view.
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Forwards the run's calls, which arrive on the worker thread.
class WindowRunObserver : public engine::RunObserver {
 public:
  WindowRunObserver(QWidget* window, RunProgressDialog& progress, WindowDialogs& dialogs)
      : window_(window), progress_(progress), dialogs_(dialogs) {}

  void ShowWarning(std::u16string_view text) override {
    ShowAndWait(QStringLiteral("Warning"), ToQString(text), WindowDialogs::Icon::Exclamation);
  }

  void ReportError(const engine::RunError& error) override {
    ShowAndWait(QString::fromLatin1(kApplicationTitle), QString::fromStdString(error.description),
                WindowDialogs::Icon::None);
  }

  void Progress(std::u16string_view table, uint64_t records) override {
    progress_.PostProgress(table, records);
  }

  bool CancelRequested() override { return progress_.cancel_requested(); }

 private:
  void ShowAndWait(const QString& title, const QString& text, WindowDialogs::Icon icon) {
    // The dialog is the context object, so the lambda runs on its thread. Blocking keeps the
    // captured references alive until the box is closed, but it would deadlock if called from the
    // dialog's own thread.
    QMetaObject::invokeMethod(
        &progress_, [&] { dialogs_.ShowMessage(window_, title, text, icon); },
        Qt::BlockingQueuedConnection);
  }

  QWidget* window_;
  RunProgressDialog& progress_;
  WindowDialogs& dialogs_;
};

}  // namespace

RunProgressDialog::RunProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QString::fromLatin1(kApplicationTitle));
  setWindowModality(Qt::ApplicationModal);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  table_label_ = new QLabel(this);
  table_label_->setObjectName(QStringLiteral("lblTable"));
  table_label_->setTextFormat(Qt::PlainText);
  table_label_->setMinimumWidth(300);
  records_label_ = new QLabel(this);
  records_label_->setObjectName(QStringLiteral("lblRecords"));
  records_label_->setTextFormat(Qt::PlainText);
  cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_button_->setObjectName(QStringLiteral("cmdCancel"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_label_);
  layout->addWidget(records_label_);
  layout->addWidget(cancel_button_, 0, Qt::AlignRight);
  connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });
  table_label_->setText(QStringLiteral("Starting the conversion"));
  records_label_->setText(QStringLiteral("Records written: 0"));
}

void RunProgressDialog::PostProgress(std::u16string_view table, uint64_t records) {
  std::lock_guard lock(progress_mutex_);
  latest_table_.assign(table);
  latest_records_ = records;
  // One pending update at a time: a run reports every record, the labels
  // only need the latest state.
  if (update_posted_) return;
  // Set under the lock that stored the values, so the pending update is sure to see them. Counts
  // 1, 2 and 3 posted before the window gets its turn cause one update, which shows 3.
  update_posted_ = true;
  QMetaObject::invokeMethod(
      this, [this] { ShowLatestProgress(); }, Qt::QueuedConnection);
}

void RunProgressDialog::ShowLatestProgress() {
  QString table;
  uint64_t records = 0;
  {
    // Clearing the flag together with the copy means that a later report queues a fresh update
    // instead of being lost. The labels are set after the lock is released, so painting does not
    // hold up the worker.
    std::lock_guard lock(progress_mutex_);
    table = ToQString(latest_table_);
    records = latest_records_;
    update_posted_ = false;
  }
  table_label_->setText(QStringLiteral("Converting table: ") + table);
  records_label_->setText(QStringLiteral("Records written: ") + QString::number(records));
}

void RunProgressDialog::Finish() {
  // From here on reject() really closes the box; done() ends the exec() in RunWithProgress.
  finished_ = true;
  done(QDialog::Accepted);
}

void RunProgressDialog::reject() {
  if (finished_) {
    QDialog::reject();
    return;
  }
  // Only asks the run to stop. The box stays open until Finish(), because QDialog::reject() is not
  // called here.
  cancel_requested_.store(true);
  cancel_button_->setEnabled(false);
  records_label_->setText(records_label_->text() + QStringLiteral(" (cancelling)"));
}

engine::RunOutcome RunWithProgress(QWidget* window, WindowDialogs& dialogs,
                                   const engine::ControlValues& controls,
                                   const engine::RunOptions& options) {
  RunProgressDialog progress(window);
  WindowRunObserver observer(window, progress, dialogs);
  engine::RunOutcome outcome = engine::RunOutcome::Failed;
  std::thread worker([&] {
    outcome = engine::RunExport(controls, options, observer);
    // Queued behind every progress update the run posted.
    QMetaObject::invokeMethod(
        &progress, [&progress] { progress.Finish(); }, Qt::QueuedConnection);
  });
  progress.exec();
  // The worker uses locals of this function and writes `outcome` without a lock, so it must have
  // ended before the value is read and the locals go away.
  worker.join();
  return outcome;
}

}  // namespace mivo::frontend
