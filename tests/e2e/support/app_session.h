// One run of the program under test, seen from outside: its process, its
// window, what the window shows, and the keys typed into it.
//
// Built from the smaller pieces (AppProcess, XDisplay, XInput, the screen
// reader) so that each end-to-end test reads as what a user does and sees.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/support/app_process.h"
#include "e2e/support/screen_reader.h"
#include "e2e/support/x_display.h"
#include "e2e/support/x_input.h"

namespace e2e {

using namespace std::chrono_literals;

// Bounds are generous: the program renders through a software GL under a
// machine that may be busy building; no test waits for a bound unless the
// behaviour under test has failed.
constexpr milliseconds window_bound = 20s;
constexpr milliseconds screen_bound = 10s;
constexpr milliseconds exit_bound = 15s;

constexpr const char* main_window_title = "Untitled";
constexpr const char* dialog_window_class = "song_editor_dialog";

class AppSession {
public:
    // Starts the program and waits until its window is on the screen and
    // shows a decodable frame. nullptr, with the reason in error, when the
    // program does not get that far (the reason says whether it exited).
    static std::unique_ptr<AppSession> start(const AppOptions& options,
                                             std::string& error);
    ~AppSession();

    AppProcess& process() { return *process_; }
    Display* display() const { return x_->get(); }
    Window window() const { return window_; }
    XInput& input() { return input_; }

    // A fresh capture of the window, decoded; all rows empty when the window
    // cannot be read (it is gone).
    ScreenText screen();
    // The last capture that a wait looked at, for failure messages.
    const ScreenText& last_screen() const { return last_; }

    // Polls captures until the condition holds for one; true when it did.
    bool wait_for_screen(const std::function<bool(const ScreenText&)>& holds,
                         milliseconds bound = screen_bound);
    // Row (1-based) starts with the text.
    bool wait_for_row(int row, std::string_view text,
                      milliseconds bound = screen_bound);
    // Row, trailing blanks removed, is exactly the text.
    bool wait_for_row_exactly(int row, std::string_view text,
                              milliseconds bound = screen_bound);

    // Types the text into a line input whose echo begins at the cell, a few
    // keys at a time, each group only after the previous one shows: the key
    // buffer holds 15 keys and the line input takes one every 10 ms, so an
    // unpaced burst could overflow it. False when an echo does not come.
    bool type_echoed(std::string_view text, CellPosition echo_start,
                     milliseconds bound = screen_bound);
    // Types without waiting for an echo (menu keys).
    bool type(std::string_view text);
    bool press_key(const std::string& keysym_name);
    bool press_ctrl_break();
    bool press_alt_f4();
    void close_window();

    // Captures the screen for the whole duration and counts the captures for
    // which the condition holds; for what must stay so (the menu shows no
    // cursor) or must come and go (the cursor blinks). Returns the number of
    // captures taken in total through taken.
    int count_captures(const std::function<bool(const ScreenText&)>& holds,
                       milliseconds duration, int& taken);

    // A dialog of the program titled exactly so.
    std::optional<Window> wait_for_dialog_titled(
        const std::string& title, milliseconds bound = window_bound);
    // Waits until the dialog's face shows the text (it may not be drawn yet
    // when it maps).
    bool dialog_shows(Window dialog, std::string_view text,
                      milliseconds bound = screen_bound);
    // Focuses the dialog and presses the key ("Return", "y", "n", ...).
    bool press_in_dialog(Window dialog, const std::string& keysym_name);
    // Clicks the middle of the label (e.g. "[No]") where the dialog shows it.
    bool click_in_dialog(Window dialog, std::string_view label,
                         milliseconds bound = screen_bound);
    // A dialog titled so whose face shows the text. Dialogs that follow one
    // another may reuse one window id, so a dialog is told from the one
    // before it by what it shows, not by its id.
    std::optional<Window> wait_for_dialog_showing(
        const std::string& title, std::string_view text,
        milliseconds bound = window_bound);

    std::optional<ExitStatus> wait_for_exit(milliseconds bound = exit_bound) {
        return process_->wait_for_exit(bound);
    }

private:
    AppSession(std::unique_ptr<AppProcess> process, std::unique_ptr<XDisplay> x,
               Window window);
    bool focus_main_window();

    std::unique_ptr<AppProcess> process_;
    std::unique_ptr<XDisplay> x_;
    Window window_;
    XInput input_;
    GlyphMatcher matcher_;
    ScreenText last_;
};

// A dialog of the program (a top-level window of class song_editor_dialog)
// whose title satisfies the predicate.
std::optional<Window> wait_for_dialog(
    Display* display, const std::function<bool(const std::string&)>& title_is,
    milliseconds bound = window_bound);

}  // namespace e2e
