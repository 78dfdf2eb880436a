#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vessaro::platform::files {

using std::filesystem::path;

// Whether an entry of any kind exists at the path (a link counts by its target).
bool exists(const path& p);

// Whether anything sits at the path, a link (even one that points nowhere) counting itself.
bool entryExists(const path& p);

// Whether a link at `p` may be followed: anything but a link may, and a link that only this
// user (or root) could replace: it and the folder holding it belong to them, and nobody else
// may write in that folder (unless its sticky bit keeps others to their own entries).
// Otherwise someone else could swap it and lead what is written through it elsewhere.
Result<void> checkLinkIsOwn(const path& p);

// Creates the directory and, when `withParents`, each missing parent; every directory it
// creates gets `mode`. An existing directory is left as it is.
Result<void> createDirectory(const path& p, bool withParents, unsigned mode);

// Creates (or replaces) a file holding `contents`, with `mode` when it is new.
Result<void> createFile(const path& p, std::string_view contents, unsigned mode);

// Names of the entries directly in the folder, dot names included, in the system's order.
Result<std::vector<std::string>> contentsOfDirectory(const path& p);

// Told of the copy's progress: file bytes just written, and whole entries just finished.
// Answering false stops the copy, which then fails; what it wrote so far stays.
using CopyProgress = std::function<bool(std::uint64_t bytes, std::size_t entries)>;

struct CopyOptions {
  bool followTopLink = false;  // a link at `from` itself is copied as what it points to
  CopyProgress progress;
  // Starts writing each copied file to disk as soon as it is complete, without waiting, so
  // that a sync of the whole copy afterwards has little left to wait for.
  bool startWriteback = false;
  // Names directly in a folder at `from` that are left out of the copy.
  std::function<bool(const std::string& name)> skipAtTop;
};

// Copies a file, a link (as a link) or a whole folder. Fails when the target exists.
Result<void> copyItem(const path& from, const path& to, const CopyOptions& options = {});

// Moves within one file system (rename). Fails when the target exists.
Result<void> moveItem(const path& from, const path& to);

// Writes `contents` to a new file beside `p` (with `mode`) and renames it over `p`, so that a
// link at `p` is replaced, never written through, and readers see the old or the new file.
Result<void> replaceFile(const path& p, std::string_view contents, unsigned mode);

// Puts a file's or a folder's own contents on disk (fsync): a folder's entries, not the
// entries' contents. A link is synced as what it points to only when `followLink`.
Result<void> syncItem(const path& p, bool followLink = false);

// Puts everything written to the file system that holds `p` on disk (syncfs): one call for a
// whole tree of new files, which is far quicker than syncing each of them.
Result<void> syncFileSystem(const path& p);

// Removes a folder the program made, with everything in it; entries that cannot be removed
// do not stop it from removing the rest. Refuses anything at `p` that is not a folder (a
// link to one included). Answers the first failure, naming the entry. Once `stopped`
// answers true it leaves the rest as it is (and answers no failure).
Result<void> removeTree(const path& p, const std::function<bool()>& stopped = {});

// Removes a file, a link or a whole folder. A folder of the owner's that is read-only (as
// copied from a read-only source) is made writable first, so that it can be emptied.
Result<void> removeItem(const path& p);

}  // namespace vessaro::platform::files
