#include <unistd.h>

#include "common/unique_fd.h"

namespace veltrane {

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace veltrane
