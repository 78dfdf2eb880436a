#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vessaro {

// Why an import source cannot be copied into the data directory: it is that directory, lies
// inside it or contains it, so copying would replace entries with themselves or copy the
// data into itself. Empty when the two are apart. Paths are compared whole component by
// component after resolving links, "." and "..", never as text prefixes.
std::optional<std::string> sourceOverlapProblem(const std::filesystem::path& source,
                                                const std::filesystem::path& dataDir);

}  // namespace vessaro
