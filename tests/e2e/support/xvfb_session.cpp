// Starting and stopping the private X server of an end-to-end test.
#include "e2e/support/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "e2e/support/x_display.h"

namespace e2e {

namespace {

constexpr int start_bound_ms = 15000;

// Reads the display number line that Xvfb writes once it accepts clients.
// An empty result means it ended or stayed silent for the whole bound.
std::string read_display_number(int fd) {
    std::string line;
    bool complete = false;
    bool ended = false;
    wait_until(
        [&] {
            pollfd p{fd, POLLIN, 0};
            while (!complete && !ended && poll(&p, 1, 0) > 0) {
                char c = 0;
                if (read(fd, &c, 1) != 1) {
                    ended = true;
                } else if (c == '\n') {
                    complete = true;
                } else {
                    line += c;
                }
            }
            return complete || ended;
        },
        milliseconds(start_bound_ms), milliseconds(10));
    return complete ? line : std::string();
}

bool reap_within(pid_t pid, milliseconds bound) {
    return wait_until(
        [pid] {
            int status = 0;
            return waitpid(pid, &status, WNOHANG) == pid;
        },
        bound, milliseconds(10));
}

}  // namespace

std::unique_ptr<XvfbSession> XvfbSession::start(std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    if (pid == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        const std::string fd_text = std::to_string(fds[1]);
        // -noreset: by default the server resets when its last client
        // leaves and refuses connections meanwhile, which would fail the
        // next program a test starts right after one has ended.
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0",
               "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    const std::string number = read_display_number(fds[0]);
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        reap_within(pid, milliseconds(5000));
        error = "Xvfb did not start (is the xvfb package installed?)";
        return nullptr;
    }
    return std::unique_ptr<XvfbSession>(new XvfbSession(pid, ":" + number));
}

XvfbSession::~XvfbSession() {
    kill(pid_, SIGTERM);
    if (!reap_within(pid_, milliseconds(5000))) {
        kill(pid_, SIGKILL);
        reap_within(pid_, milliseconds(5000));
    }
}

bool fixtures_required() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace e2e
