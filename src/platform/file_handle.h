#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace vessaro::platform {

// Raw bytes as read from or written to a descriptor; never decoded.
using Bytes = std::string;

// An open descriptor: the reading or writing end of a pipe, or a file open for writing.
//
// Unlike a plain fd wrapper, a handle can deliver readability events: with a handler set, a
// background thread of the handle's own calls it each time data can be read, one call at a
// time, until the handler has read the end of the stream (an empty chunk).
class FileHandle {
 public:
  explicit FileHandle(UniqueFd fd);
  ~FileHandle();  // stops the reader thread (waiting for a running call), then closes
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Takes over a file that is already open; failed writes name `path`.
  static std::shared_ptr<FileHandle> forOpenFile(UniqueFd fd, const std::filesystem::path& path);

  int descriptor() const;

  // Blocks until some data can be read, then returns what is there now (at most 256 KiB).
  // An empty result means the end of the stream (or a read error).
  Bytes availableData();
  // The same read into the handle's own buffer, for a reader that is done with the bytes
  // before it reads again: the view holds until the next read, and nothing is allocated or
  // copied.
  std::string_view availableDataInPlace();

  // Never blocks: returns up to `max` bytes that are there now. `atEnd` is set when the
  // stream has ended.
  Bytes readAvailableNow(std::size_t max, bool& atEnd);

  // Installs or (with an empty function) removes the readability handler. Each call of the
  // handler happens on the handle's background thread. Removing it from another thread waits
  // until a call that is under way has returned, so afterwards no call runs or will run.
  // Removing it from inside the handler itself takes effect when that call returns.
  // After the call that read the end, the handle lets go of the handler (and what it holds).
  void setReadabilityHandler(std::function<void(FileHandle&)> handler);

  uint64_t seekToEndOfFile();
  Result<void> write(std::string_view bytes);  // writes everything, or fails

  void close();  // closes now; later reads give the end, later writes fail

 private:
  struct Reader;
  UniqueFd fd_;
  std::unique_ptr<Reader> reader_;
  // Reused by availableData and availableDataInPlace, so a read neither allocates nor clears a
  // whole chunk's room.
  std::unique_ptr<char[]> readBuffer_;
};

}  // namespace vessaro::platform
