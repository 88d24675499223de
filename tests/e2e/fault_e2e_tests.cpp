// Faults injected into the real program from outside: names that are no song
// file, files it may not read or write, files changed or removed under it, a
// file size limit, and the window closed or Ctrl+Break pressed at awkward
// moments. Every case checks the dialog the user meets, how the program ends
// and the song file's bytes afterwards.
//
// Root opens any file whatever its mode bits, so under root the cases about
// mode bits start the program without the capabilities that let root do so
// (setpriv); its uid stays 0, so it still owns the test's files and folder
// and their owner bits decide. Under any other user the owner bits decide
// already, and the program starts as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <system_error>

#include "e2e/own_folder.h"
#include "e2e/support/e2e_fixture.h"
#include "e2e/support/program_screen.h"
#include "e2e/support/wav_file.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little,
              "song files are little-endian images of the codes");

constexpr CellPosition name_echo{prompt_row, echo_column};
const std::string note_prompt = "enter note (a-g)? ";
constexpr CellPosition note_echo{10, 19};
const std::string octave_prompt = "enter octave (1-7)? ";
constexpr CellPosition octave_echo{11, 21};

// A song of 40 notes plays for about 20 seconds: far longer than anything a
// test does while it plays.
constexpr int long_song_records = 40;
constexpr int frames_per_second = 44100;
// A song's notes are never apart by more than their own eighth of silence
// (62.5 ms); a second of silence means that nothing is being played.
constexpr std::size_t silent_second_frames = frames_per_second;
constexpr milliseconds sound_bound = 10s;

// --- song files ----------------------------------------------------------

struct NoteRecord {
    float note_code;
    float octave_code;
};

// The bytes of a song file with these records: 3 unused bytes, then each
// record as its two codes.
std::string song_bytes(std::initializer_list<NoteRecord> records) {
    std::string bytes(3, '\0');
    for (const NoteRecord& r : records) {
        for (const float code : {r.note_code, r.octave_code}) {
            char image[sizeof code];
            std::memcpy(image, &code, sizeof code);
            bytes.append(image, sizeof image);
        }
    }
    return bytes;
}

// Note code 3 ("c") in octave 4, repeated.
std::string song_of(int records) {
    std::string bytes = song_bytes({});
    const std::string one = song_bytes({{3, 4}}).substr(3);
    for (int i = 0; i < records; ++i) {
        bytes += one;
    }
    return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes whatever the mode bits: root reads them anyway, and any other
// user, who owns the test's files, gets the read bit back first. A case that
// cares about the bits looks at them before.
std::string read_file(const fs::path& path) {
    std::error_code gone;  // and then reads as empty
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::add, gone);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
        text += ' ';
    }
    return text.empty() ? "(empty)" : text;
}

// --- how the program is started ------------------------------------------

// Without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so that mode bits count.
// A test run that is not root needs nothing: the bits count already.
AppOptions without_file_privilege(AppOptions options) {
    if (geteuid() != 0) {
        return options;
    }
    options.args.insert(options.args.begin(),
                        {"--bounding-set=-dac_override,-dac_read_search",
                         "--inh-caps=-all", options.binary.string()});
    options.binary = "/usr/bin/setpriv";
    return options;
}

// Under a file size limit of that many KiB; bash's exec keeps the pid, so
// the harness still waits for and reaps the program itself.
AppOptions with_file_size_limit(AppOptions options, int limit_kib) {
    options.args.insert(
        options.args.begin(),
        {"-c", "ulimit -f " + std::to_string(limit_kib) + " && exec \"$0\"",
         options.binary.string()});
    options.binary = "/bin/bash";
    return options;
}

// --- the unhandled-error dialog -------------------------------------------

struct ErrorReport {
    int number;
    int line;
    const char* message;
};

// The titles of the program's dialogs on the screen, for failure messages.
std::string dialogs_on_screen(AppSession& app) {
    std::string titles;
    for (Window w : candidate_windows(app.display())) {
        if (is_viewable(app.display(), w) &&
            window_class(app.display(), w) == dialog_window_class) {
            titles.append("\"").append(window_title(app.display(), w)).append("\" ");
        }
    }
    if (titles.empty()) return "no dialog on the screen";
    return titles.insert(0, "dialogs: ");
}

bool no_dialog_open(AppSession& app) {
    return !wait_for_dialog(
        app.display(), [](const std::string&) { return true; },
        milliseconds(0));
}

// Waits for the dialog that reports exactly this error at this line, checks
// its three lines and answers it with the key ("Return" is Yes, "n" No).
testing::AssertionResult answer_error(AppSession& app,
                                      const ErrorReport& report,
                                      const std::string& key) {
    const std::string title =
        "Unhandled Error #" + std::to_string(report.number);
    const std::string line =
        "Line: " + std::to_string(report.line) + " (in main module)";
    const std::optional<Window> dialog =
        app.wait_for_dialog_showing(title, line);
    if (!dialog) {
        return testing::AssertionFailure()
               << "no dialog \"" << title << "\" showing \"" << line << "\"; "
               << dialogs_on_screen(app) << "\n"
               << app.last_screen().dump();
    }
    for (const char* text : {report.message, "Continue?"}) {
        if (!app.dialog_shows(*dialog, text)) {
            return testing::AssertionFailure()
                   << "\"" << title << "\" at line " << report.line
                   << " does not show \"" << text << "\"";
        }
    }
    if (!app.press_in_dialog(*dialog, key)) {
        return testing::AssertionFailure()
               << "cannot press " << key << " in \"" << title << "\"";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult answer_yes(AppSession& app,
                                    const ErrorReport& report) {
    return answer_error(app, report, "Return");
}

// --- the recorded sound -------------------------------------------------

bool has_sound(const fs::path& wave_path) {
    std::string error;
    const std::optional<WavFile> wav = read_wav_file(wave_path, error);
    return wav && std::any_of(wav->samples.begin(), wav->samples.end(),
                              [](std::int16_t s) { return s != 0; });
}

// The last frames recorded are all silent (and there are that many).
bool ends_in_silence(const fs::path& wave_path, std::size_t frames) {
    std::string error;
    const std::optional<WavFile> wav = read_wav_file(wave_path, error);
    if (!wav || wav->channels != 2 || wav->frame_count() < frames) {
        return false;
    }
    const std::size_t tail = frames * 2;
    const auto end = wav->samples.begin() +
                     static_cast<std::ptrdiff_t>(wav->frame_count() * 2);
    return std::all_of(end - static_cast<std::ptrdiff_t>(tail), end,
                       [](std::int16_t s) { return s == 0; });
}

// --- the fixture ----------------------------------------------------------

class FaultE2e : public E2eTest {
protected:
    fs::path song_path(const std::string& name) const {
        return temp_dir() / name;
    }

    // Every name typed below is relative to the test's folder.
    AppOptions own_options() const { return in_own_folder(app_options()); }

    // The main menu's key ("1" edit, "2" play), then its name prompt.
    static bool open_prompt(AppSession& app, const std::string& key = "1") {
        return app.wait_for_row_exactly(1, menu_title) && app.type(key) &&
               app.wait_for_row(name_echo.row, name_prompt);
    }

    // The name must end on the prompt's row, the cursor after it too: the
    // echo is read back from that row alone.
    static bool enter_name(AppSession& app, const std::string& name) {
        if (name_echo.column + static_cast<int>(name.size()) > text_columns) {
            ADD_FAILURE() << "\"" << name << "\" runs past the prompt's row";
            return false;
        }
        return app.type_echoed(name, name_echo) && app.press_key("Return");
    }

    // The song, typed by its name relative to the program's folder.
    bool open_in_editor(AppSession& app, const fs::path& song) const {
        return open_prompt(app) &&
               enter_name(app, song.lexically_relative(temp_dir()).string()) &&
               app.wait_for_row_exactly(1, "note seg: 1");
    }

    // The record view shows record k with this music string.
    static bool view_shows(AppSession& app, int record,
                           const std::string& music) {
        std::string note_row = "note: " + music;
        note_row.erase(note_row.find_last_not_of(' ') + 1);
        const std::string number_row = "note seg: " + std::to_string(record);
        return app.wait_for_screen([&](const ScreenText& s) {
            return s.row_trimmed(1) == number_row &&
                   s.row_trimmed(2) == note_row;
        });
    }

    // "1" in the editor and the note typed and entered; the octave typed at
    // its prompt but not yet entered.
    static bool type_rewrite_up_to_octave(AppSession& app,
                                          const std::string& note,
                                          const std::string& octave) {
        return app.type("1") && app.wait_for_row(note_echo.row, note_prompt) &&
               app.type_echoed(note, note_echo) && app.press_key("Return") &&
               app.wait_for_row(octave_echo.row, octave_prompt) &&
               app.type_echoed(octave, octave_echo);
    }

    static bool rewrite(AppSession& app, const std::string& note,
                        const std::string& octave) {
        return type_rewrite_up_to_octave(app, note, octave) &&
               app.press_key("Return");
    }

    // "w" until the view shows the record, a few keys at a time, so that the
    // key buffer (15 keys) never drops one.
    static bool move_forward(AppSession& app, int from, int to) {
        while (from < to) {
            const int keys = std::min(10, to - from);
            if (!app.type(std::string(static_cast<std::size_t>(keys), 'w'))) {
                return false;
            }
            from += keys;
            if (!app.wait_for_row_exactly(
                    1, "note seg: " + std::to_string(from))) {
                return false;
            }
        }
        return true;
    }

    // The program with the wave writer, a song of that many records open in
    // the editor, and "3" pressed; returns once the song is heard.
    std::unique_ptr<AppSession> start_song(const fs::path& wave_path,
                                           int records = long_song_records) {
        AppOptions options = own_options();
        options.audio = AudioSetup::wave_file;
        options.wave_path = wave_path;
        write_file(song_path("long.bin"), song_of(records));
        auto app = start_app(options);
        if (!app) {
            return nullptr;
        }
        if (!open_in_editor(*app, song_path("long.bin")) ||
            !view_shows(*app, 1, "o4c") || !app->type("3")) {
            ADD_FAILURE() << "cannot start the song\n"
                          << app->last_screen().dump();
            return nullptr;
        }
        if (!wait_until([&] { return has_sound(wave_path); }, sound_bound)) {
            ADD_FAILURE() << "the song is never heard";
            return nullptr;
        }
        return app;
    }
};

// --- names that cannot be opened -------------------------------------------

struct OpenRefusal {
    const char* what;
    bool without_privilege;
    // Makes what the name names inside the folder; returns the name, relative
    // to the folder unless it names what lies outside.
    std::function<std::string(const fs::path& dir)> make;
    ErrorReport report;
    // What the name names afterwards is as make left it.
    std::function<bool(const fs::path& named)> left_as_it_was;
};

const std::string guarded_song = song_bytes({{1, 2}, {2, 3}});

const OpenRefusal open_refusals[] = {
    {"a name in a missing folder", false,
     [](const fs::path&) { return "no/such/song.bin"; },
     {76, 13, "Path not found"},
     [](const fs::path& named) {
         return !fs::exists(named.parent_path().parent_path());
     }},
    {"a file of mode 0000", true,
     [](const fs::path& dir) {
         write_file(dir / "locked.bin", guarded_song);
         fs::permissions(dir / "locked.bin", fs::perms::none);
         return "locked.bin";
     },
     {70, 13, "Permission denied"},
     [](const fs::path& named) {
         return fs::status(named).permissions() == fs::perms::none &&
                read_file(named) == guarded_song;
     }},
    {"a folder", false,
     [](const fs::path& dir) {
         return fs::create_directory(dir / "folder") ? "folder" : "";
     },
     {70, 13, "Permission denied"},
     [](const fs::path& named) {
         return fs::is_directory(named) && fs::is_empty(named);
     }},
    // Nothing writes to the FIFO: an open that waited for a writer would
    // hang the program, and no dialog would come.
    {"a FIFO", false,
     [](const fs::path& dir) {
         return mkfifo((dir / "fifo").c_str(), 0600) == 0 ? "fifo" : "";
     },
     {64, 13, "Bad file name"},
     [](const fs::path& named) { return fs::is_fifo(named); }},
    // Absolute, as the device lies outside the folder; short all the same.
    {"a device", false, [](const fs::path&) { return "/dev/null"; },
     {64, 13, "Bad file name"},
     [](const fs::path& named) { return fs::is_character_file(named); }},
};

TEST_F(FaultE2e, EachNameThatCannotBeOpenedIsReportedAtLine13AndNoEnds) {
    for (const OpenRefusal& c : open_refusals) {
        SCOPED_TRACE(c.what);
        const std::string name = c.make(temp_dir());
        ASSERT_FALSE(name.empty()) << "the fixture could not be made";
        const AppOptions options = c.without_privilege
                                       ? without_file_privilege(own_options())
                                       : own_options();
        auto app = start_app(options);
        ASSERT_TRUE(app);
        ASSERT_TRUE(open_prompt(*app));
        ASSERT_TRUE(enter_name(*app, name));
        EXPECT_TRUE(answer_error(*app, c.report, "n"));
        EXPECT_EQ(app->wait_for_exit(), exit_code(0));
        // Joined to the folder, an absolute name stays itself.
        EXPECT_TRUE(c.left_as_it_was(temp_dir() / name));
    }
}

TEST_F(FaultE2e, MainMenuPlayerInAMissingFolderReportsTheOpenAndBothReads) {
    auto app = start_app(own_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_prompt(*app, "2"));
    ASSERT_TRUE(enter_name(*app, "no/such/song.bin"));
    ASSERT_TRUE(answer_yes(*app, {76, 118, "Path not found"}));
    ASSERT_TRUE(answer_yes(*app, {52, 120, "Bad file name or number"}));
    ASSERT_TRUE(answer_yes(*app, {52, 122, "Bad file name or number"}));
    // The play loop found note code 0 and the menu is drawn anew.
    EXPECT_TRUE(app->wait_for_screen([](const ScreenText& s) {
        return s.row_trimmed(1) == menu_title &&
               s.row_trimmed(3) == "2 - play song" && s.row_trimmed(4).empty();
    })) << app->last_screen().dump();
    EXPECT_TRUE(no_dialog_open(*app)) << dialogs_on_screen(*app);
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_FALSE(fs::exists(song_path("no")));
}

// --- files that allow one way only -----------------------------------------

TEST_F(FaultE2e, ReadOnlyFileIsShownAndARewriteFailsAtBothWrites) {
    const fs::path song = song_path("read_only.bin");
    write_file(song, guarded_song);
    fs::permissions(song, fs::perms::owner_read | fs::perms::group_read |
                              fs::perms::others_read);
    auto app = start_app(without_file_privilege(own_options()));
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_in_editor(*app, song)) << app->last_screen().dump();
    ASSERT_TRUE(view_shows(*app, 1, "o2a")) << app->last_screen().dump();
    ASSERT_TRUE(rewrite(*app, "c", "4"));
    ASSERT_TRUE(answer_yes(*app, {75, 70, "Path/File access error"}));
    ASSERT_TRUE(answer_yes(*app, {75, 72, "Path/File access error"}));
    EXPECT_TRUE(view_shows(*app, 1, "o2a")) << app->last_screen().dump();
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_EQ(hex(read_file(song)), hex(guarded_song));
}

TEST_F(FaultE2e, WriteOnlyFileFailsEveryReadYetTakesARewrite) {
    const fs::path song = song_path("write_only.bin");
    write_file(song, guarded_song);
    fs::permissions(song, fs::perms::owner_write | fs::perms::group_write |
                              fs::perms::others_write);
    auto app = start_app(without_file_privilege(own_options()));
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_prompt(*app));
    ASSERT_TRUE(enter_name(*app, song.filename().string()));
    const ErrorReport note_read{75, 17, "Path/File access error"};
    const ErrorReport octave_read{75, 19, "Path/File access error"};
    ASSERT_TRUE(answer_yes(*app, note_read));
    ASSERT_TRUE(answer_yes(*app, octave_read));
    // Both codes kept their start value 0, which sets no text.
    ASSERT_TRUE(view_shows(*app, 1, "")) << app->last_screen().dump();

    // The writes succeed without a dialog; only the redraw's reads fail.
    ASSERT_TRUE(rewrite(*app, "c", "4"));
    ASSERT_TRUE(answer_yes(*app, note_read));
    ASSERT_TRUE(answer_yes(*app, octave_read));
    EXPECT_TRUE(view_shows(*app, 1, "")) << app->last_screen().dump();
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_EQ(hex(read_file(song)), hex(song_bytes({{3, 4}, {2, 3}})));
}

// --- files changed by another program --------------------------------------

TEST_F(FaultE2e, FileDeletedWhileShownIsStillReadAndRewritten) {
    const fs::path song = song_path("deleted.bin");
    write_file(song, song_bytes({{1, 2}, {2, 3}, {5, 5}}));
    auto app = start_app(own_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_in_editor(*app, song));
    ASSERT_TRUE(view_shows(*app, 1, "o2a")) << app->last_screen().dump();
    ASSERT_TRUE(fs::remove(song));

    ASSERT_TRUE(app->type("w"));
    EXPECT_TRUE(view_shows(*app, 2, "o3b")) << app->last_screen().dump();
    // The redraw reads record 2 back from the file that has no name now.
    ASSERT_TRUE(rewrite(*app, "g", "6"));
    EXPECT_TRUE(view_shows(*app, 2, "o6g")) << app->last_screen().dump();
    ASSERT_TRUE(app->type("w"));
    EXPECT_TRUE(view_shows(*app, 3, "o5e")) << app->last_screen().dump();
    EXPECT_TRUE(no_dialog_open(*app)) << dialogs_on_screen(*app);
    EXPECT_TRUE(app->process().running());
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_FALSE(fs::exists(song)) << "nothing opens the name again";
}

TEST_F(FaultE2e, FileTruncatedWhileShownReadsZerosPastItsNewEnd) {
    const fs::path song = song_path("truncated.bin");
    const std::string before = song_bytes({{1, 2}, {2, 3}, {5, 5}});
    write_file(song, before);
    auto app = start_app(own_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_in_editor(*app, song));
    ASSERT_TRUE(view_shows(*app, 1, "o2a")) << app->last_screen().dump();
    // Record 2 keeps its note code ("b") and loses its octave code.
    constexpr std::uintmax_t cut_size = 15;
    fs::resize_file(song, cut_size);

    // A code read as 0 sets no text, so the octave of record 1 stays.
    ASSERT_TRUE(app->type("w"));
    EXPECT_TRUE(view_shows(*app, 2, "o2b")) << app->last_screen().dump();
    ASSERT_TRUE(app->type("w"));
    EXPECT_TRUE(view_shows(*app, 3, "o2b")) << "not the old o5e\n"
                                            << app->last_screen().dump();
    ASSERT_TRUE(app->type("q"));
    EXPECT_TRUE(view_shows(*app, 2, "o2b")) << app->last_screen().dump();
    EXPECT_TRUE(no_dialog_open(*app)) << dialogs_on_screen(*app);
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_EQ(hex(read_file(song)), hex(before.substr(0, cut_size)))
        << "reading neither lengthens nor shortens the file";
}

// --- a file size limit -------------------------------------------------------

TEST_F(FaultE2e, FileSizeLimitFailsARewritePastItAndTheProgramGoesOn) {
    const fs::path song = song_path("limited.bin");
    const std::string before = song_bytes({{1, 2}, {2, 3}});
    write_file(song, before);
    // 1 KiB: record 200 lies at offset 1595, past the limit.
    auto app = start_app(with_file_size_limit(own_options(), 1));
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_in_editor(*app, song));
    ASSERT_TRUE(move_forward(*app, 1, 200)) << app->last_screen().dump();
    ASSERT_TRUE(rewrite(*app, "c", "4"));
    ASSERT_TRUE(answer_yes(*app, {75, 70, "Path/File access error"}));
    ASSERT_TRUE(answer_yes(*app, {75, 72, "Path/File access error"}));
    // Records past the end read as 0 and keep the texts of record 2.
    EXPECT_TRUE(view_shows(*app, 200, "o3b")) << app->last_screen().dump();
    ASSERT_TRUE(app->type("q"));
    EXPECT_TRUE(view_shows(*app, 199, "o3b")) << app->last_screen().dump();
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0)) << "not killed by SIGXFSZ";
    EXPECT_EQ(hex(read_file(song)), hex(before));
}

// --- ending the program at awkward moments -----------------------------------

TEST_F(FaultE2e, ClosingTheWindowAtEitherPromptOfARewriteWritesNothing) {
    struct Case {
        const char* what;
        std::function<bool(AppSession&)> reach_prompt;
    } const cases[] = {
        {"at the note prompt, a letter typed",
         [](AppSession& app) {
             return app.type("1") &&
                    app.wait_for_row(note_echo.row, note_prompt) &&
                    app.type_echoed("c", note_echo);
         }},
        {"at the octave prompt, the note entered and a digit typed",
         [](AppSession& app) {
             return type_rewrite_up_to_octave(app, "c", "4");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path song = song_path("prompt.bin");
        write_file(song, guarded_song);
        auto app = start_app(own_options());
        ASSERT_TRUE(app);
        ASSERT_TRUE(open_in_editor(*app, song));
        ASSERT_TRUE(c.reach_prompt(*app)) << app->last_screen().dump();
        app->close_window();
        EXPECT_EQ(app->wait_for_exit(), exit_code(0));
        EXPECT_EQ(hex(read_file(song)), hex(guarded_song));
    }
}

// The stop may land before the note's write, between the two writes, or
// after both; the record is then old, half rewritten or new, never torn.
TEST_F(FaultE2e, ClosingTheWindowRightAfterTheOctaveLeavesNoTornRecord) {
    const std::string old_record = song_bytes({{1, 2}});
    const std::string half = song_bytes({{3, 2}});
    const std::string rewritten = song_bytes({{3, 4}});
    constexpr int tries = 4;
    std::string outcomes;
    for (int i = 0; i < tries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        const fs::path song = song_path("race_" + std::to_string(i) + ".bin");
        write_file(song, old_record);
        auto app = start_app(own_options());
        ASSERT_TRUE(app);
        ASSERT_TRUE(open_in_editor(*app, song));
        ASSERT_TRUE(type_rewrite_up_to_octave(*app, "c", "4"));
        ASSERT_TRUE(app->press_key("Return"));
        app->close_window();
        EXPECT_EQ(app->wait_for_exit(), exit_code(0));
        const std::string after = read_file(song);
        EXPECT_TRUE(after == old_record || after == half || after == rewritten)
            << hex(after);
        outcomes += after == old_record ? "old " : after == half ? "half "
                                                                 : "new ";
    }
    RecordProperty("outcomes", outcomes);
}

TEST_F(FaultE2e, ClosingTheWindowWhileAnErrorDialogIsOpenEndsAfterTheAnswer) {
    auto app = start_app(own_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_prompt(*app));
    ASSERT_TRUE(enter_name(*app, "no/such/song.bin"));
    const auto dialog = app->wait_for_dialog_showing(
        "Unhandled Error #76", "Line: 13 (in main module)");
    ASSERT_TRUE(dialog) << dialogs_on_screen(*app);

    app->close_window();
    // The window goes at once; the program waits for the answer.
    ASSERT_TRUE(wait_for_no_window_titled(app->display(), main_window_title,
                                          window_bound));
    EXPECT_TRUE(app->process().running());
    EXPECT_TRUE(app->dialog_shows(*dialog, "Continue?"));
    ASSERT_TRUE(app->press_in_dialog(*dialog, "Return"));
    // The housekeeping thread turns the end request into the stop request
    // on a turn of its own: within 16 ms of the close on an idle machine,
    // later when it waits for the processor. Until then the flow goes on
    // from each answer, and the view's reads of the file that never opened,
    // at lines 17 and 19, each report their error before the stop is met.
    // Whichever of them come, they come in the flow's order, each only once
    // the one before is answered, and the program ends after the last one.
    std::string answered;
    for (const int read_line : {17, 19}) {
        SCOPED_TRACE("the read at line " + std::to_string(read_line));
        std::optional<Window> read_error;
        ASSERT_TRUE(wait_until(
            [&] {
                if (!app->process().running()) return true;
                read_error = app->wait_for_dialog_showing(
                    "Unhandled Error #52",
                    "Line: " + std::to_string(read_line) + " (in main module)",
                    0ms);
                return read_error.has_value();
            },
            window_bound))
            << dialogs_on_screen(*app);
        if (!read_error) break;
        ASSERT_TRUE(app->press_in_dialog(*read_error, "Return"));
        answered += std::to_string(read_line) + " ";
    }
    RecordProperty("read_errors_answered", answered);
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
}

TEST_F(FaultE2e, ClosingTheWindowWhileASongPlaysExitsWithZero) {
    const fs::path wave = temp_dir() / "out.wav";
    auto app = start_song(wave);
    ASSERT_TRUE(app);
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_EQ(hex(read_file(song_path("long.bin"))),
              hex(song_of(long_song_records)));
}

TEST_F(FaultE2e, CtrlBreakWhilePausedInASongEndsWithoutAnotherKey) {
    const fs::path wave = temp_dir() / "out.wav";
    auto app = start_song(wave);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->press_key("Pause"));
    // The queued notes play out and then the output falls silent, with most
    // of the song still to come: the program is held.
    ASSERT_TRUE(wait_until(
        [&] { return ends_in_silence(wave, silent_second_frames); },
        sound_bound))
        << "the song goes on after Pause";
    EXPECT_TRUE(app->process().running());
    ASSERT_TRUE(app->press_ctrl_break());
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
}

// No key is read while the song plays: the buffer keeps the first 15 typed
// and drops the rest, and the view acts on those 15, in order, afterwards.
TEST_F(FaultE2e, KeysTypedDuringTheSongAreKeptUpToFifteenInOrder) {
    const fs::path wave = temp_dir() / "out.wav";
    // Every key must reach the buffer while the song still plays: one typed
    // after its end is read at once and moves the view on too. The song is
    // long, some 20 seconds, so that a harness slowed down by a sanitizer or
    // a busy machine still types all 20 keys within it.
    auto app = start_song(wave, long_song_records);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->type(std::string(20, 'w')));
    // Nothing is drawn while the song plays: a view moved on already means
    // the song ended before the keys were all typed, and says nothing of
    // the buffer.
    ASSERT_EQ(app->screen().row_trimmed(1), "note seg: 1")
        << "the song ended while the keys were typed";
    // The record past the end of the file ends the song; the view then shows
    // the one after it, and each kept "w" moves one record on.
    const int after_song = long_song_records + 2;
    const int after_keys = after_song + 15;
    const milliseconds song_bound = 60s;
    ASSERT_TRUE(app->wait_for_row_exactly(
        1, "note seg: " + std::to_string(after_keys), song_bound))
        << app->last_screen().dump();
    // Had a 16th "w" been kept, this "q" would come after it, and the view
    // would not show the record before again.
    ASSERT_TRUE(app->type("q"));
    EXPECT_TRUE(app->wait_for_row_exactly(
        1, "note seg: " + std::to_string(after_keys - 1)))
        << app->last_screen().dump();
    app->close_window();
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
}

}  // namespace
