// Looking at the running program through /proc and waitid.
#include "e2e/support/playback_process.h"

#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "e2e/support/x_display.h"

namespace e2e {

bool process_has_file_open(pid_t pid, const std::filesystem::path& file) {
    return process_descriptor_of(pid, file).has_value();
}

std::optional<int> process_descriptor_of(pid_t pid,
                                         const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path wanted =
        std::filesystem::weakly_canonical(file, error);
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::optional<int> lowest;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code link_error;
        const std::filesystem::path target =
            std::filesystem::read_symlink(entry.path(), link_error);
        if (!link_error && target == wanted) {
            const int fd = std::stoi(entry.path().filename().string());
            lowest = lowest ? std::min(*lowest, fd) : fd;
        }
    }
    return lowest;
}

std::optional<std::chrono::steady_clock::time_point> wait_for_end_unreaped(
    pid_t pid, std::chrono::milliseconds bound) {
    std::optional<std::chrono::steady_clock::time_point> ended;
    bool failed = false;
    wait_until(
        [&] {
            siginfo_t info{};
            // WNOWAIT: look, but leave the exit status for AppProcess to reap.
            const int result = waitid(P_PID, static_cast<id_t>(pid), &info,
                                      WEXITED | WNOHANG | WNOWAIT);
            if (result == 0 && info.si_pid == pid) {
                ended = std::chrono::steady_clock::now();
            }
            failed = result != 0;
            return ended.has_value() || failed;
        },
        bound, std::chrono::milliseconds(1));
    return ended;
}

}  // namespace e2e
