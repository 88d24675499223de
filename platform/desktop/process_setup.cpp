// The executable's folder as the current folder, and the session's signals.
#include "platform/desktop/process_setup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/step_control/step_control.h"

namespace platform::desktop {
namespace {

// Runs on whichever thread the signal lands on. request_end is two stores to
// lock-free atomics, so nothing here is unsafe in a handler; it leaves errno
// alone.
void end_on_signal(int) { request_end(); }

}  // namespace

void enter_executable_folder() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        std::fprintf(stderr, "song_editor: cannot find the executable's "
                             "folder: %s\n", std::strerror(errno));
        return;
    }
    path.resize(static_cast<std::size_t>(length));
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "song_editor: cannot enter %s: %s\n",
                     folder.c_str(), std::strerror(errno));
    }
}

void end_on_session_signals() {
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    // A read or write that the signal interrupts (the song file's, an X
    // connection's) is restarted rather than failed with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        if (sigaction(signal_number, &action, nullptr) != 0) {
            std::fprintf(stderr, "song_editor: cannot catch signal %d: %s\n",
                         signal_number, std::strerror(errno));
        }
    }
}

}  // namespace platform::desktop
