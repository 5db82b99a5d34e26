#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/locale_format.h"
#include "engine/run_observer.h"
#include "engine/script_writer.h"
#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// The fixed script paths of this platform.
extern const char* const kDefaultAddScriptPath;     // /tmp/mivo_add.txt
extern const char* const kDefaultDeleteScriptPath;  // /tmp/mivo_del.txt

// The completion message for the two paths written.
std::string CompletionMessage(const std::string& add_path, const std::string& delete_path);

struct RunOptions {
  std::string add_script_path = kDefaultAddScriptPath;
  std::string delete_script_path = kDefaultDeleteScriptPath;
  LocaleFormat locale;
  // How a script is opened; OpenScriptFile unless a test injects a sink.
  std::function<std::unique_ptr<ByteSink>(const std::string& path)> open_script = OpenScriptFile;
  // How the source is opened; OpenSource unless a test injects a database.
  std::function<std::unique_ptr<source::Database>(const RunSettings& settings)> open_source;
};

enum class RunOutcome { Completed, Failed, Cancelled };

// One whole conversion: captures the settings, opens the source, writes the
// add and delete scripts, and cleans up. Errors are reported once through
// the observer and never thrown.
RunOutcome RunExport(const ControlValues& controls, const RunOptions& options,
                     RunObserver& observer);

}  // namespace mivo::engine
