// The real program under a file descriptor limit (prlimit --nofile), an
// address-space limit (prlimit --as), a data limit (--data) or a limit of
// processes (--nproc).
//
// Every X connection, the GL driver's load and the song file take one
// descriptor each, so a low enough limit refuses one of them. At the lowest
// limit at which the program opens a song nothing is left over, and an
// error dialog must still come up: everything it needs was taken at
// start-up. Below that limit the start-up fails, and it must say that the
// descriptor limit is why. The lowest limit is found by trying, not written
// down: what the libraries take differs between machines and builds.
//
// A thread the start-up cannot have, refused by the limit of processes or for
// want of memory for its stack, must be said, with its cause, and end the
// program with exit code 1, as must an address-space limit at which the
// window's own set-up runs out; neither may die of an uncaught exception.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "e2e/own_folder.h"
#include "e2e/support/e2e_fixture.h"
#include "e2e/support/playback_song.h"
#include "e2e/support/program_screen.h"
#include "e2e/support/screen_reader.h"
#include "e2e/support/x_display.h"
#include "platform/render/font.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define SONG_EDITOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONG_EDITOR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define SONG_EDITOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONG_EDITOR_THREAD_SANITIZER 1
#endif
#endif

// The program run through a tool (prlimit, setpriv, env) that sets something
// up and execs the program in its place, so that the harness still waits for
// and reaps the program itself.
AppOptions through(AppOptions options, const std::string& tool,
                   std::initializer_list<std::string> tool_args) {
    options.args.insert(options.args.begin(), options.binary.string());
    options.args.insert(options.args.begin(), tool_args);
    options.binary = tool;
    return options;
}

AppOptions with_limit(AppOptions options, const std::string& limit) {
    return through(std::move(options), "/usr/bin/prlimit", {limit, "--"});
}

struct StartOutcome {
    bool started = false;  // the menu came; the program was then killed
    std::optional<ExitStatus> status;
    std::string written;  // stderr
    long long peak_kib = 0;  // VmPeak at the menu, when it started
};

// VmPeak of a running process, 0 when it cannot be read.
long long address_space_peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmPeak:")) return std::stoll(line.substr(7));
    }
    return 0;
}

// Runs the program until its window shows the main menu or it ends,
// whichever comes first. A window alone is no start: the set-up that may
// still fail runs after the window is made.
testing::AssertionResult run_until_menu_or_end(const AppOptions& options,
                                               Display* display,
                                               StartOutcome& outcome) {
    static const GlyphMatcher matcher(platform::render::embedded_font());
    std::string error;
    const auto process = AppProcess::start(options, error);
    if (!process) return testing::AssertionFailure() << error;
    const auto menu_shows = [&] {
        const auto window =
            wait_for_window_titled(display, main_window_title, milliseconds(0));
        const auto image =
            window ? capture_window(display, *window) : std::nullopt;
        return image &&
               decode_screen(*image, matcher).row_trimmed(1) == menu_title;
    };
    if (!wait_until([&] { return !process->running() || menu_shows(); },
                    window_bound)) {
        return testing::AssertionFailure()
               << "neither the menu nor an end: " << process->stderr_text();
    }
    outcome.status = process->wait_for_exit(milliseconds(0));
    outcome.started = !outcome.status.has_value();
    if (outcome.started) {
        outcome.peak_kib = address_space_peak_kib(process->pid());
    }
    outcome.written = process->stderr_text();
    return testing::AssertionSuccess();
}

std::string describe(const StartOutcome& outcome) {
    return outcome.started ? "started"
                           : describe(*outcome.status) + ", " + outcome.written;
}

class StartupE2e : public E2eTest {};

// The build of the program under test is the build of these tests, and the
// limits below measure the program's own needs, which a sanitizer's runtime
// changes. With AddressSanitizer comes UndefinedBehaviorSanitizer, whose vptr
// check opens a pipe at the first check of each type; with no descriptor left
// it reports a false "invalid vptr" and ends the program, so the descriptor
// limits are tried only without it. Both sanitizers reserve terabytes of
// shadow address space at start, as private data, so the address-space and
// data limits are tried only without either. Those builds leave these cases
// out rather than skip them: no run of them there could tell anything. The
// limit of processes counts threads alone, and holds in every build.
#if !defined(SONG_EDITOR_ADDRESS_SANITIZER)

constexpr CellPosition name_echo{prompt_row, echo_column};
// Below this the dynamic loader finds no descriptor for the libraries and
// the program never runs: stdin, stdout, stderr and one more.
constexpr int lowest_limit_that_runs_main = 4;
constexpr int highest_limit_tried = 32;

bool no_dialog_open(AppSession& app) {
    return wait_until(
        [&] {
            return !wait_for_dialog(
                app.display(), [](const std::string&) { return true; },
                milliseconds(0));
        },
        window_bound);
}

AppOptions with_descriptor_limit(AppOptions options, int limit) {
    return with_limit(std::move(options), "--nofile=" + std::to_string(limit));
}

// The program with the song of that name open in the editor at the lowest
// descriptor limit at which it gets there; nullptr (and a failure) when no
// limit up to highest_limit_tried does.
std::unique_ptr<AppSession> open_at_lowest_limit(const AppOptions& options,
                                                 const std::string& song_name,
                                                 int& limit) {
    std::string tried;
    for (limit = lowest_limit_that_runs_main; limit <= highest_limit_tried;
         ++limit) {
        std::string error;
        auto app =
            AppSession::start(with_descriptor_limit(options, limit), error);
        if (!app) {
            tried += "\n" + std::to_string(limit) + ": " + error;
            continue;
        }
        if (app->wait_for_row_exactly(1, menu_title) && app->type("1") &&
            app->wait_for_row(name_echo.row, name_prompt) &&
            app->type_echoed(song_name, name_echo) &&
            app->press_key("Return") &&
            app->wait_for_row_exactly(1, "note seg: 1")) {
            return app;
        }
        tried += "\n" + std::to_string(limit) + ": started, no song\n" +
                 app->last_screen().dump();
    }
    ADD_FAILURE() << "no descriptor limit opens the song:" << tried;
    return nullptr;
}

// --- an error at the lowest limit --------------------------------------------

// "2" on a record of octave code 7 raises error 5; with no descriptor left,
// a dialog that needed a new connection then would not show, and its
// stand-in answer No would end the program with nobody the wiser.
TEST_F(StartupE2e, AnErrorAtTheLowestWorkingDescriptorLimitShowsItsDialog) {
    const std::string name = "octave7.bin";
    ASSERT_TRUE(write_song_file(temp_dir() / name, {{3, 7}, {1, 2}}));
    int limit = 0;
    auto app = open_at_lowest_limit(in_own_folder(app_options()), name, limit);
    ASSERT_TRUE(app);
    std::cout << "lowest descriptor limit that opens a song: " << limit << "\n";
    ASSERT_TRUE(app->wait_for_row_exactly(2, "note: o7c"))
        << app->last_screen().dump();

    // Twice: the second box comes on the connection the first one used.
    for (int error = 1; error <= 2; ++error) {
        SCOPED_TRACE("error " + std::to_string(error));
        ASSERT_TRUE(no_dialog_open(*app));
        ASSERT_TRUE(app->type("2"));
        const auto dialog = app->wait_for_dialog_titled("Unhandled Error #5");
        ASSERT_TRUE(dialog) << "stderr: " << app->process().stderr_text();
        EXPECT_TRUE(app->dialog_shows(*dialog, "Illegal function call"));
        ASSERT_TRUE(app->press_in_dialog(*dialog, "Return"));
    }

    // Yes went on: the editor still takes keys.
    ASSERT_TRUE(no_dialog_open(*app));
    ASSERT_TRUE(app->type("w"));
    EXPECT_TRUE(app->wait_for_row_exactly(1, "note seg: 2"))
        << app->last_screen().dump();
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_EQ(app->process().stderr_text(), "");
}

// --- below the lowest limit --------------------------------------------------

// Each limit below the lowest working one fails a different step (the
// dialogs' connection, freeglut's, the GL driver's load); each must end the
// start-up with exit code 1 and name the limit as the cause.
TEST_F(StartupE2e, EveryLimitThatStopsTheStartUpIsNamedAsTheCause) {
    const XDisplay x(display_name());
    ASSERT_TRUE(x.ok());
    int failed_limits = 0;
    for (int limit = lowest_limit_that_runs_main; limit <= highest_limit_tried;
         ++limit) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        StartOutcome outcome;
        ASSERT_TRUE(run_until_menu_or_end(
            with_descriptor_limit(app_options(), limit), x.get(), outcome));
        if (outcome.started) break;  // the lowest working limit
        ++failed_limits;
        EXPECT_EQ(outcome.status, exit_code(1));
        EXPECT_NE(outcome.written.find(
                      ": the process has run out of file descriptors "
                      "(Too many open files; the limit is " +
                      std::to_string(limit) + ")\n"),
                  std::string::npos)
            << outcome.written;
    }
    EXPECT_GT(failed_limits, 0) << "the program starts at every limit";
}

#endif  // no AddressSanitizer

// --- a thread refused by the limit of processes ------------------------------

constexpr uid_t nobody = 65534;
const std::string threads_refused =
    "song_editor: cannot start the threads: Resource temporarily unavailable";

// Every thread of the processes whose real uid is uid: what the kernel
// counts against the limit of processes of a process of that uid.
int threads_of_user(uid_t uid) {
    int threads = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        bool of_user = false;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:")) {
                of_user = std::stoul(line.substr(4)) == uid;
            } else if (of_user && line.starts_with("Threads:")) {
                threads += std::stoi(line.substr(8));
            }
        }
    }
    return threads;
}

// As nobody, since root is not held by the limit of processes, under that
// limit. setpriv drops root's uid before prlimit lowers the limit, so that
// the change of uid is not itself refused.
AppOptions as_nobody_with_process_limit(AppOptions options, int limit) {
    return through(
        with_limit(std::move(options), "--nproc=" + std::to_string(limit)),
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups"});
}

// Past the threads the audio needs to open at all (OpenAL Soft's mixer, and
// a thread of the sanitizer's runtime where there is one), a limit so low
// ends the program with the audio's own exit code; those limits are passed
// over. Each of the next ones refuses a later thread in turn: OpenAL Soft's
// event thread (which it goes on without) and the housekeeping thread, the
// housekeeping thread, the logic's thread.
constexpr int thread_refusals_tried = 3;
constexpr int most_threads_tried = 12;

// The limit counts every thread of the user, nobody's other processes too,
// so it is set from their count just before each start.
TEST_F(StartupE2e, AThreadRefusedByTheLimitOfProcessesIsSaidAndEndsWithCode1) {
    if (geteuid() != 0) {
        const char* why = "running the program as nobody needs root";
        if (fixtures_required()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    const XDisplay x(display_name());
    ASSERT_TRUE(x.ok());
    // Where the program is started, for anything it writes before it enters
    // its executable's folder.
    ASSERT_EQ(chown(temp_dir().c_str(), nobody, nobody), 0);
    int refusals = 0;
    for (int own_threads = 1;
         own_threads <= most_threads_tried && refusals < thread_refusals_tried;
         ++own_threads) {
        const int limit = threads_of_user(nobody) + own_threads;
        SCOPED_TRACE("--nproc " + std::to_string(limit) + ", " +
                     std::to_string(own_threads) + " of them the program's");
        StartOutcome outcome;
        ASSERT_TRUE(run_until_menu_or_end(
            as_nobody_with_process_limit(app_options(), limit), x.get(),
            outcome));
        const bool audio_refused = outcome.status == exit_code(111) ||
                                   outcome.status == exit_code(222);
        if (audio_refused && refusals == 0) continue;
        ++refusals;
        EXPECT_EQ(outcome.status, exit_code(1)) << describe(outcome);
        EXPECT_TRUE(outcome.written.ends_with(
            threads_refused + " (the limit of processes is " +
            std::to_string(limit) + ")\n"))
            << outcome.written;
    }
    EXPECT_EQ(refusals, thread_refusals_tried) << "the audio never opened";
}

#if !defined(SONG_EDITOR_ADDRESS_SANITIZER) && \
    !defined(SONG_EDITOR_THREAD_SANITIZER)

// --- a thread refused for its stack ------------------------------------------

// With the stack limit at 8 MiB, whatever the tests run under, each thread's
// stack takes 8 MiB: these limits leave room for the libraries and OpenAL
// Soft's threads, not for the housekeeping thread's stack as well.
TEST_F(StartupE2e, AThreadRefusedForItsStackIsSaidAndEndsWithCode1) {
    const XDisplay x(display_name());
    ASSERT_TRUE(x.ok());
    for (const char* limit : {"--data=20000000", "--as=40000000"}) {
        SCOPED_TRACE(limit);
        StartOutcome outcome;
        ASSERT_TRUE(run_until_menu_or_end(
            through(app_options(), "/usr/bin/prlimit",
                    {"--stack=8388608", limit, "--"}),
            x.get(), outcome));
        EXPECT_EQ(outcome.status, exit_code(1)) << describe(outcome);
        EXPECT_TRUE(outcome.written.ends_with(
            threads_refused + " (no memory for a thread's stack)\n"))
            << outcome.written;
    }
}

// --- an address-space limit at the window's set-up ---------------------------

// One malloc arena: glibc otherwise gives threads that allocate at the same
// time an arena each, 64 MiB of address space apiece, and how many the GL
// driver's threads get depends on how they were scheduled.
AppOptions with_one_arena(AppOptions options) {
    return through(std::move(options), "/usr/bin/env", {"MALLOC_ARENA_MAX=1"});
}

AppOptions with_address_space_limit(AppOptions options, long long limit_kib) {
    return with_limit(std::move(options),
                      "--as=" + std::to_string(limit_kib * 1024));
}

constexpr int most_limits_tried = 12;
constexpr long long finest_step_kib = 1024;

// The window's set-up runs out between the limit at which the GL driver can
// make its context and the program's own peak at the menu. Where that band
// lies depends on the machine (the driver makes a thread per processor), so
// the peak is measured first and the band searched for below it, each start
// halving the widest stretch not yet ruled out. A limit at which the program
// ends otherwise (no GL context, no threads) lies below the band, one at
// which it starts lies above. Around the band the driver also crashes or
// aborts by itself: that tells neither, and the next start halves another
// stretch.
TEST_F(StartupE2e, OutOfMemoryInTheWindowsSetUpIsSaidAndEndsWithCode1) {
    const XDisplay x(display_name());
    ASSERT_TRUE(x.ok());
    const AppOptions options = with_one_arena(app_options());
    StartOutcome unlimited;
    ASSERT_TRUE(run_until_menu_or_end(options, x.get(), unlimited));
    ASSERT_TRUE(unlimited.started && unlimited.peak_kib > 0)
        << describe(unlimited);
    const std::string said =
        "song_editor: out of memory while opening the window\n";
    std::string tried =
        "\nno limit: peak " + std::to_string(unlimited.peak_kib) + " KiB";
    // Ascending: the first lies below the band, the last above it, and those
    // between told neither.
    std::vector<long long> limits{0, unlimited.peak_kib};
    for (int start = 0; start < most_limits_tried; ++start) {
        // On a tie the higher stretch: the band lies just under the peak.
        std::size_t widest = limits.size() - 2;
        const auto width = [&](std::size_t i) {
            return limits[i + 1] - limits[i];
        };
        for (std::size_t i = widest; i-- > 0;) {
            if (width(i) > width(widest)) widest = i;
        }
        const long long limit = (limits[widest] + limits[widest + 1]) / 2;
        if (limit - limits[widest] < finest_step_kib) break;
        StartOutcome outcome;
        ASSERT_TRUE(run_until_menu_or_end(
            with_address_space_limit(options, limit), x.get(), outcome));
        tried += "\n" + std::to_string(limit) + " KiB: " + describe(outcome);
        const auto at = outcome.written.find(said);
        if (at != std::string::npos) {
            std::cout << "the window's set-up runs out at --as " << limit
                      << " KiB, start " << start + 1 << tried << "\n";
            EXPECT_EQ(outcome.status, exit_code(1)) << tried;
            EXPECT_EQ(outcome.written.substr(at), said);
            return;
        }
        if (outcome.started) {
            limits.erase(limits.begin() + widest + 1, limits.end());
            limits.push_back(limit);
        } else if (outcome.status->exited) {
            limits.erase(limits.begin(), limits.begin() + widest + 1);
            limits.insert(limits.begin(), limit);
        } else {
            limits.insert(limits.begin() + widest + 1, limit);
        }
    }
    ADD_FAILURE() << "no limit reached the window's set-up:" << tried;
}

#endif  // no sanitizer

}  // namespace
