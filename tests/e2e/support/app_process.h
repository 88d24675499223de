// The program under test as a child process, started and reaped by RAII.
//
// The child gets a chosen working folder, DISPLAY (or none), and an OpenAL
// Soft set-up that needs no sound card: the null driver by default, or the
// wave writer so that a test can hear what was played. Of the test's own
// environment it gets only PATH and the sanitizers' options; its HOME is an
// empty folder in the working folder, so that no config file of the
// developer's (OpenAL Soft's, Mesa's) has a say in what it shows or plays.
// Its stdout and stderr go to files in the working folder.
//
// The program makes the folder of its executable its current folder; a test
// that types a relative song name runs it from program_in(work_dir).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

enum class AudioSetup {
    null_driver,  // ALSOFT_DRIVERS=<audio_driver> (default "null")
    wave_file,    // an ALSOFT_CONF file: the wave writer to wave_path
};

struct AppOptions {
    std::filesystem::path binary;
    std::filesystem::path work_dir;
    // Empty: the child runs with DISPLAY unset.
    std::string display;
    AudioSetup audio = AudioSetup::null_driver;
    // The driver list for null_driver; any name OpenAL Soft does not know
    // leaves it with no device at all.
    std::string audio_driver = "null";
    std::filesystem::path wave_path;  // for wave_file
    std::vector<std::string> args;
};

// How the child ended.
struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // the exit code, or the signal number
    bool operator==(const ExitStatus&) const = default;
};
std::string describe(const ExitStatus& status);
// For GoogleTest's failure messages.
inline void PrintTo(const ExitStatus& status, std::ostream* out) {
    *out << describe(status);
}
inline ExitStatus exit_code(int code) {
    return {true, code};
}

class AppProcess {
public:
    // Starts the binary; nullptr with the reason in error when fork or the
    // set-up fails (an exec failure shows as exit code 127).
    static std::unique_ptr<AppProcess> start(const AppOptions& options,
                                             std::string& error);

    // Kills the child when it still runs, and reaps it.
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Waits until the child ends, at most the bound; std::nullopt when it
    // still runs then.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds bound);
    bool running();
    pid_t pid() const { return pid_; }

    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    AppProcess(pid_t pid, std::filesystem::path out, std::filesystem::path err)
        : pid_(pid),
          stdout_path_(std::move(out)),
          stderr_path_(std::move(err)) {}

    pid_t pid_;
    std::optional<ExitStatus> status_;
    std::filesystem::path stdout_path_;
    std::filesystem::path stderr_path_;
};

// The binary, hard-linked into the folder (copied where it cannot be
// linked), so that the program takes relative song names in that folder: a
// typed name then stays short, however long TMPDIR is. Empty, with the
// reason in error, when neither works.
std::filesystem::path program_in(const std::filesystem::path& folder,
                                 const std::filesystem::path& binary,
                                 std::string& error);

// The ALSOFT_CONF text that makes OpenAL Soft write 16-bit stereo at
// 44100 Hz, undithered, to the WAV file.
std::string wave_writer_config(const std::filesystem::path& wave_path);

}  // namespace e2e
