#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vessaro {

// Puts the source's entries of the given names into the data directory, in the given order,
// each replacing the data directory's entry of that name as a whole.
//
// Unlike removing the old entry and then copying, no entry is ever missing: each one is
// first copied into a staging folder inside the data directory (so that the final move is a
// rename on the same file system), and only then is the old entry moved aside and the copy
// moved into its place. A failed copy leaves the old entry as it was. The first failure
// ends the run; entries before it stay replaced, those after it are not touched, and the
// staging folder is removed unless it holds an old entry that could not be put back.
platform::Failure replaceEntries(const std::filesystem::path& source,
                                 const std::vector<std::string>& names,
                                 const std::filesystem::path& dataDir);

// The staging folder's name in the data directory: one no copied name can take.
std::string stagingName(const std::vector<std::string>& names);

}  // namespace vessaro
