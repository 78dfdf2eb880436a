#include "import/source_survey.h"

#include <algorithm>
#include <system_error>

#include "import/import_transaction.h"

namespace vessaro {
namespace {

namespace fs = std::filesystem;

constexpr const char* nothingChanged = " Nothing was changed.";

std::vector<fs::path> componentsOf(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const auto& part : p) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

fs::path resolved(const fs::path& p) {
  std::error_code error;
  auto result = fs::weakly_canonical(p, error);
  return error ? p.lexically_normal() : result;
}

// Whether `inner` is `outer` or lies inside it.
bool within(const std::vector<fs::path>& inner, const std::vector<fs::path>& outer) {
  return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

const char* specialKind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return nullptr;
  }
}

struct Walk {
  const fs::path& source;
  std::vector<fs::path> dataDir;     // resolved, as components
  std::vector<fs::path> appSupport;  // resolved, as components
  const ImportPlaces& places;
  CopySize size;

  // Why the link at `relative` must not be imported, or empty.
  std::string linkProblem(const fs::path& link, const fs::path& relative) const {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    if (error) return {};  // copying it will say what is wrong
    const auto there =
        componentsOf(resolved(target.is_absolute() ? target : link.parent_path() / target));
    const std::string named = std::string(1, '"') + relative.string() +
                              "\" in the chosen folder is a link to " + target.string() + ", ";
    if (within(there, dataDir)) {
      return named +
             "inside Vessaro's data folder. Copied in, it would stand in place of the "
             "data it points to." +
             nothingChanged;
    }
    if (there.size() > appSupport.size() && within(there, appSupport) &&
        isBackupName(there[appSupport.size()].string())) {
      return named + "inside a Vessaro backup folder." + nothingChanged;
    }
    // A relative link is read again where it lands: one that would then lead back to its
    // own place (or through it) points at the very entry it replaces.
    if (!target.is_absolute()) {
      const fs::path landing = places.dataDir / relative;
      const auto own = componentsOf(resolved(landing));
      if (within(componentsOf(resolved(landing.parent_path() / target)), own)) {
        return named +
               "which leads back to its own place in Vessaro's data folder once "
               "copied." +
               nothingChanged;
      }
    }
    return {};
  }

  // Adds the entry at `p` (and what is inside it) to the size; the first problem ends it.
  Result<void> visit(const fs::path& p, const fs::path& relative, bool judge) {
    std::error_code error;
    const auto status = fs::symlink_status(p, error);
    if (error) return Error{"Cannot read " + p.string() + ": " + error.message()};
    ++size.entries;
    const auto type = status.type();
    if (const char* kind = specialKind(type); kind != nullptr && judge) {
      return Error{std::string(1, '"') + relative.string() + "\" in the chosen folder is " + kind +
                   ". Vessaro imports only files, folders and links." + nothingChanged};
    }
    if (type == fs::file_type::symlink) {
      if (!judge) return {};
      if (auto problem = linkProblem(p, relative); !problem.empty()) {
        return Error{problem};
      }
      return {};
    }
    if (type == fs::file_type::regular) {
      size.bytes += fs::file_size(p, error);
      return {};
    }
    if (type != fs::file_type::directory) return {};
    fs::directory_iterator it(p, error);
    if (error) return Error{"Cannot read " + p.string() + ": " + error.message()};
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const auto name = it->path().filename();
      if (auto visited = visit(p / name, relative / name, judge); !visited) return visited;
    }
    if (error) return Error{"Cannot read " + p.string() + ": " + error.message()};
    return {};
  }
};

}  // namespace

// A person may hide a finished backup by a leading dot; earlier versions made theirs under that
// name too.
bool isBackupName(const std::string& name) {
  return name.starts_with(backupPrefix) || name.starts_with(std::string(".") + backupPrefix) ||
         name.starts_with(unfinishedBackupPrefix);
}

Result<CopySize> surveySource(const fs::path& source, const std::vector<std::string>& names,
                              const ImportPlaces& places) {
  Walk walk{source,
            componentsOf(resolved(places.dataDir)),
            componentsOf(resolved(places.appSupport)),
            places,
            {}};
  for (const auto& name : names) {
    if (auto visited = walk.visit(source / name, name, true); !visited) return visited.error();
  }
  return walk.size;
}

Result<CopySize> surveyFolder(const fs::path& folder,
                              const std::function<bool(const std::string&)>& skip) {
  const ImportPlaces none;
  // The folder itself is one entry of the copy too.
  Walk walk{folder, {}, {}, none, CopySize{0, 1}};
  // The folder itself may be a link (to a larger disk): its contents are what counts.
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return Error{"Cannot read " + folder.string() + ": " + error.message()};
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const auto name = it->path().filename();
    if (skip && skip(name.string())) continue;
    if (auto visited = walk.visit(folder / name, name, false); !visited) return visited.error();
  }
  return walk.size;
}

}  // namespace vessaro
