// Reads VmRSS straight from the kernel's text, into a buffer on the stack.
#include "resident_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace long_runs {
namespace {

// /proc/self/status is some 1.5 KiB; twice that leaves room for new fields.
constexpr std::size_t status_capacity_bytes = 4096;

std::int64_t parse_kib(const char* digits) {
    while (*digits == ' ' || *digits == '\t') ++digits;
    if (*digits < '0' || *digits > '9') return -1;
    std::int64_t kib = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        kib = kib * 10 + (*digits - '0');
    }
    return kib;
}

}  // namespace

std::int64_t resident_kib() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char status[status_capacity_bytes];
    std::size_t filled = 0;
    while (filled < sizeof status - 1) {
        const ssize_t got =
            ::read(fd, status + filled, sizeof status - 1 - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    status[filled] = '\0';
    constexpr char field[] = "\nVmRSS:";
    const char* found = std::strstr(status, field);
    return found == nullptr ? -1 : parse_kib(found + sizeof field - 1);
}

}  // namespace long_runs
