// Starting the program under test as a child process and waiting for its end.
#include "e2e/support/app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e/support/x_display.h"

namespace e2e {

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test's environment, with DISPLAY and OpenAL Soft's settings replaced
// by the options' own.
std::vector<std::string> child_environment(const AppOptions& options,
                                           const std::filesystem::path& conf) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = text.starts_with("DISPLAY=") ||
                              text.starts_with("ALSOFT_CONF=") ||
                              text.starts_with("ALSOFT_DRIVERS=");
        if (!replaced) {
            env.emplace_back(text);
        }
    }
    if (!options.display.empty()) {
        env.push_back("DISPLAY=" + options.display);
    }
    if (options.audio == AudioSetup::wave_file) {
        env.push_back("ALSOFT_CONF=" + conf.string());
    } else {
        env.push_back("ALSOFT_DRIVERS=" + options.audio_driver);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (std::string& word : words) {
        result.push_back(word.data());
    }
    result.push_back(nullptr);
    return result;
}

// Runs in the child between fork and exec, so it makes nothing and calls
// only what is async-signal-safe.
[[noreturn]] void exec_child(const char* work_dir, char* const* argv,
                             char* const* envp, const char* out,
                             const char* err) {
    if (chdir(work_dir) != 0) {
        _exit(126);
    }
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) {
        _exit(126);
    }
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    // The test's own X connection and pipes stay with the test.
    close_range(3, ~0u, 0);
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

std::string describe(const ExitStatus& status) {
    return status.exited ? "exit code " + std::to_string(status.code)
                         : "signal " + std::to_string(status.code) + " (" +
                               strsignal(status.code) + ")";
}

std::string wave_writer_config(const std::filesystem::path& wave_path) {
    return "[general]\n"
           "drivers=wave\n"
           "channels=stereo\n"
           "sample-type=int16\n"
           "frequency=44100\n"
           // Without this the writer adds a dither of +-1 to every sample,
           // and silence would not read as zeros.
           "dither=false\n"
           "[wave]\n"
           "file=" +
           wave_path.string() + "\n";
}

std::unique_ptr<AppProcess> AppProcess::start(const AppOptions& options,
                                              std::string& error) {
    const auto out = options.work_dir / "app_stdout.txt";
    const auto err = options.work_dir / "app_stderr.txt";
    const auto conf = options.work_dir / "alsoft.conf";
    if (options.audio == AudioSetup::wave_file) {
        std::ofstream(conf) << wave_writer_config(options.wave_path);
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> words{options.binary.string()};
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = child_environment(options, conf);
    const std::vector<char*> argv = pointers(words);
    const std::vector<char*> envp = pointers(env);
    const std::string work_dir = options.work_dir.string();
    const std::string out_text = out.string();
    const std::string err_text = err.string();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        exec_child(work_dir.c_str(), argv.data(), envp.data(), out_text.c_str(),
                   err_text.c_str());
    }
    return std::unique_ptr<AppProcess>(new AppProcess(pid, out, err));
}

AppProcess::~AppProcess() {
    if (!status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::optional<ExitStatus> AppProcess::wait_for_exit(
    std::chrono::milliseconds bound) {
    wait_until(
        [this] {
            int status = 0;
            if (status_ || waitpid(pid_, &status, WNOHANG) != pid_) {
                return status_.has_value();
            }
            status_ = WIFEXITED(status) ? ExitStatus{true, WEXITSTATUS(status)}
                                        : ExitStatus{false, WTERMSIG(status)};
            return true;
        },
        bound, std::chrono::milliseconds(10));
    return status_;
}

bool AppProcess::running() {
    return !wait_for_exit(std::chrono::milliseconds(0)).has_value();
}

std::string AppProcess::stdout_text() const {
    return read_file(stdout_path_);
}

std::string AppProcess::stderr_text() const {
    return read_file(stderr_path_);
}

}  // namespace e2e
