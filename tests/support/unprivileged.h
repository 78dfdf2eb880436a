#pragma once

#include <functional>

namespace vessaro::testing {

// The user that tests of permissions and of other users act as: the tests run as root, which
// passes every permission check.
inline constexpr unsigned unprivilegedUserId = 65534;

// Runs `operation` in a forked child that has given up root for the unprivileged user (its
// group too), and answers the child's exit status: what `operation` returned, or -1 when the
// child could not drop its rights or did not end normally. Call it while the test has no
// other threads: the child runs `operation` as the only thread of a copy of the process.
int runAsUnprivilegedUser(const std::function<int()>& operation);

// Makes a file or folder belong to the unprivileged user.
void giveToUnprivilegedUser(const char* path);

}  // namespace vessaro::testing
