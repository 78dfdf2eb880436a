#include "platform/posix/instance_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vessaro::platform {
namespace {

// A lock on the whole file. Locks of this kind (not flock) tell who holds them.
struct flock wholeFile(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

Error failed(const std::filesystem::path& file) {
  return Error{std::string(std::strerror(errno)) + ": " + file.string()};
}

}  // namespace

Result<InstanceMark> InstanceMark::hold(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return failed(file);
  struct stat info = {};
  if (::fstat(fd.get(), &info) != 0) return failed(file);
  if (!S_ISREG(info.st_mode)) return Error{"Not a regular file: " + file.string()};
  struct flock lock = wholeFile(F_WRLCK);
  if (::fcntl(fd.get(), F_SETLK, &lock) != 0) return failed(file);
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.get(), 0) != 0 ||
      ::pwrite(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return failed(file);
  }
  return InstanceMark(file, std::move(fd));
}

InstanceMark::~InstanceMark() {
  // A mark left behind holds no lock once this copy has gone, so the next copy takes it over.
  if (fd_.valid()) (void)::unlink(file_.c_str());
}

std::optional<int> instanceMarkHolder(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct flock lock = wholeFile(F_WRLCK);
  if (::fcntl(fd.get(), F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK || lock.l_pid <= 0) {
    return std::nullopt;
  }
  return static_cast<int>(lock.l_pid);
}

}  // namespace vessaro::platform
