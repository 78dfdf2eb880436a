#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vessaro {

// How much an import has to copy: the bytes of every file and the number of entries.
struct CopySize {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
};

// Where an import copies into, for judging links in the source.
struct ImportPlaces {
  std::filesystem::path dataDir;
  std::filesystem::path appSupport;  // where the backup folders lie
};

// Looks at every entry under the named entries of `source` before anything is touched.
// Refused, with the entry's path in the reason: a named pipe, socket or device (copying one
// could block or hand out a device), and a link that resolves into the data folder or a
// backup folder (in the data folder it would stand in place of the data it points to).
Result<CopySize> surveySource(const std::filesystem::path& source,
                              const std::vector<std::string>& names, const ImportPlaces& places);

// The size of a whole folder (a link at its top followed once), judging nothing; names
// directly in it for which `skip` answers true are left out.
Result<CopySize> surveyFolder(const std::filesystem::path& folder,
                              const std::function<bool(const std::string&)>& skip = {});

// Whether `name` is one the program gives a backup folder, complete or still being made.
bool isBackupName(const std::string& name);

}  // namespace vessaro
