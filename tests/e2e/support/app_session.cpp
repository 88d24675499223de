// One run of the program seen from outside: window, screen, keys and end.
#include "e2e/support/app_session.h"

#include <algorithm>
#include <thread>

namespace e2e {

namespace {

// Keys typed into a line input before their echo is awaited: well below the
// 15 keys the key buffer holds.
constexpr std::size_t keys_per_group = 8;

// Maps a 1-based cell to its index in the row-major text of the screen, with text_columns cells
// per row; row 2, column 3 gives text_columns + 2.
std::size_t flat_index(CellPosition cell) {
    return static_cast<std::size_t>((cell.row - 1) * text_columns +
                                    (cell.column - 1));
}

}  // namespace

// input_ is built from x_->get(), so x_ must stay declared before input_ for the display to be
// open when XInput is made.
AppSession::AppSession(std::unique_ptr<AppProcess> process,
                       std::unique_ptr<XDisplay> x, Window window)
    : process_(std::move(process)),
      x_(std::move(x)),
      window_(window),
      input_(x_->get()),
      matcher_(platform::render::embedded_font()) {}

AppSession::~AppSession() = default;

std::unique_ptr<AppSession> AppSession::start(const AppOptions& options,
                                              std::string& error) {
    auto x = std::make_unique<XDisplay>(options.display);
    if (!x->ok()) {
        error = "cannot open display " + options.display;
        return nullptr;
    }
    // A program that ended just before may still have its window on the
    // server for a moment; it must not be taken for the new one's.
    if (!wait_for_no_window_titled(x->get(), main_window_title,
                                   window_bound)) {
        error = "an earlier program's window stays on the display";
        return nullptr;
    }
    // AppProcess::start fills in error itself. From here on, each early return destroys the
    // process, and its destructor kills and reaps the child.
    std::unique_ptr<AppProcess> process = AppProcess::start(options, error);
    if (!process) {
        return nullptr;
    }
    std::optional<Window> window;
    // Each poll looks for the window once, with no wait of its own, and the loop also stops when
    // the child has ended, so a program that crashes at start does not cost the whole
    // window_bound.
    wait_until(
        [&] {
            window = wait_for_window_titled(x->get(), main_window_title,
                                            milliseconds(0));
            return window.has_value() || !process->running();
        },
        window_bound);
    if (!window) {
        // A zero bound only reads the status: none means the program still runs but showed no
        // window in time.
        const auto status = process->wait_for_exit(milliseconds(0));
        error = "no window titled \"" + std::string(main_window_title) + "\"" +
                (status ? " (the program ended with " + describe(*status) + ")"
                        : "") +
                "; stderr: " + process->stderr_text();
        return nullptr;
    }
    if (!place_on_screen(x->get(), *window, window_bound)) {
        error = "the window could not be placed on the screen";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it; the session now owns the process
    // and the display connection.
    std::unique_ptr<AppSession> session(
        new AppSession(std::move(process), std::move(x), *window));
    // Readable and drawn only in the font's glyphs: from here on every
    // capture shows the program's own cells.
    if (!session->wait_for_screen(
            [](const ScreenText& s) {
                return s.captured && s.unknown_cells == 0;
            },
            window_bound)) {
        error = "the window never showed a decodable text screen";
        return nullptr;
    }
    return session;
}

ScreenText AppSession::screen() {
    std::optional<Image> image = capture_window(x_->get(), window_);
    // Every capture replaces last_, so last_screen() shows what the latest poll of any wait saw. A
    // failed capture gives a default ScreenText.
    last_ = image ? decode_screen(*image, matcher_) : ScreenText{};
    return last_;
}

bool AppSession::wait_for_screen(
    const std::function<bool(const ScreenText&)>& holds, milliseconds bound) {
    // Each poll takes a fresh capture through screen(), so the condition never sees a stale frame.
    return wait_until([&] { return holds(screen()); }, bound);
}

bool AppSession::wait_for_row(int row, std::string_view text,
                              milliseconds bound) {
    // The row is 1-based and rows is 0-based.
    return wait_for_screen(
        [&](const ScreenText& s) { return s.rows[row - 1].starts_with(text); },
        bound);
}

bool AppSession::wait_for_row_exactly(int row, std::string_view text,
                                      milliseconds bound) {
    return wait_for_screen(
        [&](const ScreenText& s) { return s.row_trimmed(row) == text; }, bound);
}

bool AppSession::focus_main_window() {
    return input_.focus(window_);
}

bool AppSession::type_echoed(std::string_view text, CellPosition echo_start,
                             milliseconds bound) {
    // The echo is checked in the flattened screen text, so an echo may run on past the end of its
    // row.
    const std::size_t start = flat_index(echo_start);
    // Sends the text in groups of keys_per_group. After each group it waits until the echo from
    // start holds everything typed so far: 20 characters go as 8, 8 and 4, checked against
    // prefixes of 8, 16 and 20. Empty text types nothing and returns true.
    for (std::size_t done = 0; done < text.size();) {
        const std::size_t count = std::min(keys_per_group, text.size() - done);
        // Focus is set again before every group, so no group is typed into another window that
        // took focus meanwhile.
        if (!focus_main_window() ||
            !input_.type_text(text.substr(done, count))) {
            return false;
        }
        done += count;
        const std::string_view expected = text.substr(0, done);
        const bool echoed = wait_for_screen(
            [&](const ScreenText& s) {
                return s.flat().compare(start, expected.size(), expected) == 0;
            },
            bound);
        if (!echoed) {
            return false;
        }
    }
    return true;
}

bool AppSession::type(std::string_view text) {
    // The && skips the keys when focus fails, so nothing is typed into whichever window has focus
    // instead. The same holds for the key presses below.
    return focus_main_window() && input_.type_text(text);
}

bool AppSession::press_key(const std::string& keysym_name) {
    return focus_main_window() && input_.press_key(keysym_name);
}

bool AppSession::press_ctrl_break() {
    return focus_main_window() && input_.press_ctrl_break();
}

bool AppSession::press_alt_f4() {
    return focus_main_window() && input_.press_alt_f4();
}

void AppSession::close_window() {
    // Only asks the window manager protocol to close the window; it does not wait for the program
    // to react or end.
    send_wm_delete(x_->get(), window_);
}

int AppSession::count_captures(
    const std::function<bool(const ScreenText&)>& holds, milliseconds duration,
    int& taken) {
    int held = 0;
    // taken is reset here, so the caller needs no set-up; a zero duration takes no capture and
    // returns 0.
    taken = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        held += holds(screen()) ? 1 : 0;
        ++taken;
        // Each round takes about 10 ms plus the time of a capture, so taken depends on the
        // machine's speed.
        std::this_thread::sleep_for(milliseconds(10));
    }
    return held;
}

std::optional<Window> AppSession::wait_for_dialog_titled(
    const std::string& title, milliseconds bound) {
    const std::optional<Window> dialog = wait_for_dialog(
        x_->get(), [&](const std::string& t) { return t == title; }, bound);
    // A dialog that is found but cannot be placed on the screen counts as not found.
    if (dialog && !place_on_screen(x_->get(), *dialog, bound)) {
        return std::nullopt;
    }
    return dialog;
}

bool AppSession::dialog_shows(Window dialog, std::string_view text,
                              milliseconds bound) {
    return wait_until(
        [&] {
            const std::optional<Image> image =
                capture_window(x_->get(), dialog);
            // Dialog captures are searched for the text's pixels and are not decoded into last_.
            return image && find_text_pixels(*image, matcher_, text);
        },
        bound);
}

bool AppSession::press_in_dialog(Window dialog,
                                 const std::string& keysym_name) {
    return input_.focus(dialog) && input_.press_key(keysym_name);
}

bool AppSession::click_in_dialog(Window dialog, std::string_view label,
                                 milliseconds bound) {
    std::optional<PixelPoint> at;
    wait_until(
        [&] {
            const std::optional<Image> image =
                capture_window(x_->get(), dialog);
            at = image ? find_text_pixels(*image, matcher_, label)
                       : std::nullopt;
            return at.has_value();
        },
        bound);
    // The label is taken as found only once its pixels show; focusing the dialog must also succeed
    // before the click.
    if (!at || !input_.focus(dialog)) {
        return false;
    }
    // at is used as the label's top-left corner: a 4-character label at (100, 40) is clicked at
    // 100 + 2 × glyph_width across and 40 + glyph_height / 2 down.
    const int width_px =
        static_cast<int>(label.size()) * platform::render::glyph_width;
    return input_.click(dialog, at->x + width_px / 2,
                        at->y + platform::render::glyph_height / 2);
}

std::optional<Window> AppSession::wait_for_dialog_showing(
    const std::string& title, std::string_view text, milliseconds bound) {
    std::optional<Window> found;
    wait_until(
        [&] {
            // The dialog is looked up anew on every poll, so a window id reused by the next dialog
            // is checked against its current face.
            found = wait_for_dialog_titled(title, milliseconds(0));
            return found && dialog_shows(*found, text, milliseconds(0));
        },
        bound);
    // Checked once more, because after a timeout found may hold a dialog whose face never showed
    // the text; then nullopt is returned.
    return found && dialog_shows(*found, text, milliseconds(0)) ? found
                                                                : std::nullopt;
}

std::optional<Window> wait_for_dialog(
    Display* display, const std::function<bool(const std::string&)>& title_is,
    milliseconds bound) {
    return wait_for_window(
        display,
        [&](const WindowInfo& w) {
            // Only windows of the program's dialog class count, whatever their title.
            return w.class_name == dialog_window_class && title_is(w.title);
        },
        bound);
}

}  // namespace e2e
