// Closing a POSIX descriptor; Windows builds have no use for UniqueFd.

#include <unistd.h>

#include "common/unique_fd.h"

namespace veltrane {

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace veltrane
