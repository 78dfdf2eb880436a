#include "platform/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/system_error.h"

namespace vessaro::platform {
namespace {

constexpr int kPreferredPipeSize = 1024 * 1024;

}  // namespace

Pipe::Pipe(std::shared_ptr<FileHandle> reading, std::shared_ptr<FileHandle> writing,
           std::optional<Error> creationError)
    : reading_(std::move(reading)),
      writing_(std::move(writing)),
      creationError_(std::move(creationError)) {}

std::shared_ptr<Pipe> Pipe::create() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    // Both ends exist as closed handles, so that a caller can still install a handler (it
    // is told the end at once); the launch reports the error.
    return std::make_shared<Pipe>(std::make_shared<FileHandle>(UniqueFd()),
                                  std::make_shared<FileHandle>(UniqueFd()),
                                  posix::systemError("Cannot create a pipe", errno));
  }
  // A larger buffer lets a fast writer hand over more per wake-up of the reader; where the
  // system refuses, the default size serves all the same.
  (void)::fcntl(ends[0], F_SETPIPE_SZ, kPreferredPipeSize);
  return std::make_shared<Pipe>(std::make_shared<FileHandle>(UniqueFd(ends[0])),
                                std::make_shared<FileHandle>(UniqueFd(ends[1])), std::nullopt);
}

}  // namespace vessaro::platform
