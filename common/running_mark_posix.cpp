/*
 * On POSIX the mark holds nothing, and making or destroying it does no work.
 */
#include "common/running_mark.h"

namespace veltrane {

struct RunningMark::Held {};

RunningMark::RunningMark() = default;

RunningMark::~RunningMark() = default;

}  // namespace veltrane
