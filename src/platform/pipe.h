#pragma once

#include <memory>
#include <optional>

#include "base/error.h"
#include "platform/file_handle.h"

namespace vessaro::platform {

// A one-way channel from a child to the program. Both ends are close-on-exec; a task that
// uses the pipe gives the writing end to its child and closes the program's copy once the
// child has started, so the reading end sees the end of the stream when the child (and every
// process that inherited the end from it) has closed it.
class Pipe {
 public:
  // Never fails here: when the system refuses a pipe, the error is kept and reported by the
  // launch of the task that uses it.
  static std::shared_ptr<Pipe> create();

  bool valid() const { return !creationError_.has_value(); }
  const std::optional<Error>& creationError() const { return creationError_; }

  FileHandle& fileHandleForReading() { return *reading_; }
  // Null once the program's copy has been closed.
  std::shared_ptr<FileHandle> fileHandleForWriting() { return writing_; }
  void closeWritingEnd() { writing_.reset(); }

  Pipe(std::shared_ptr<FileHandle> reading, std::shared_ptr<FileHandle> writing,
       std::optional<Error> creationError);

 private:
  std::shared_ptr<FileHandle> reading_;
  std::shared_ptr<FileHandle> writing_;
  std::optional<Error> creationError_;
};

}  // namespace vessaro::platform
