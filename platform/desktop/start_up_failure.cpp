// The start-up's last words: what failed and, when it is known, why.
#include "platform/desktop/start_up_failure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

}  // namespace platform::desktop
