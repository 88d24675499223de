// Looking at the running program through /proc and waitid.
#include "e2e/support/playback_process.h"

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <functional>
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
    // Made canonical so that a relative or symlinked path compares equal to the absolute targets
    // that /proc shows; errors are ignored.
    const std::filesystem::path wanted =
        std::filesystem::weakly_canonical(file, error);
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::optional<int> lowest;
    // With the error overload, a process that is gone or an unreadable fd folder yields no
    // entries, and so nullopt.
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code link_error;
        const std::filesystem::path target =
            std::filesystem::read_symlink(entry.path(), link_error);
        // Descriptors whose link cannot be read, for instance ones closed during the walk, are
        // skipped.
        if (!link_error && target == wanted) {
            const int fd = std::stoi(entry.path().filename().string());
            lowest = lowest ? std::min(*lowest, fd) : fd;
        }
    }
    return lowest;
}

void for_each_thread(
    pid_t pid,
    const std::function<void(pid_t, const std::filesystem::path&)>& visit) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // A missing task folder, as for an ended process, makes no calls at all.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        visit(static_cast<pid_t>(std::stol(task.path().filename().string())),
              task.path());
    }
}

std::optional<pid_t> thread_named(pid_t pid, const std::string& name) {
    std::optional<pid_t> found;
    for_each_thread(pid, [&](pid_t tid, const std::filesystem::path& task) {
        std::ifstream comm(task / "comm");
        std::string line;
        // The first match in directory order is kept; later threads of the same name are ignored.
        if (!found && std::getline(comm, line) && line == name) found = tid;
    });
    return found;
}

std::map<pid_t, long long> thread_bytes_written(pid_t pid) {
    std::map<pid_t, long long> written;
    for_each_thread(pid, [&](pid_t tid, const std::filesystem::path& task) {
        std::ifstream io(task / "io");
        std::string name;
        long long value = 0;
        // io holds "name: value" pairs; they are read until wchar:. A thread whose io cannot be
        // read gets no entry in the map.
        while (io >> name >> value) {
            if (name == "wchar:") {
                written[tid] = value;
                break;
            }
        }
    });
    return written;
}

std::optional<WritingThread> thread_writing_most_since(
    pid_t pid, const std::map<pid_t, long long>& before) {
    std::optional<WritingThread> most;
    for (const auto& [tid, bytes] : thread_bytes_written(pid)) {
        const auto earlier = before.find(tid);
        // A thread missing from before counts from zero. With before {100: 500} and now {100: 800,
        // 101: 200}, thread 100 wins with 300.
        const long long since =
            bytes - (earlier == before.end() ? 0 : earlier->second);
        // A strict > keeps the lowest tid on ties, since the map iterates in tid order.
        if (!most || since > most->bytes) most = WritingThread{tid, since};
    }
    return most;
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
            // With WNOHANG a child that still runs gives 0 with si_pid left at 0, which is why
            // info starts zeroed.
            if (result == 0 && info.si_pid == pid) {
                ended = std::chrono::steady_clock::now();
            }
            // A waitid error, such as a pid that is not this process's child, ends the polling and
            // returns nullopt.
            failed = result != 0;
            return ended.has_value() || failed;
        },
        bound, std::chrono::milliseconds(1));
    return ended;
}

}  // namespace e2e
