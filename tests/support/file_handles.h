#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/error.h"
#include "platform/file_handle.h"
#include "platform/unique_fd.h"

namespace vessaro::testing {

// Reads until the end of the stream and answers everything read.
inline platform::Bytes readToEnd(platform::FileHandle& handle) {
  platform::Bytes all;
  for (platform::Bytes chunk = handle.availableData(); !chunk.empty();
       chunk = handle.availableData()) {
    all += chunk;
  }
  return all;
}

// An existing file opened for writing, not truncated, at its start; failed writes name it.
inline Result<std::shared_ptr<platform::FileHandle>> openForWriting(
    const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return Error{path.string() + ": " + std::strerror(errno)};
  return platform::FileHandle::forOpenFile(std::move(fd), path);
}

}  // namespace vessaro::testing
