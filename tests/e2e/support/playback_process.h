// What the playback tests look at in the running program from outside: its
// open files and the moment it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace e2e {

// True when one of the process's descriptors names the file, as
// /proc/<pid>/fd shows them.
bool process_has_file_open(pid_t pid, const std::filesystem::path& file);
// The lowest of the process's descriptors that names the file.
std::optional<int> process_descriptor_of(pid_t pid,
                                         const std::filesystem::path& file);

// Calls `visit` with each of the process's threads and its folder,
// /proc/<pid>/task/<tid>.
void for_each_thread(
    pid_t pid,
    const std::function<void(pid_t, const std::filesystem::path&)>& visit);

// The process's thread of that name, as /proc/<pid>/task/<tid>/comm holds it.
std::optional<pid_t> thread_named(pid_t pid, const std::string& name);

// The bytes each of the process's threads has written so far (wchar of
// /proc/<pid>/task/<tid>/io).
std::map<pid_t, long long> thread_bytes_written(pid_t pid);

// The process's thread that has written the most bytes since `before` (a
// reading of thread_bytes_written), with that count.
struct WritingThread {
    pid_t tid = 0;
    long long bytes = 0;
};
std::optional<WritingThread> thread_writing_most_since(
    pid_t pid, const std::map<pid_t, long long>& before);

// Polls every millisecond until the child has ended, at most the bound, and
// returns when it was first seen ended; std::nullopt when it still runs. The
// child is left unreaped, so that AppProcess still collects its exit status.
std::optional<std::chrono::steady_clock::time_point> wait_for_end_unreaped(
    pid_t pid, std::chrono::milliseconds bound);

}  // namespace e2e
