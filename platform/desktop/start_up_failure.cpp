// The start-up's last words: what failed and, when it is known, why.
#include "platform/desktop/start_up_failure.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/edges/edges.h"

namespace platform::desktop {
namespace {

bool is_descriptor_shortage(int error) {
    return error == EMFILE || error == ENFILE;
}

// The errno of an attempt to take one more descriptor now, 0 when one was
// free (and it is given back at once).
int descriptor_probe_errno() {
    const int probe = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (probe < 0) return errno;
    close(probe);
    return 0;
}

// What follows reads /proc into buffers on the stack: the process may be
// short of memory as well as of threads.
using StatusText = char[4096];  // the fields read here come well before 4 KiB

// /proc/<pid>/status, pid being a name in /proc ("self" too); false when it
// cannot be read.
bool read_status(int proc, const char* pid, StatusText& text) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/status", pid);
    const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    return true;
}

// The first number of a status field ("Uid" gives the real uid).
bool status_field(const char* text, const char* name, int base,
                  unsigned long long& value) {
    char key[32];
    std::snprintf(key, sizeof key, "\n%s:", name);
    const char* at = std::strstr(text, key);
    if (at == nullptr) return false;
    value = std::strtoull(at + std::strlen(key), nullptr, base);
    return true;
}

// Every thread of every process whose real uid is uid, as RLIMIT_NPROC counts
// them; -1 when /proc cannot be read (a descriptor may be lacking too).
long long threads_of_user(uid_t uid) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return -1;
    long long threads = 0;
    alignas(dirent64) char entries[4096];
    StatusText status;
    ssize_t got = 0;
    while ((got = getdents64(proc, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            unsigned long long real_uid = 0;
            unsigned long long count = 0;
            // A process that ended since the listing has no status: skipped.
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
                read_status(proc, entry->d_name, status) &&
                status_field(status, "Uid", 10, real_uid) && real_uid == uid &&
                status_field(status, "Threads", 10, count)) {
                threads += static_cast<long long>(count);
            }
        }
    }
    close(proc);
    return got < 0 ? -1 : threads;
}

// The kernel lets root of the first user namespace, and a process with
// CAP_SYS_RESOURCE or CAP_SYS_ADMIN, go past the limit of processes.
bool held_by_process_limit(rlim_t limit) {
    if (limit == RLIM_INFINITY || getuid() == 0) return false;
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return true;
    StatusText status;
    unsigned long long capabilities = 0;
    const bool known = read_status(proc, "self", status) &&
                       status_field(status, "CapEff", 16, capabilities);
    close(proc);
    constexpr unsigned long long lifting =
        (1ULL << 21) | (1ULL << 24);  // CAP_SYS_ADMIN, CAP_SYS_RESOURCE
    return !known || (capabilities & lifting) == 0;
}

// Why a thread was refused with EAGAIN, as " (...)"; empty when it cannot be
// told. The refused thread is not counted, and one that ended since may not
// be, so a count one short of the limit still means the limit.
void describe_thread_refusal(char (&cause)[64]) {
    rlimit limit{};
    getrlimit(RLIMIT_NPROC, &limit);
    if (held_by_process_limit(limit.rlim_cur)) {
        const long long threads = threads_of_user(getuid());
        if (threads < 0) return;
        if (static_cast<unsigned long long>(threads) + 1 >= limit.rlim_cur) {
            std::snprintf(cause, sizeof cause,
                          " (the limit of processes is %llu)",
                          static_cast<unsigned long long>(limit.rlim_cur));
            return;
        }
    }
    std::snprintf(cause, sizeof cause, " (no memory for a thread's stack)");
}

}  // namespace

bool out_of_descriptors(int saved_errno) {
    return is_descriptor_shortage(saved_errno) ||
           is_descriptor_shortage(descriptor_probe_errno());
}

void end_start_up(const char* what, int saved_errno) {
    // The errno of the failure itself is the better witness; the probe
    // stands in when the library overwrote it on its way back.
    int shortage = is_descriptor_shortage(saved_errno) ? saved_errno : 0;
    if (shortage == 0) {
        const int probe = descriptor_probe_errno();
        if (is_descriptor_shortage(probe)) shortage = probe;
    }
    if (shortage == 0) {
        std::fprintf(stderr, "song_editor: %s\n", what);
    } else if (shortage == ENFILE) {
        std::fprintf(stderr,
                     "song_editor: %s: the system has run out of file "
                     "descriptors (%s)\n",
                     what, std::strerror(shortage));
    } else {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        std::fprintf(stderr,
                     "song_editor: %s: the process has run out of file "
                     "descriptors (%s; the limit is %llu)\n",
                     what, std::strerror(shortage),
                     static_cast<unsigned long long>(limit.rlim_cur));
    }
    end_process(start_up_failure_exit_code);
}

void end_start_up_out_of_memory(const char* what) {
    std::fprintf(stderr, "song_editor: out of memory while %s\n", what);
    end_process(start_up_failure_exit_code);
}

void end_start_up_without_threads(const std::system_error& error) {
    const std::error_code& code = error.code();
    const bool is_errno = code.category() == std::generic_category() ||
                          code.category() == std::system_category();
    char cause[64] = "";
    if (is_errno && code.value() == EAGAIN) describe_thread_refusal(cause);
    std::fprintf(stderr, "song_editor: cannot start the threads: %s%s\n",
                 error.what(), cause);
    end_process(start_up_failure_exit_code);
}

}  // namespace platform::desktop
