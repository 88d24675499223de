// Starting the program under test as a child process and waiting for its end.
#include "e2e/support/app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "e2e/support/x_display.h"

namespace e2e {

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the child takes from the test's environment: the search path and the
// sanitizers' options (ASAN_OPTIONS, TSAN_OPTIONS, ..., and where their
// symbolizer is). An allow-list, since a deny-list would miss the next
// variable of OpenAL Soft, Mesa or the C library that changes what the
// program shows or plays.
bool passed_to_child(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return name == "PATH" || name.ends_with("SAN_OPTIONS") ||
           name.ends_with("SAN_SYMBOLIZER_PATH");
}

std::vector<std::string> child_environment(const AppOptions& options,
                                           const std::filesystem::path& conf,
                                           const std::filesystem::path& home) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (passed_to_child(*entry)) {
            env.emplace_back(*entry);
        }
    }
    // OpenAL Soft reads ~/.alsoftrc and $XDG_CONFIG_HOME/alsoft.conf before
    // ALSOFT_CONF, so every key the tests' file leaves out would otherwise
    // come from the developer's; Mesa reads its drirc there too.
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    // A shader cache would be written to the empty HOME by every run, and
    // only cost time.
    env.push_back("MESA_SHADER_CACHE_DISABLE=true");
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

std::filesystem::path program_in(const std::filesystem::path& folder,
                                 const std::filesystem::path& binary,
                                 std::string& error) {
    const auto linked = folder / binary.filename();
    std::error_code failed;
    // A test that starts the program again in its folder links it anew.
    std::filesystem::remove(linked, failed);
    std::filesystem::create_hard_link(binary, linked, failed);
    if (failed) {
        // Another file system, or a binary of another user's under
        // protected hard links.
        failed.clear();
        std::filesystem::copy_file(binary, linked, failed);
    }
    if (failed) {
        error = "cannot put " + binary.string() + " into " + folder.string() +
                ": " + failed.message();
        return {};
    }
    return linked;
}

std::unique_ptr<AppProcess> AppProcess::start(const AppOptions& options,
                                              std::string& error) {
    const auto out = options.work_dir / "app_stdout.txt";
    const auto err = options.work_dir / "app_stderr.txt";
    const auto conf = options.work_dir / "alsoft.conf";
    if (options.audio == AudioSetup::wave_file) {
        std::ofstream(conf) << wave_writer_config(options.wave_path);
    }
    const auto home = options.work_dir / "home";
    std::error_code failed;
    std::filesystem::create_directories(home, failed);
    if (failed) {
        error = "cannot make the child's HOME " + home.string() + ": " +
                failed.message();
        return nullptr;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> words{options.binary.string()};
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = child_environment(options, conf, home);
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
