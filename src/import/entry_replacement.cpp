#include "import/entry_replacement.h"

#include <algorithm>

#include "platform/files.h"

namespace vessaro {
namespace {

namespace files = platform::files;

struct Staging {
  std::filesystem::path fresh;  // the source's copy, before it moves into place
  std::filesystem::path old;    // the replaced entry, until it is removed
  bool holdsData = false;       // an old entry could not be put back: keep the folder
};

platform::Failure replaceEntry(const std::filesystem::path& from,
                               const std::filesystem::path& target, Staging& staging) {
  if (auto failure = files::copyItem(from, staging.fresh)) {
    files::removeItem(staging.fresh);  // whatever the copy got to write
    return failure;
  }
  const bool hadOld = files::exists(target);
  if (hadOld) {
    if (auto failure = files::moveItem(target, staging.old)) {
      files::removeItem(staging.fresh);
      return failure;
    }
  }
  if (auto failure = files::moveItem(staging.fresh, target)) {
    files::removeItem(staging.fresh);
    if (hadOld && files::moveItem(staging.old, target)) staging.holdsData = true;
    return failure;
  }
  if (hadOld) return files::removeItem(staging.old);
  return std::nullopt;
}

}  // namespace

std::string stagingName(const std::vector<std::string>& names) {
  std::string name = ".vessaro-import-staging";
  for (int suffix = 1; std::find(names.begin(), names.end(), name) != names.end(); ++suffix) {
    name = ".vessaro-import-staging-" + std::to_string(suffix);
  }
  return name;
}

platform::Failure replaceEntries(const std::filesystem::path& source,
                                 const std::vector<std::string>& names,
                                 const std::filesystem::path& dataDir) {
  if (names.empty()) return std::nullopt;
  const auto folder = dataDir / stagingName(names);
  // Only an import that was cut short leaves this folder behind.
  if (files::exists(folder)) {
    if (auto failure = files::removeItem(folder)) return failure;
  }
  if (auto failure = files::createDirectory(folder, /*withParents=*/false, 0700)) return failure;

  Staging staging{folder / "new", folder / "old"};
  platform::Failure failure;
  for (const auto& name : names) {
    failure = replaceEntry(source / name, dataDir / name, staging);
    if (failure) break;
  }
  if (!staging.holdsData) files::removeItem(folder);
  return failure;
}

}  // namespace vessaro
