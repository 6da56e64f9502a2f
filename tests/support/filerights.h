// Lowers, for one test, the calling thread's rights to pass over file permissions (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH, which root holds), so that a read-only folder or a file without read permission refuses
// root as it refuses any other user. Capabilities belong to a thread: the threads this one starts meanwhile inherit
// the lowered set, the others keep theirs. For a user without those rights nothing changes.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class ScopedFileRightsLowered {
public:
  ScopedFileRightsLowered() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      lowered[right / 32].effective &= ~(1u << (right % 32));
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ScopedFileRightsLowered() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  ScopedFileRightsLowered(const ScopedFileRightsLowered&) = delete;
  ScopedFileRightsLowered& operator=(const ScopedFileRightsLowered&) = delete;

private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};  // pid 0: the calling thread
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};
