// The real program in a private X server: what its window shows, the keys it
// takes, its error dialog, and how and with which exit code it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "e2e/own_folder.h"
#include "e2e/support/e2e_fixture.h"
#include "e2e/support/program_screen.h"
#include "e2e/support/temp_dir.h"
#include "e2e/support/wav_file.h"

namespace {

using namespace e2e;

// Longer than one blink phase (8 frames of about 32 ms, on and off), so that
// a cursor that blinks at all shows in some captures.
constexpr milliseconds blink_window = 1200ms;
// Shown and gone twice each: a cursor that blinks, not one that went out once.
constexpr int blink_changes = 4;

class DesktopE2e : public E2eTest {
protected:
    // "1" at the main menu, then the prompt for the song file name.
    static bool open_prompt(AppSession& app) {
        return app.wait_for_row_exactly(1, menu_title) && app.type("1") &&
               app.wait_for_row(prompt_row, name_prompt);
    }

    // The name typed and entered at the prompt; true once the echo shows.
    static bool enter_name(AppSession& app, const std::string& name) {
        return app.type_echoed(name, {prompt_row, echo_column}) &&
               app.press_key("Return");
    }

    // Opens the song file for editing and waits for its first record.
    bool open_in_editor(AppSession& app, const std::string& name) {
        return open_prompt(app) && enter_name(app, name) &&
               app.wait_for_row_exactly(1, "note seg: 1");
    }

    // The program run from this test's folder, so that the names typed
    // below are relative and short, and land in the folder.
    std::unique_ptr<AppSession> start_in_own_folder() {
        return start_app(in_own_folder(app_options()));
    }

    std::filesystem::path in_folder(const std::string& name) const {
        return temp_dir() / name;
    }
};

TEST_F(DesktopE2e, MainMenuShowsItsThreeRowsAndNoCursor) {
    auto app = start_app();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_for_screen([](const ScreenText& s) {
        return s.row_trimmed(1) == menu_title;
    })) << app->last_screen().dump();
    int taken = 0;
    const int cursor_frames = app->count_captures(
        [](const ScreenText& s) { return s.cursor.has_value(); }, blink_window,
        taken);
    const ScreenText screen = app->screen();
    EXPECT_EQ(screen.row_trimmed(2), "1 - edit song");
    EXPECT_EQ(screen.row_trimmed(3), "2 - play song");
    for (int row = 4; row <= text_rows; ++row) {
        EXPECT_EQ(screen.row_trimmed(row), "") << "row " << row;
    }
    EXPECT_EQ(screen.unknown_cells, 0) << screen.dump();
    EXPECT_EQ(cursor_frames, 0) << "of " << taken << " captures";
}

TEST_F(DesktopE2e, PromptEchoesTheNameAfterItAndBlinksTheCursorThere) {
    auto app = start_in_own_folder();
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_prompt(*app)) << app->last_screen().dump();
    const std::string name = "My Song_1.bin";
    ASSERT_TRUE(app->type_echoed(name, {prompt_row, echo_column}))
        << app->last_screen().dump();

    const CellPosition after_name{prompt_row,
                                  echo_column + static_cast<int>(name.size())};
    int changes = 0;
    std::optional<bool> was_on;
    std::optional<CellPosition> elsewhere;
    const bool blinked = wait_until(
        [&] {
            const ScreenText s = app->screen();
            if (!s.captured) return false;
            if (s.cursor && *s.cursor != after_name) {
                elsewhere = s.cursor;
                return true;
            }
            const bool on = s.cursor.has_value();
            if (was_on && *was_on != on) ++changes;
            was_on = on;
            return changes >= blink_changes;
        },
        screen_bound);
    EXPECT_EQ(elsewhere, std::nullopt) << "the cursor left the name's end";
    EXPECT_TRUE(blinked) << "the cursor after the name came or went only "
                         << changes << " times";
    const ScreenText screen = app->screen();
    EXPECT_EQ(screen.row_trimmed(prompt_row), name_prompt + name);
    EXPECT_EQ(screen.row_trimmed(1), menu_title);
    EXPECT_EQ(screen.row_trimmed(prompt_row + 1), "");
    EXPECT_FALSE(std::filesystem::exists(in_folder(name)))
        << "nothing opens before Enter";
}

// --- ending the program ----------------------------------------------------

struct EndCase {
    const char* what;
    std::function<bool(AppSession&)> end;
};

const EndCase end_cases[] = {
    {"closing the window",
     [](AppSession& app) {
         app.close_window();
         return true;
     }},
    {"Alt+F4",
     [](AppSession& app) {
         return app.press_alt_f4();
     }},
    {"Ctrl+Break",
     [](AppSession& app) {
         return app.press_ctrl_break();
     }},
};

TEST_F(DesktopE2e, EachWayOfEndingExitsWithZeroAtTheMainMenu) {
    for (const EndCase& c : end_cases) {
        auto app = start_app();
        ASSERT_TRUE(app) << c.what;
        ASSERT_TRUE(app->wait_for_row_exactly(1, menu_title)) << c.what;
        ASSERT_TRUE(c.end(*app)) << c.what;
        EXPECT_EQ(app->wait_for_exit(), exit_code(0)) << c.what;
    }
}

TEST_F(DesktopE2e, EachWayOfEndingExitsWithZeroWhileTypingTheName) {
    for (const EndCase& c : end_cases) {
        auto app = start_in_own_folder();
        ASSERT_TRUE(app) << c.what;
        const std::string name = "never_made.bin";
        ASSERT_TRUE(open_prompt(*app)) << c.what;
        ASSERT_TRUE(app->type_echoed(name, {prompt_row, echo_column}))
            << c.what;
        ASSERT_TRUE(c.end(*app)) << c.what;
        EXPECT_EQ(app->wait_for_exit(), exit_code(0)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(in_folder(name)))
            << c.what << ": the typed name must not be opened";
    }
}

TEST_F(DesktopE2e, EachWayOfEndingExitsWithZeroWithASongOpenInTheEditor) {
    for (const EndCase& c : end_cases) {
        auto app = start_in_own_folder();
        ASSERT_TRUE(app) << c.what;
        const std::string name = std::string("open_") + c.what[0] + ".bin";
        ASSERT_TRUE(open_in_editor(*app, name)) << c.what << "\n"
                                                << app->last_screen().dump();
        ASSERT_TRUE(c.end(*app)) << c.what;
        EXPECT_EQ(app->wait_for_exit(), exit_code(0)) << c.what;
        EXPECT_TRUE(std::filesystem::exists(in_folder(name)))
            << c.what << ": opening creates the missing song file";
        EXPECT_EQ(std::filesystem::file_size(in_folder(name)), 0u) << c.what;
    }
}

// --- the unhandled-error dialog -------------------------------------------

TEST_F(DesktopE2e, OpeningInAMissingFolderAsksToContinueAndNoEnds) {
    auto app = start_in_own_folder();
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_prompt(*app));
    ASSERT_TRUE(enter_name(*app, "no/such/dir/song.bin"));
    const auto dialog = app->wait_for_dialog_titled("Unhandled Error #76");
    ASSERT_TRUE(dialog) << app->last_screen().dump();
    for (const char* line :
         {"Line: 13 (in main module)", "Path not found", "Continue?"}) {
        EXPECT_TRUE(app->dialog_shows(*dialog, line)) << line;
    }
    ASSERT_TRUE(app->press_in_dialog(*dialog, "n"));
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
}

TEST_F(DesktopE2e, YesAfterAFailedOpenGoesOnToTheRecordViewThroughItsReads) {
    auto app = start_in_own_folder();
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_prompt(*app));
    ASSERT_TRUE(enter_name(*app, "no/such/dir/song.bin"));
    const auto open_failed = app->wait_for_dialog_titled("Unhandled Error #76");
    ASSERT_TRUE(open_failed);
    // Yes is the default button.
    ASSERT_TRUE(app->press_in_dialog(*open_failed, "Return"));

    // Each read of the file that is not open fails in turn.
    for (const char* line :
         {"Line: 17 (in main module)", "Line: 19 (in main module)"}) {
        const auto read_failed =
            app->wait_for_dialog_showing("Unhandled Error #52", line);
        ASSERT_TRUE(read_failed) << line;
        EXPECT_TRUE(app->dialog_shows(*read_failed, "Bad file name or number"));
        ASSERT_TRUE(app->click_in_dialog(*read_failed, "[Yes]")) << line;
    }
    EXPECT_TRUE(app->wait_for_row_exactly(1, "note seg: 1"))
        << app->last_screen().dump();
    EXPECT_TRUE(app->wait_for_row_exactly(3, std::string(36, '-')));
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
}

// --- Pause -----------------------------------------------------------------

TEST_F(DesktopE2e, PauseHoldsTheProgramAndDropsTheKeyThatEndsIt) {
    auto app = start_app();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_for_row_exactly(1, menu_title));
    // Pause reaches the program on a second X connection, which the window
    // reads before each key of its own, so the two keep the order typed.
    ASSERT_TRUE(app->press_key("Pause"));
    // The 1 ends the pause and is dropped; the menu ignores a and b; the
    // second 1 opens the prompt and c is the name's first character. Had the
    // pause begun only after the first 1, the prompt would show "b1c".
    ASSERT_TRUE(app->type("1ab1c"));
    EXPECT_TRUE(app->wait_for_row_exactly(prompt_row, name_prompt + "c"))
        << app->last_screen().dump();
}

// --- sound ---------------------------------------------------------------

TEST_F(DesktopE2e, TheMainMenuIsSilentOnTheRecordedOutput) {
    AppOptions options = app_options();
    options.audio = AudioSetup::wave_file;
    options.wave_path = temp_dir() / "out.wav";
    auto app = start_app(options);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_for_row_exactly(1, menu_title));
    // The writer runs in real time: wait until it has written some sound.
    std::string error;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto wav = read_wav_file(options.wave_path, error);
            return wav && wav->frame_count() >= 4410;
        },
        screen_bound))
        << error;
    app->close_window();
    ASSERT_EQ(app->wait_for_exit(), exit_code(0));

    const auto wav = read_wav_file(options.wave_path, error);
    ASSERT_TRUE(wav) << error;
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sample_rate_hz, 44100);
    EXPECT_EQ(wav->bits_per_sample, 16);
    const auto loud = std::find_if(wav->samples.begin(), wav->samples.end(),
                                   [](std::int16_t s) { return s != 0; });
    EXPECT_TRUE(loud == wav->samples.end())
        << "sound at frame " << (loud - wav->samples.begin()) / 2;
}

// --- threads -------------------------------------------------------------------

// What top, gdb and crash reports show: the names of the program's threads.
std::multiset<std::string> thread_names(pid_t pid) {
    std::multiset<std::string> names;
    const std::filesystem::path tasks =
        "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    return names;
}

TEST_F(DesktopE2e, TheLogicAndHousekeepingThreadsCarryTheirNames) {
    auto app = start_app();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_for_row_exactly(1, menu_title))
        << app->last_screen().dump();
    const auto names = thread_names(app->process().pid());
    EXPECT_EQ(names.count("logic"), 1u);
    EXPECT_EQ(names.count("housekeeping"), 1u);
    // The first thread keeps the program's name, which ps and pkill go by.
    std::ifstream comm("/proc/" + std::to_string(app->process().pid()) +
                       "/comm");
    std::string process_name;
    std::getline(comm, process_name);
    EXPECT_EQ(process_name, "song_editor");
}

// --- start-up failures -------------------------------------------------------

TEST_F(DesktopE2e, NoAudioDeviceEndsAtOnceWith111) {
    AppOptions options = app_options();
    options.audio_driver = "none_such";
    std::string error;
    auto process = AppProcess::start(options, error);
    ASSERT_TRUE(process) << error;
    EXPECT_EQ(process->wait_for_exit(exit_bound), exit_code(111))
        << process->stderr_text();
}

TEST(DesktopStartUp, NoDisplayEndsWith1AndSaysWhy) {
    TempDir dir;
    AppOptions options;
    options.binary = SONG_EDITOR_BINARY;
    options.work_dir = dir.path();
    std::string error;
    auto process = AppProcess::start(options, error);
    ASSERT_TRUE(process) << error;
    EXPECT_EQ(process->wait_for_exit(exit_bound), exit_code(1));
    EXPECT_FALSE(process->stderr_text().empty());
}

}  // namespace
