// The real program under a file descriptor limit (prlimit --nofile) or an
// address-space limit (prlimit --as).
//
// Every X connection, the GL driver's load and the song file take one
// descriptor each, so a low enough limit refuses one of them. At the lowest
// limit at which the program opens a song nothing is left over, and an
// error dialog must still come up: everything it needs was taken at
// start-up. Below that limit the start-up fails, and it must say that the
// descriptor limit is why. The lowest limit is found by trying, not written
// down: what the libraries take differs between machines and builds.
//
// Under an address-space limit just above what the GL driver needs to make
// its context, the window's own set-up is what runs out; the start-up must
// then say so and end with exit code 1, not die of an uncaught exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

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

// The build of the program under test is the build of these tests, and the
// limits below measure the program's own needs, which a sanitizer's runtime
// changes. With AddressSanitizer comes UndefinedBehaviorSanitizer, whose vptr
// check opens a pipe at the first check of each type; with no descriptor left
// it reports a false "invalid vptr" and ends the program, so the descriptor
// limits are tried only without it. Both sanitizers reserve terabytes of
// shadow address space at start, so the address-space limit is tried only
// without either. Those builds leave these cases out rather than skip them:
// no run of them there could tell anything.
#if !defined(SONG_EDITOR_ADDRESS_SANITIZER)

constexpr CellPosition name_echo{prompt_row, echo_column};
// Below this the dynamic loader finds no descriptor for the libraries and
// the program never runs: stdin, stdout, stderr and one more.
constexpr int lowest_limit_that_runs_main = 4;
constexpr int highest_limit_tried = 32;

// prlimit sets the limit and execs the program, so the harness still waits
// for and reaps the program itself.
AppOptions with_limit(AppOptions options, const std::string& limit) {
    options.args.insert(options.args.begin(),
                        {limit, "--", options.binary.string()});
    options.binary = "/usr/bin/prlimit";
    return options;
}

AppOptions with_descriptor_limit(AppOptions options, int limit) {
    return with_limit(std::move(options), "--nofile=" + std::to_string(limit));
}

struct StartOutcome {
    bool started = false;  // the menu came; the program was then killed
    std::optional<ExitStatus> status;
    std::string written;  // stderr
};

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
    outcome.written = process->stderr_text();
    return testing::AssertionSuccess();
}

bool no_dialog_open(AppSession& app) {
    return wait_until(
        [&] {
            return !wait_for_dialog(
                app.display(), [](const std::string&) { return true; },
                milliseconds(0));
        },
        window_bound);
}

class StartupE2e : public E2eTest {
protected:
    // The program with the song open in the editor at the lowest descriptor
    // limit at which it gets there; nullptr (and a failure) when no limit up
    // to highest_limit_tried does.
    std::unique_ptr<AppSession> open_at_lowest_limit(const fs::path& song,
                                                     int& limit) {
        std::string tried;
        for (limit = lowest_limit_that_runs_main; limit <= highest_limit_tried;
             ++limit) {
            std::string error;
            auto app = AppSession::start(
                with_descriptor_limit(app_options(), limit), error);
            if (!app) {
                tried += "\n" + std::to_string(limit) + ": " + error;
                continue;
            }
            if (app->wait_for_row_exactly(1, menu_title) && app->type("1") &&
                app->wait_for_row(name_echo.row, name_prompt) &&
                app->type_echoed(song.string(), name_echo) &&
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
};

// --- an error at the lowest limit --------------------------------------------

// "2" on a record of octave code 7 raises error 5; with no descriptor left,
// a dialog that needed a new connection then would not show, and its
// stand-in answer No would end the program with nobody the wiser.
TEST_F(StartupE2e, AnErrorAtTheLowestWorkingDescriptorLimitShowsItsDialog) {
    const fs::path song = temp_dir() / "octave7.bin";
    ASSERT_TRUE(write_song_file(song, {{3, 7}, {1, 2}}));
    int limit = 0;
    auto app = open_at_lowest_limit(song, limit);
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

#if !defined(SONG_EDITOR_THREAD_SANITIZER)

// --- an address-space limit --------------------------------------------------

AppOptions with_address_space_limit(AppOptions options, int limit_mib) {
    return with_limit(std::move(options),
                      "--as=" + std::to_string(limit_mib * 1024LL * 1024LL));
}

// Where in the narrow band between "the GL driver cannot make its context"
// and "the program starts" the window's set-up runs out depends on the
// machine (the driver makes a thread per processor), so a few limits are
// tried, upwards, until one reaches it. Some limits make the driver itself
// fail or crash; that is the driver's, and such a limit is passed over.
TEST_F(StartupE2e, OutOfMemoryInTheWindowsSetUpIsSaidAndEndsWithCode1) {
    const XDisplay x(display_name());
    ASSERT_TRUE(x.ok());
    const std::string said = "song_editor: out of memory while ";
    std::string tried;
    for (int limit_mib = 1100; limit_mib <= 1700; limit_mib += 50) {
        SCOPED_TRACE("--as " + std::to_string(limit_mib) + " MiB");
        StartOutcome outcome;
        ASSERT_TRUE(run_until_menu_or_end(
            with_address_space_limit(app_options(), limit_mib), x.get(),
            outcome));
        const auto at = outcome.written.find(said);
        if (at == std::string::npos) {
            tried += "\n" + std::to_string(limit_mib) + " MiB: " +
                     (outcome.started
                          ? "started"
                          : describe(*outcome.status) + ", " + outcome.written);
            continue;
        }
        EXPECT_EQ(outcome.status, exit_code(1));
        EXPECT_EQ(outcome.written.substr(at), said + "opening the window\n");
        return;
    }
    ADD_FAILURE() << "no limit reached the window's set-up:" << tried;
}

#endif  // no ThreadSanitizer
#endif  // no AddressSanitizer

}  // namespace
