#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vessaro::testing {

// Takes away, from the calling thread and for its lifetime, the capabilities that let root
// read, write and search what the permission bits forbid, so that permission failures can be
// tested when the tests run as root. For anyone else it changes nothing.
class WithoutFileAccessOverrides {
 public:
  WithoutFileAccessOverrides() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      lowered[capability / 32].effective &= ~(1u << (capability % 32));
    }
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutFileAccessOverrides() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutFileAccessOverrides(const WithoutFileAccessOverrides&) = delete;
  WithoutFileAccessOverrides& operator=(const WithoutFileAccessOverrides&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace vessaro::testing
