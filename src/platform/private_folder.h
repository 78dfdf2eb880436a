#pragma once

#include <filesystem>

namespace vessaro::platform {

enum class FolderOwner { thisUser, anotherUser, unknown };

// Makes an existing folder of this user private: nobody but its owner may list, enter or
// write it (mode 0700), so that nobody else can plant files in it. A folder that belongs to
// another user is left exactly as it is and answers anotherUser; a missing folder, or one that
// cannot be opened, answers unknown. A link in the folder's place counts by its target.
FolderOwner makeOwnFolderPrivate(const std::filesystem::path& folder);

}  // namespace vessaro::platform
