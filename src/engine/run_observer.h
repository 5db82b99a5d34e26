#pragma once

#include <cstdint>
#include <string_view>

#include "engine/run_error.h"

namespace mivo::engine {

// How a run talks to whoever started it. The engine itself shows and prints
// nothing. Calls come from the thread that runs RunExport.
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // A warning to show now (only called when SHOW_WARNINGS is set). The run
  // waits until this returns.
  virtual void ShowWarning(std::u16string_view text) { (void)text; }

  // Progress: the table being converted and the records written so far.
  virtual void Progress(std::u16string_view table, uint64_t records) {
    (void)table;
    (void)records;
  }

  // The one error report of a failed run.
  virtual void ReportError(const RunError& error) { (void)error; }

  // Polled between records; true ends the run after the current record.
  virtual bool CancelRequested() { return false; }
};

}  // namespace mivo::engine

namespace mivo::engine {

// Thrown by the record loop when the observer asked to cancel; RunExport
// ends the run quietly (no error report).
struct RunCancelled {};

}  // namespace mivo::engine
