/*
 * Turns both folders into lists of resolved components and refuses the import when the lists are
 * equal or one begins the other.
 */
#include "import/source_overlap.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace vessaro {
namespace {

// The path's components after resolving what exists of it; a trailing separator adds none.
std::vector<std::filesystem::path> resolvedComponents(const std::filesystem::path& p) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(p, error);
  // Resolving can fail, as on a loop of links; this fallback works on the text alone, so links
  // stay unfollowed and ".." just drops the name before it.
  if (error) resolved = std::filesystem::absolute(p, error).lexically_normal();
  std::vector<std::filesystem::path> components;
  for (const auto& component : resolved) {
    // Kept, the empty last component of "/a/b/" would make it seem to lie inside "/a/b".
    if (!component.empty()) components.push_back(component);
  }
  return components;
}

// Whether `outer` is `inner` or one of its ancestors.
bool holds(const std::vector<std::filesystem::path>& outer,
           const std::vector<std::filesystem::path>& inner) {
  // The size test comes first because std::equal would read past the end of a shorter `inner`.
  // "/a/b" holds "/a/b/c" but not "/a/bc", since "b" and "bc" differ.
  return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace

Result<void> checkSourceApart(const std::filesystem::path& source,
                              const std::filesystem::path& dataDir) {
  const auto from = resolvedComponents(source);
  const auto into = resolvedComponents(dataDir);
  // Tested first: `holds` is also true of equal lists, so the same folder would be reported as
  // lying inside itself.
  if (from == into) {
    return Error{
        "The chosen folder is Vessaro's own data folder, so there is nothing to import "
        "from it. Nothing was changed."};
  }
  if (holds(into, from)) {
    return Error{
        "The chosen folder lies inside Vessaro's own data folder and cannot be imported "
        "from. Nothing was changed."};
  }
  if (holds(from, into)) {
    return Error{
        "The chosen folder contains Vessaro's own data folder and cannot be imported from. "
        "Nothing was changed."};
  }
  return {};
}

}  // namespace vessaro
