// The resident memory of this process, as the kernel counts it.
#pragma once

#include <cstdint>

namespace long_runs {

// VmRSS from /proc/self/status, in KiB; -1 when it cannot be read. Makes no
// allocation and takes no lock, so the logic's thread can read it in the
// middle of a pass without moving the figure it reads.
std::int64_t resident_kib();

}  // namespace long_runs
