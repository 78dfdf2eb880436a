#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "import/entry_replacement.h"
#include "import/source_overlap.h"
#include "platform/files.h"
#include "shell/app_delegate.h"
#include "text/backup_stamp.h"

namespace vessaro {
namespace {

namespace files = platform::files;

// The current installation's own housekeeping, never taken from an earlier one.
constexpr std::array<std::string_view, 4> importSkipNames = {"launcher.lock", "launcher.log",
                                                             "backups", "app.log"};

bool isSkipped(const std::string& name) {
  return std::find(importSkipNames.begin(), importSkipNames.end(), name) != importSkipNames.end();
}

}  // namespace

void AppDelegate::performImport(const std::filesystem::path& source) {
  // The steps up to the copying; the first failure ends them with its description.
  const auto importData = [&]() -> platform::Failure {
    if (auto problem = sourceOverlapProblem(source, paths.dataDir)) {
      return platform::Error{*problem};
    }
    if (files::exists(paths.dataDir / "show.sqlite")) {
      // The name is taken by a second import within the same second: that one fails here,
      // before anything in the data directory has changed.
      const auto backup = paths.appSupport / ("Vessaro backup " + text::backupStamp(desktop.now()));
      if (auto failure = files::copyItem(paths.dataDir, backup)) return failure;
    }
    auto listing = files::contentsOfDirectory(source);
    if (!listing) return listing.error();
    std::vector<std::string> names;
    for (auto& name : listing.value()) {
      if (!isSkipped(name)) names.push_back(std::move(name));
    }
    return replaceEntries(source, names, paths.dataDir);
  };

  if (auto failure = importData()) {
    runAlert("Import failed", failure->description);
  } else {
    runAlert("Import complete",
             "Your earlier events and files are in Vessaro. Starting the show services now.");
  }
  startServices();
}

}  // namespace vessaro
