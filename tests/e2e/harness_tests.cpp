// The end-to-end harness itself, against real parts: the platform's own
// renderer, a private X server with a window of the test's own, real child
// processes and real files.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "e2e/support/app_process.h"
#include "e2e/support/e2e_fixture.h"
#include "e2e/support/screen_reader.h"
#include "e2e/support/temp_dir.h"
#include "e2e/support/wav_file.h"
#include "e2e/support/x_display.h"
#include "e2e/support/x_input.h"
#include "platform/render/frame.h"
#include "support/scoped_variable.h"

namespace {

using namespace e2e;
using platform::render::embedded_font;

// Rows and columns count from 1, so row 4, column 23 is cell 3 * screen_columns + 22; only each
// cell's character is set, one column further for each character.
void put_text(platform::ScreenSnapshot& snapshot, int row, int column,
              std::string_view text) {
    for (char c : text) {
        snapshot.cells[(row - 1) * platform::screen_columns + (column - 1)]
            .character = static_cast<std::uint8_t>(c);
        ++column;
    }
}

// One static Frame is reused by every call, so each render overwrites the frame of the one before;
// the Image is built from it before returning.
Image render(const platform::ScreenSnapshot& snapshot, bool cursor_on) {
    static platform::render::Frame frame;
    platform::render::render_frame(snapshot, embedded_font(), cursor_on, frame);
    return image_from_frame(frame);
}

// --- decoding the text screen ------------------------------------------------

TEST(ScreenReader, DecodesEveryCellOfARenderedScreen) {
    platform::ScreenSnapshot snapshot;
    put_text(snapshot, 1, 1, "song file editior");
    put_text(snapshot, 4, 1, "enter song file name? /tmp/A_b,\"q\"~");
    // Nine characters from column 72 end on column 80, the last cell of the row.
    put_text(snapshot, 25, 72, "end at 80");
    // Codes that share the blank glyph read as blanks; others as themselves.
    put_text(snapshot, 10, 1, std::string("\0\xff\x01\xdb", 4));
    const ScreenText text =
        decode_screen(render(snapshot, true), GlyphMatcher(embedded_font()));
    EXPECT_EQ(text.unknown_cells, 0);
    // Each row decodes to the full 80 columns: 17 characters plus 63 blanks.
    EXPECT_EQ(text.rows[0],
              std::string("song file editior") + std::string(63, ' '));
    EXPECT_EQ(text.row_trimmed(4), "enter song file name? /tmp/A_b,\"q\"~");
    // rows is indexed from 0, so column 72 of row 25 is rows[24] at offset 71.
    EXPECT_EQ(text.rows[24].substr(71), "end at 80");
    EXPECT_EQ(text.rows[9].substr(0, 4), std::string("  \x01\xdb", 4));
    EXPECT_EQ(text.row_trimmed(2), "");
    EXPECT_FALSE(text.cursor) << "the snapshot's cursor is hidden";
}

TEST(ScreenReader, ReportsTheCursorApartFromTheCharacterUnderIt) {
    // expected is the decoded cursor cell, or nullopt when the cursor should not show, either
    // because the snapshot hides it or because the blink is in its off phase.
    struct Case {
        const char* what;
        platform::CursorState cursor;
        bool visible;
        bool cursor_on;
        std::optional<CellPosition> expected;
    } cases[] = {
        {"after the echo, on a blank",
         {4, 27, false},
         true,
         true,
         CellPosition{4, 27}},
        {"over '_', whose own line is one row higher",
         {4, 24, false},
         true,
         true,
         CellPosition{4, 24}},
        {"over a letter, last cell of the screen",
         {25, 80, false},
         true,
         true,
         CellPosition{25, 80}},
        {"in the blink's off phase", {4, 27, false}, true, false, std::nullopt},
        {"hidden", {4, 27, false}, false, true, std::nullopt},
    };
    // Each case draws the same text; "a_cd" fills columns 23 to 26, so column 27 is the blank
    // after it, and the checks below also require the characters under the cursor to decode
    // unchanged.
    for (const Case& c : cases) {
        platform::ScreenSnapshot snapshot;
        put_text(snapshot, 4, 23, "a_cd");
        put_text(snapshot, 25, 80, "x");
        snapshot.cursor = c.cursor;
        snapshot.cursor_visible = c.visible;
        const ScreenText text = decode_screen(render(snapshot, c.cursor_on),
                                              GlyphMatcher(embedded_font()));
        EXPECT_EQ(text.cursor, c.expected) << c.what;
        // rows[3].substr(22, 4) is row 4, columns 23 to 26, which must read back the same whether
        // or not the cursor is drawn over one of them.
        EXPECT_EQ(text.rows[3].substr(22, 4), "a_cd") << c.what;
        EXPECT_EQ(text.rows[24][79], 'x') << c.what;
        EXPECT_EQ(text.unknown_cells, 0) << c.what;
    }
}

TEST(ScreenReader, FindsTextDrawnAnywhereOnAPlainBackground) {
    // Dark text on a light face, off the 8x16 grid, as a dialog may draw it.
    Image image{300, 90, std::vector<std::uint32_t>(300 * 90, 0xD4D0C8)};
    const std::string_view drawn = "Continue?";
    const auto& font = embedded_font();
    // Origin (13, 37) lies off the 8x16 cell grid, so finding the text there needs a search not
    // tied to cell corners.
    const PixelPoint origin{13, 37};
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // Each glyph is 16 row bytes, bit 7 being the leftmost of its 8 pixels, hence 0x80 >> x.
        const auto& glyph = font.glyphs[static_cast<std::uint8_t>(drawn[i])];
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (glyph[y] & (0x80 >> x)) {
                    // Character i starts 8 * i pixels right of the origin; only set bits are
                    // painted black, leaving the face colour everywhere else.
                    const int px = origin.x + static_cast<int>(i) * 8 + x;
                    image.pixels[(origin.y + y) * image.width + px] = 0x000000;
                }
            }
        }
    }
    const GlyphMatcher matcher(font);
    // The result is the top-left pixel of the match, expected to be exactly the origin.
    const auto found = find_text_pixels(image, matcher, "Continue?");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->x, origin.x);
    EXPECT_EQ(found->y, origin.y);
    // A substring is found too, while "Continue!" is not, since no '!' was drawn.
    EXPECT_TRUE(find_text_pixels(image, matcher, "tinue"));
    EXPECT_FALSE(find_text_pixels(image, matcher, "Continue!"));

    // The same text inverted, as on a focused button.
    for (std::uint32_t& p : image.pixels) {
        // Black and the face colour swap, so the text becomes light on a black block.
        p = p == 0x000000 ? 0xD4D0C8 : 0x000000;
    }
    // The first 110 columns of each row, enough for nine characters ending at x 85, go into a
    // larger light image at offset (100, 20), so the black block sits inside a light frame and the
    // match must move by that offset.
    Image framed{320, 120, std::vector<std::uint32_t>(320 * 120, 0xD4D0C8)};
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(&image.pixels[y * image.width], 110,
                    &framed.pixels[(y + 20) * framed.width + 100]);
    }
    const auto inverted = find_text_pixels(framed, matcher, "Cont");
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted->x, origin.x + 100);
    EXPECT_EQ(inverted->y, origin.y + 20);
}

// --- reading WAV files
// ---------------------------------------------------------

std::string le(std::uint32_t value, int bytes) {
    // Writes the low bytes of value, least significant first; le(44100, 4) gives 0x44, 0xAC, 0x00,
    // 0x00.
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

std::string wav_bytes(std::uint32_t data_size_field, const std::string& data,
                      int bits) {
    // The fmt chunk gives PCM (format 1), two channels, 44100 Hz, and bytes per second and per
    // frame derived from bits; with 16 bits those are 176400 and 4.
    const std::string fmt = le(1, 2) + le(2, 2) + le(44100, 4) +
                            le(44100 * 2 * bits / 8, 4) + le(2 * bits / 8, 2) +
                            le(static_cast<std::uint32_t>(bits), 2);
    // The RIFF size is always 0, and a 3-byte LIST chunk plus its pad byte come before the data
    // chunk, so a reader must round odd chunk sizes up to reach it; the header totals 12 + 24 + 12
    // + 8 = 56 bytes before the samples.
    return "RIFF" + le(0, 4) + "WAVE" + "fmt " + le(16, 4) + fmt + "LIST" +
           le(3, 4) + "abc" + std::string(1, '\0') + "data" +
           le(data_size_field, 4) + data;
}

TEST(WavFileReader, ReadsStereoFramesWhateverTheWriterLeftInTheSizes) {
    // Two frames: (1, -2) and (32767, -32768), little-endian.
    const std::string frames =
        le(1, 2) + le(0xFFFE, 2) + le(0x7FFF, 2) + le(0x8000, 2);
    // Each frame takes 4 bytes, so a size field of 8 covers both frames and 4 only the first;
    // sizes of 0 and 1000 are expected to fall back to the bytes actually present, giving two
    // frames.
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t frames;
    } cases[] = {
        {"sizes filled in at close", wav_bytes(8, frames, 16), 2},
        {"sizes never filled in (still playing, or killed)",
         wav_bytes(0, frames, 16), 2},
        {"a size past the end", wav_bytes(1000, frames, 16), 2},
        {"a size shorter than the data", wav_bytes(4, frames, 16), 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir.path() / "out.wav";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read.
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string error;
        const auto wav = read_wav_file(path, error);
        // An ASSERT inside the loop ends the whole test at the first failing case.
        ASSERT_TRUE(wav) << c.what << ": " << error;
        EXPECT_EQ(wav->channels, 2) << c.what;
        EXPECT_EQ(wav->sample_rate_hz, 44100) << c.what;
        EXPECT_EQ(wav->bits_per_sample, 16) << c.what;
        ASSERT_EQ(wav->frame_count(), c.frames) << c.what;
        EXPECT_EQ(wav->sample(0, 0), 1) << c.what;
        EXPECT_EQ(wav->sample(0, 1), -2) << c.what;
        // The second frame is checked only where the size field lets it be read.
        if (c.frames == 2) {
            EXPECT_EQ(wav->sample(1, 0), 32767) << c.what;
            EXPECT_EQ(wav->sample(1, 1), -32768) << c.what;
        }
    }
}

TEST(WavFileReader, RefusesWhatIsNotAWavFile) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a sound file at all"},
        {"no data chunk", wav_bytes(0, "", 16).substr(0, 44)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir.path() / "bad.wav";
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string error;
        EXPECT_FALSE(read_wav_file(path, error)) << c.what;
        // A refusal must also leave a message in error.
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// --- child processes ---------------------------------------------------------

AppOptions shell(const TempDir& dir, const std::string& script) {
    // Runs script through /bin/sh -c in the temp folder, so the tests see what the harness gives a
    // child without needing the real program.
    AppOptions options;
    options.binary = "/bin/sh";
    options.args = {"-c", script};
    options.work_dir = dir.path();
    return options;
}

TEST(AppProcessRunner, GivesTheChildItsFolderDisplayAndAudioSetUp) {
    TempDir dir;
    // pwd shows the working folder, the bracketed echoes keep empty values visible, and exit 7
    // with text on stderr checks that both streams and the exit code come back separately.
    AppOptions options = shell(dir,
                               "pwd; echo \"[$DISPLAY]\"; "
                               "echo \"[$ALSOFT_DRIVERS]\"; "
                               "echo \"[$ALSOFT_CONF]\"; echo oops >&2; "
                               "exit 7");
    options.display = ":42";
    options.audio_driver = "none_such";
    std::string error;
    auto process = AppProcess::start(options, error);
    ASSERT_TRUE(process) << error;
    EXPECT_EQ(process->wait_for_exit(exit_bound), exit_code(7));
    EXPECT_EQ(process->stdout_text(),
              dir.path().string() + "\n[:42]\n[none_such]\n[]\n");
    EXPECT_EQ(process->stderr_text(), "oops\n");

    // With no display and wave-file audio, DISPLAY and ALSOFT_DRIVERS come out empty while
    // ALSOFT_CONF names a file holding exactly wave_writer_config for the chosen path.
    options.display.clear();
    options.audio = AudioSetup::wave_file;
    options.wave_path = dir.path() / "out.wav";
    // args[1] is the script that follows "-c".
    options.args[1] =
        "echo \"[$DISPLAY][$ALSOFT_DRIVERS]\"; cat \"$ALSOFT_CONF\"";
    process = AppProcess::start(options, error);
    ASSERT_TRUE(process) << error;
    EXPECT_EQ(process->wait_for_exit(exit_bound), exit_code(0));
    EXPECT_EQ(process->stdout_text(),
              "[][]\n" + wave_writer_config(dir.path() / "out.wav"));
}

using test_support::ScopedVariable;

// Splits env output into name and value at the first '='; lines without '=' are skipped, and a
// repeated name keeps its last value.
std::map<std::string, std::string> parse_env(const std::string& text) {
    std::map<std::string, std::string> variables;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return variables;
}

TEST(AppProcessRunner, GivesTheChildNoneOfTheDevelopersOwnSettings) {
    // Each would change what the program shows, plays or how it allocates,
    // or point it at the developer's config files.
    const std::pair<const char*, const char*> developers[] = {
        {"ALSOFT_LOGLEVEL", "3"},
        {"ALSOFT_CONF", "/home/dev/alsoft.conf"},
        {"MESA_DEBUG", "1"},
        {"LIBGL_ALWAYS_INDIRECT", "1"},
        {"GALLIUM_DRIVER", "softpipe"},
        {"LP_NUM_THREADS", "1"},
        {"MALLOC_ARENA_MAX", "1"},
        {"GLIBC_TUNABLES", "glibc.malloc.perturb=85"},
        {"LD_PRELOAD", "libnone_such.so"},
        {"XDG_CONFIG_DIRS", "/home/dev/xdg"},
        {"XDG_CONFIG_HOME", "/home/dev/.config"},
        {"XAUTHORITY", "/home/dev/.Xauthority"},
        {"LC_ALL", "de_DE.UTF-8"},
    };
    // What the program and its sanitizers need from the test's own.
    const std::pair<const char*, const char*> needed[] = {
        {"UBSAN_OPTIONS", "print_stacktrace=1"},
        {"ASAN_SYMBOLIZER_PATH", "/usr/bin/llvm-symbolizer"},
    };
    // A std::list keeps each element where it was built as more are added, so no ScopedVariable is
    // moved or copied.
    std::list<ScopedVariable> set;
    for (const auto& [name, value] : developers) set.emplace_back(name, value);
    for (const auto& [name, value] : needed) set.emplace_back(name, value);

    TempDir dir;
    std::string error;
    // env prints the child's whole environment, one NAME=value per line.
    auto process = AppProcess::start(shell(dir, "env"), error);
    ASSERT_TRUE(process) << error;
    ASSERT_EQ(process->wait_for_exit(exit_bound), exit_code(0));
    const auto child = parse_env(process->stdout_text());

    for (const auto& [name, value] : developers) {
        // A developer's variable may reach the child only with a different value.
        EXPECT_TRUE(!child.contains(name) || child.at(name) != value) << name;
    }
    for (const auto& [name, value] : needed) {
        // A missing variable reads as "", which fails here since each needed value is non-empty.
        EXPECT_EQ(child.contains(name) ? child.at(name) : "", value) << name;
    }
    ASSERT_TRUE(child.contains("PATH"));
    // PATH reaches the child unchanged.
    EXPECT_EQ(child.at("PATH"), std::getenv("PATH"));
    // A HOME of the child's own, with nothing in it for a library to read.
    ASSERT_TRUE(child.contains("HOME"));
    const std::filesystem::path home = child.at("HOME");
    // HOME is a folder directly inside the test's temp folder, and it is empty.
    EXPECT_EQ(home.parent_path(), dir.path());
    EXPECT_TRUE(std::filesystem::is_empty(home));
    ASSERT_TRUE(child.contains("XDG_CONFIG_HOME"));
    // XDG_CONFIG_HOME must lie beneath that HOME, not at the developer's value.
    EXPECT_TRUE(child.at("XDG_CONFIG_HOME").starts_with(home.string() + "/"));
}

TEST(AppProcessRunner, RunsTheProgramFromItsOwnFolderWhenLinkedThere) {
    TempDir dir;
    const auto shell_binary = std::filesystem::canonical("/bin/sh");
    // A test may start the program in its folder more than once.
    for (int run = 1; run <= 2; ++run) {
        std::string error;
        // The second run must cope with the program already placed there by the first.
        const auto linked = program_in(dir.path(), shell_binary, error);
        ASSERT_FALSE(linked.empty()) << "run " << run << ": " << error;
        // The program takes relative names in the folder that /proc/self/exe
        // names; through a symbolic link that would be the target's. The
        // readlink is not the shell's last command, which it might exec in
        // the shell's place.
        AppOptions options = shell(dir, "readlink /proc/$$/exe; exit 0");
        options.binary = linked;
        auto process = AppProcess::start(options, error);
        ASSERT_TRUE(process) << error;
        EXPECT_EQ(process->wait_for_exit(exit_bound), exit_code(0));
        // canonical follows /bin/sh through any links, so the expected name is that of the binary
        // that actually runs, placed in the test's folder.
        EXPECT_EQ(process->stdout_text(),
                  (dir.path() / shell_binary.filename()).string() + "\n")
            << "run " << run;
    }
}

TEST(AppProcessRunner, TellsSignalsAndTimeoutsFromExitCodes) {
    TempDir dir;
    std::string error;
    // A shell that signals itself must come back as killed by SIGTERM, not as an exit code.
    auto killed = AppProcess::start(shell(dir, "kill -TERM $$"), error);
    ASSERT_TRUE(killed) << error;
    EXPECT_EQ(killed->wait_for_exit(exit_bound), (ExitStatus{false, SIGTERM}));

    AppOptions no_binary = shell(dir, "");
    no_binary.binary = dir.path() / "no_such_binary";
    // start succeeds even for a binary that does not exist; the child then exits with 127.
    auto missing = AppProcess::start(no_binary, error);
    ASSERT_TRUE(missing) << error;
    EXPECT_EQ(missing->wait_for_exit(exit_bound), exit_code(127));

    // exec makes sleep take over the shell's pid, so the pid kept below is the sleeper's own.
    auto sleeper = AppProcess::start(shell(dir, "exec sleep 600"), error);
    ASSERT_TRUE(sleeper) << error;
    // A wait shorter than the sleep returns no status and leaves the child running.
    EXPECT_FALSE(sleeper->wait_for_exit(milliseconds(50)));
    EXPECT_TRUE(sleeper->running());
    const pid_t pid = sleeper->pid();
    sleeper.reset();
    // kill with signal 0 only checks that the process exists; a nonzero result means the pid is
    // gone.
    EXPECT_NE(kill(pid, 0), 0) << "the destructor kills and reaps the child";
}

// --- the X server, with a window of the test's own ---------------------------

class XHarness : public E2eTest {
protected:
    // Setup stops early when the base test skipped or failed; the probe window is 640x400, an 80
    // by 25 screen of 8x16 cells, carries dialog_window_class, and selects key and button presses
    // for next_event.
    void SetUp() override {
        E2eTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        x_ = std::make_unique<XDisplay>(display_name());
        ASSERT_TRUE(x_->ok());
        Display* d = x_->get();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 30, 40, 640, 400,
                                      0, 0, 0);
        XStoreName(d, window_, "harness probe");
        XClassHint hint{const_cast<char*>("probe"),
                        const_cast<char*>(dialog_window_class)};
        XSetClassHint(d, window_, &hint);
        XSelectInput(d, window_, KeyPressMask | ButtonPressMask);
        XMapWindow(d, window_);
        // XSync makes the server create and map the window before any test looks for it.
        XSync(d, False);
    }

    // The connection goes before the server does.
    void TearDown() override {
        x_.reset();
        E2eTest::TearDown();
    }

    // The next event of the type on the probe window, waiting for it.
    std::optional<XEvent> next_event(int type) {
        // found stays empty if screen_bound passes without a match; every event read while
        // waiting, matching or not, is taken off the queue for good.
        std::optional<XEvent> found;
        wait_until(
            [&] {
                while (XPending(x_->get()) > 0) {
                    XEvent event;
                    XNextEvent(x_->get(), &event);
                    // Modifier presses sent around capitals and chords are dropped, so callers see
                    // only the main key.
                    if (event.type == type && !is_modifier(event)) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            screen_bound);
        return found;
    }

    static bool is_modifier(XEvent& event) {
        // Keysym index 0 is the key's unshifted symbol, which is what IsModifierKey needs to
        // recognise shift, control and alt keys.
        return event.type == KeyPress &&
               IsModifierKey(XLookupKeysym(&event.xkey, 0));
    }

    std::unique_ptr<XDisplay> x_;
    Window window_ = 0;
};

TEST_F(XHarness, FindsWindowsByTitleAndClass) {
    Display* d = x_->get();
    // The title must match in full: "harness" alone finds nothing within 100 ms below.
    EXPECT_EQ(wait_for_window_titled(d, "harness probe", window_bound),
              window_);
    // wait_for_dialog finds the window through its dialog class and passes each title to the
    // predicate.
    EXPECT_EQ(
        wait_for_dialog(
            d, [](const std::string& t) { return t.starts_with("harness"); }),
        window_);
    EXPECT_FALSE(wait_for_window_titled(d, "harness", milliseconds(100)));
    XUnmapWindow(d, window_);
    XSync(d, False);
    // Unmapping is enough for the title to stop counting as shown.
    EXPECT_TRUE(wait_for_no_window_titled(d, "harness probe", window_bound));
}

TEST_F(XHarness, CapturesAndDecodesWhatTheWindowShows) {
    platform::ScreenSnapshot snapshot;
    put_text(snapshot, 2, 1, "1 - edit song");
    put_text(snapshot, 25, 80, "z");
    snapshot.cursor = {2, 14, false};
    snapshot.cursor_visible = true;
    Image image = render(snapshot, true);
    Display* d = x_->get();
    // Depth 24 with 32 bits per pixel wraps the vector's pixels in place, 640x400 to match the
    // probe window.
    XImage* x_image = XCreateImage(
        d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0,
        reinterpret_cast<char*>(image.pixels.data()), 640, 400, 32, 0);
    ASSERT_NE(x_image, nullptr);
    XPutImage(d, window_, DefaultGC(d, DefaultScreen(d)), x_image, 0, 0, 0, 0,
              640, 400);
    x_image->data = nullptr;  // the pixels belong to the vector
    // XDestroyImage frees data when it is set, which the null above prevents.
    XDestroyImage(x_image);
    XSync(d, False);

    // capture_window reads the pixels back from the server at the window's 640x400 size, which the
    // decoder expects.
    const auto captured = capture_window(d, window_);
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->width, 640);
    ASSERT_EQ(captured->height, 400);
    const ScreenText text =
        decode_screen(*captured, GlyphMatcher(embedded_font()));
    EXPECT_EQ(text.row_trimmed(2), "1 - edit song") << text.dump();
    EXPECT_EQ(text.rows[24][79], 'z');
    // The cursor sits just after the 13 characters of "1 - edit song".
    EXPECT_EQ(text.cursor, (CellPosition{2, 14}));
}

TEST_F(XHarness, TypesCharactersAndChordsLikeAKeyboard) {
    XInput input(x_->get());
    // Focus goes to the probe first so that the key events reach it.
    ASSERT_TRUE(input.focus(window_));
    ASSERT_TRUE(input.type_text("aB?/"));
    ASSERT_TRUE(input.press_key("Return"));
    ASSERT_TRUE(input.press_ctrl_break());
    ASSERT_TRUE(input.press_alt_f4());
    ASSERT_TRUE(input.press_key("Pause"));

    // Each entry is one expected key press, in order; "B" and "?" need Shift held, and the chords
    // hold Control or Alt (Mod1) and give no text.
    struct Expected {
        std::string characters;
        KeySym keysym;
        unsigned modifiers;
    } expected[] = {
        {"a", XK_a, 0},
        {"B", XK_B, ShiftMask},
        {"?", XK_question, ShiftMask},
        {"/", XK_slash, 0},
        {"\r", XK_Return, 0},
        {"", XK_Break, ControlMask},
        {"", XK_F4, Mod1Mask},
        {"", XK_Pause, 0},
    };
    for (const Expected& e : expected) {
        auto event = next_event(KeyPress);
        ASSERT_TRUE(event) << "no key press for " << XKeysymToString(e.keysym);
        // buffer starts zeroed and XLookupString returns how many bytes it wrote; Break, F4 and
        // Pause give none, so their text is not compared.
        char buffer[8] = {};
        KeySym keysym = 0;
        const int length = XLookupString(&event->xkey, buffer, sizeof buffer,
                                         &keysym, nullptr);
        // Only Shift, Control and Mod1 are compared, so lock states such as Num Lock don't affect
        // the result.
        const unsigned held =
            event->xkey.state & (ShiftMask | ControlMask | Mod1Mask);
        EXPECT_EQ(keysym, e.keysym) << XKeysymToString(e.keysym);
        EXPECT_EQ(held, e.modifiers) << XKeysymToString(e.keysym);
        if (!e.characters.empty()) {
            EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)),
                      e.characters);
        }
    }
}

TEST_F(XHarness, ClicksAndClosesAsAWindowManagerWould) {
    XInput input(x_->get());
    // Coordinates are relative to the window, and the press must come back at the same point.
    ASSERT_TRUE(input.click(window_, 10, 20));
    auto click = next_event(ButtonPress);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->xbutton.x, 10);
    EXPECT_EQ(click->xbutton.y, 20);

    // send_wm_delete must deliver what a window manager sends to close a window: a WM_PROTOCOLS
    // client message carrying WM_DELETE_WINDOW.
    send_wm_delete(x_->get(), window_);
    auto message = next_event(ClientMessage);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->xclient.message_type,
              XInternAtom(x_->get(), "WM_PROTOCOLS", False));
    // data.l holds longs, hence the cast to Atom before comparing.
    EXPECT_EQ(static_cast<Atom>(message->xclient.data.l[0]),
              XInternAtom(x_->get(), "WM_DELETE_WINDOW", False));
}

}  // namespace
