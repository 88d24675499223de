// The real program's playback, heard through OpenAL Soft's wave writer: the
// notes of a song, their pitches, lengths and silences, what the screen does
// meanwhile, and how a close in the middle of a song ends the program.
//
// The writer records in real time from the moment the program opens its
// audio device, so a recording holds silence, then the notes as the device
// played them. Every note's start, end and pitch is measured from the
// samples (see playback_notes.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/own_folder.h"
#include "e2e/support/e2e_fixture.h"
#include "e2e/support/playback_notes.h"
#include "e2e/support/playback_process.h"
#include "e2e/support/playback_song.h"
#include "e2e/support/playback_trace.h"
#include "e2e/support/program_screen.h"
#include "e2e/support/screen_reader.h"
#include "e2e/support/wav_file.h"

namespace {

using namespace e2e;

constexpr double pitch_tolerance_hz = 0.5;
// A note's wave, 16383 at the volume of 50, reaches the device as
// 16383 * 32767 / 32768, truncated.
constexpr int loudest_sample = 16382;
// Bounds for sound to be recorded: the writer keeps real time, and a song
// here lasts a few seconds at most.
constexpr milliseconds sound_bound = 20s;

std::string describe(const HeardNote& note) {
    std::ostringstream out;
    out << "note at frame " << note.start_frame << ": " << note.sounding_frames
        << " sounding frames, " << note.pitch_hz << " Hz, samples "
        << note.trough << ".." << note.peak << ", ends ..."
        << note.before_last_sample << ", " << note.last_sample << ", then "
        << note.silence_after_frames << " silent frames";
    return out.str();
}

std::string describe(const std::vector<HeardNote>& notes) {
    std::string out = std::to_string(notes.size()) + " notes heard";
    for (const HeardNote& note : notes) {
        out += "\n  " + describe(note);
    }
    return out;
}

// The sound of one note as it must reach the device: its pitch, a sounding
// part cut back to just before a rising zero crossing (so less than one
// period short of the uncut length), and a peak no louder than the volume
// allows.
void expect_note_sounds_like(const HeardNote& note, const SongRecord& record,
                             const std::string& what) {
    const double pitch_hz = record_pitch_hz(record);
    EXPECT_NEAR(note.pitch_hz, pitch_hz, pitch_tolerance_hz)
        << what << ": " << describe(note);
    EXPECT_GT(note.first_sample, 0) << what << " starts rising from 0";
    const double period_frames = wav_rate_hz / pitch_hz;
    EXPECT_LE(note.sounding_frames, uncut_sounding_frames) << describe(note);
    EXPECT_GT(static_cast<double>(note.sounding_frames),
              static_cast<double>(uncut_sounding_frames) - period_frames)
        << what << ": " << describe(note);
    // Rising towards zero, and the next step would take it above zero; one
    // unit of slack for the truncation of each of the two samples.
    EXPECT_LE(note.last_sample, 0) << what << ": " << describe(note);
    EXPECT_GT(note.last_sample, note.before_last_sample)
        << what << ": " << describe(note);
    EXPECT_GT(2 * note.last_sample - note.before_last_sample, -2)
        << what << ": " << describe(note);
    EXPECT_LE(note.peak, loudest_sample) << what;
    EXPECT_GE(note.trough, -loudest_sample) << what;
    // Volume 50 of 100: the wave reaches within a fraction of a step of its
    // full height, whatever the pitch.
    EXPECT_GT(note.peak, 16300) << what;
}

// A completed block of 4096 frames follows the first note of a song, since
// the player finds nothing more to queue for a while: the second note starts
// on the next block boundary after the first note's silence.
void expect_first_note_completed_to_a_block(const HeardNote& first,
                                            const HeardNote& second) {
    const std::size_t own_frames = first.sounding_frames + note_silence_frames;
    const std::size_t block_end = (own_frames + sound_block_frames - 1) /
                                  sound_block_frames * sound_block_frames;
    EXPECT_EQ(second.start_frame - first.start_frame, block_end)
        << "the first note's last block is completed with silence, and no "
           "more: "
        << describe(first);
    EXPECT_GE(first.silence_after_frames, note_silence_frames);
}

class PlaybackE2e : public E2eTest {
protected:
    // The program runs from the test's folder, where the songs are, so the
    // names typed at the prompt are short and relative whatever TMPDIR is.
    AppOptions wave_options() const {
        AppOptions options = in_own_folder(app_options());
        options.audio = AudioSetup::wave_file;
        options.wave_path = wave_path();
        return options;
    }
    std::filesystem::path wave_path() const { return temp_dir() / "out.wav"; }
    std::filesystem::path song_path(const std::string& name) const {
        return temp_dir() / name;
    }

    static bool enter_name(AppSession& app, const std::filesystem::path& name) {
        return app.wait_for_row(prompt_row, name_prompt) &&
               app.type_echoed(name.filename().string(),
                               {prompt_row, echo_column}) &&
               app.press_key("Return");
    }
    // Key "2" at the main menu, the song's name and Enter.
    static bool play_from_menu(AppSession& app,
                               const std::filesystem::path& song) {
        return app.wait_for_row_exactly(1, menu_title) && app.type("2") &&
               enter_name(app, song);
    }
    static bool open_in_editor(AppSession& app,
                               const std::filesystem::path& song) {
        return app.wait_for_row_exactly(1, menu_title) && app.type("1") &&
               enter_name(app, song) &&
               app.wait_for_row_exactly(1, "note seg: 1");
    }

    // The notes recorded so far; empty when there is no readable recording.
    std::vector<HeardNote> heard_notes() const {
        std::string error;
        const std::optional<WavFile> wav = read_wav_file(wave_path(), error);
        return wav ? find_notes(*wav) : std::vector<HeardNote>{};
    }
    // Waits until the recording holds at least count whole notes, the last
    // of them followed by at least its own silence.
    bool wait_for_notes(
        std::size_t count, const std::function<void()>& meanwhile = [] {}) {
        return wait_until(
            [&] {
                meanwhile();
                const std::vector<HeardNote> notes = heard_notes();
                return notes.size() >= count &&
                       notes[count - 1].silence_after_frames >=
                           note_silence_frames;
            },
            sound_bound, 50ms);
    }

    // Closes the window and reads the whole recording once the program has
    // ended with exit code 0.
    std::optional<WavFile> close_and_read(AppSession& app) {
        app.close_window();
        const std::optional<ExitStatus> status = app.wait_for_exit();
        EXPECT_EQ(status, exit_code(0));
        std::string error;
        std::optional<WavFile> wav = read_wav_file(wave_path(), error);
        EXPECT_TRUE(wav) << error;
        if (wav) {
            EXPECT_EQ(wav->channels, 2);
            EXPECT_EQ(wav->sample_rate_hz, wav_rate_hz);
            EXPECT_EQ(wav->bits_per_sample, 16);
            EXPECT_TRUE(channels_match(*wav))
                << "the same sample goes to both channels";
        }
        return wav;
    }
};

// --- the main menu's player --------------------------------------------------

TEST_F(PlaybackE2e, ASongFromTheMainMenuPlaysEachNoteInTurnThenTheMenuReturns) {
    // Two loud notes around a low one of the shortest length (496 ms).
    const std::vector<SongRecord> song = {{3, 4}, {7, 1}, {2, 2}};
    const auto path = song_path("three notes.bin");
    ASSERT_TRUE(write_song_file(path, song));
    auto app = start_app(wave_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(play_from_menu(*app, path)) << app->last_screen().dump();

    // The menu is drawn anew over the prompt once the song has ended.
    ASSERT_TRUE(app->wait_for_screen(
        [](const ScreenText& s) {
            return s.row_trimmed(1) == menu_title &&
                   s.row_trimmed(2) == "1 - edit song" &&
                   s.row_trimmed(3) == "2 - play song" &&
                   s.row_trimmed(prompt_row).empty();
        },
        sound_bound))
        << app->last_screen().dump();
    EXPECT_FALSE(process_has_file_open(app->process().pid(), path))
        << "the song file is closed at the end of the song";
    ASSERT_TRUE(wait_for_notes(song.size())) << describe(heard_notes());

    const std::optional<WavFile> wav = close_and_read(*app);
    ASSERT_TRUE(wav);
    const std::vector<HeardNote> notes = find_notes(*wav);
    ASSERT_EQ(notes.size(), song.size()) << describe(notes);
    for (std::size_t i = 0; i < song.size(); ++i) {
        expect_note_sounds_like(notes[i], song[i],
                                "note " + std::to_string(i + 1));
    }
    int loudest = 0;
    for (const HeardNote& note : notes) {
        loudest = std::max(loudest, note.peak);
    }
    EXPECT_EQ(loudest, loudest_sample) << describe(notes);

    expect_first_note_completed_to_a_block(notes[0], notes[1]);
    // From the second note on, each note follows the one before with only
    // that note's own silence between them.
    EXPECT_EQ(notes[1].silence_after_frames, note_silence_frames)
        << describe(notes);
    const std::size_t second_to_third =
        notes[2].start_frame - notes[1].start_frame;
    EXPECT_EQ(second_to_third, notes[1].sounding_frames + note_silence_frames);
    EXPECT_GE(whole_ms(second_to_third), 496);
    EXPECT_LE(whole_ms(second_to_third), 499);
    EXPECT_GE(notes[2].silence_after_frames, note_silence_frames);
}

// --- the editor's keys "2" and "3" ------------------------------------------

TEST_F(PlaybackE2e, EditorKeyTwoPlaysTheNoteShownAndTheRecordViewStays) {
    const std::vector<SongRecord> song = {{5, 5}, {1, 3}};
    const auto path = song_path("two notes.bin");
    ASSERT_TRUE(write_song_file(path, song));
    auto app = start_app(wave_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_in_editor(*app, path)) << app->last_screen().dump();
    ASSERT_TRUE(app->wait_for_row_exactly(2, "note: o5e"));
    const ScreenText view = app->screen();

    ASSERT_TRUE(app->type("2"));
    int captures = 0;
    int changed = 0;
    ASSERT_TRUE(wait_for_notes(1, [&] {
        ++captures;
        changed += app->screen().rows != view.rows ? 1 : 0;
    })) << describe(heard_notes());
    EXPECT_EQ(changed, 0) << "of " << captures
                          << " captures while the note played; last:\n"
                          << app->last_screen().dump();
    EXPECT_TRUE(process_has_file_open(app->process().pid(), path))
        << "the editor keeps its song file open";
    // The editor's key wait goes on.
    ASSERT_TRUE(app->type("w"));
    EXPECT_TRUE(app->wait_for_row_exactly(1, "note seg: 2"))
        << app->last_screen().dump();

    const std::optional<WavFile> wav = close_and_read(*app);
    ASSERT_TRUE(wav);
    const std::vector<HeardNote> notes = find_notes(*wav);
    ASSERT_EQ(notes.size(), 1u) << describe(notes);
    expect_note_sounds_like(notes[0], song[0], "the note shown");
    EXPECT_GE(notes[0].silence_after_frames, note_silence_frames);
}

TEST_F(PlaybackE2e, SoundAfterTheOutputRanDryIsHeardToo) {
    const std::vector<SongRecord> song = {{1, 2}, {3, 4}};
    const auto path = song_path("again.bin");
    ASSERT_TRUE(write_song_file(path, song));
    auto app = start_app(wave_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_in_editor(*app, path)) << app->last_screen().dump();
    ASSERT_TRUE(app->type("2"));
    // Half a second of silence after the note: the output has played all it
    // held and stopped, so what comes next must start it again.
    ASSERT_TRUE(wait_until(
        [&] {
            const std::vector<HeardNote> notes = heard_notes();
            return notes.size() == 1 &&
                   notes[0].silence_after_frames >= wav_rate_hz / 2;
        },
        sound_bound, 50ms))
        << describe(heard_notes());
    ASSERT_TRUE(app->type("2"));
    ASSERT_TRUE(wait_for_notes(2)) << describe(heard_notes());
    ASSERT_TRUE(wait_until(
        [&] {
            const std::vector<HeardNote> notes = heard_notes();
            return notes.size() == 2 &&
                   notes[1].silence_after_frames >= wav_rate_hz / 2;
        },
        sound_bound, 50ms))
        << describe(heard_notes());
    ASSERT_TRUE(app->type("3"));
    ASSERT_TRUE(wait_for_notes(4)) << describe(heard_notes());

    const std::optional<WavFile> wav = close_and_read(*app);
    ASSERT_TRUE(wav);
    const std::vector<HeardNote> notes = find_notes(*wav);
    ASSERT_EQ(notes.size(), 4u) << describe(notes);
    expect_note_sounds_like(notes[0], song[0], "the first key 2");
    expect_note_sounds_like(notes[1], song[0], "the second key 2");
    expect_note_sounds_like(notes[2], song[0], "record 1 after key 3");
    expect_note_sounds_like(notes[3], song[1], "record 2 after key 3");
}

TEST_F(PlaybackE2e,
       EditorKeyThreePlaysTheSongFromRecordOneThenShowsRecordFour) {
    const std::vector<SongRecord> song = {{3, 2}, {4, 6}};
    const auto path = song_path("19 bytes.bin");
    ASSERT_TRUE(write_song_file(path, song));
    ASSERT_EQ(std::filesystem::file_size(path), 19u);
    auto app = start_app(wave_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(open_in_editor(*app, path)) << app->last_screen().dump();
    // From record 2, so that the song is heard to start at record 1 anyway.
    ASSERT_TRUE(app->type("w"));
    ASSERT_TRUE(app->wait_for_row_exactly(1, "note seg: 2"));
    const std::string row_two = "note: " + record_music_string(song[1]);
    ASSERT_TRUE(app->wait_for_row_exactly(2, row_two));

    ASSERT_TRUE(app->type("3"));
    // Record 3 lies past the end and ends the song; the view shows the one
    // after it, whose codes read 0 and change nothing on row 2.
    ASSERT_TRUE(app->wait_for_row_exactly(1, "note seg: 4", sound_bound))
        << app->last_screen().dump();
    EXPECT_EQ(app->screen().row_trimmed(2), row_two);
    ASSERT_TRUE(wait_for_notes(song.size())) << describe(heard_notes());

    const std::optional<WavFile> wav = close_and_read(*app);
    ASSERT_TRUE(wav);
    const std::vector<HeardNote> notes = find_notes(*wav);
    ASSERT_EQ(notes.size(), song.size()) << describe(notes);
    expect_note_sounds_like(notes[0], song[0], "record 1");
    expect_note_sounds_like(notes[1], song[1], "record 2");
    expect_first_note_completed_to_a_block(notes[0], notes[1]);
}

// --- ending in the middle of a song -----------------------------------------

TEST_F(PlaybackE2e, ClosingTheWindowDuringASongEndsAtOnceAndSilencesIt) {
    std::vector<SongRecord> song;
    for (int i = 0; i < 20; ++i) {
        song.push_back(i % 2 == 0 ? SongRecord{1, 3} : SongRecord{3, 4});
    }
    const auto path = song_path("long.bin");
    ASSERT_TRUE(write_song_file(path, song));
    auto app = start_app(wave_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(play_from_menu(*app, path)) << app->last_screen().dump();
    // From the third note on the player waits its longer waits.
    ASSERT_TRUE(wait_for_notes(3)) << describe(heard_notes());

    // Taken before the recording is read: what the writer adds while the
    // file is read and the close is sent is then inside the slack below.
    const auto read_at = std::chrono::steady_clock::now();
    std::string error;
    const std::optional<WavFile> before = read_wav_file(wave_path(), error);
    ASSERT_TRUE(before) << error;
    const auto closed_at = std::chrono::steady_clock::now();
    app->close_window();
    const auto ended_at =
        wait_for_end_unreaped(app->process().pid(), exit_bound);
    ASSERT_TRUE(ended_at) << "the program still runs";
    const auto close_to_exit =
        std::chrono::duration_cast<std::chrono::microseconds>(*ended_at -
                                                              closed_at);
    std::printf("[ figure   ] window close to process end: %.1f ms\n",
                static_cast<double>(close_to_exit.count()) / 1000.0);
    RecordProperty("close_to_exit_us", static_cast<int>(close_to_exit.count()));
    // One wait step is 9 ms, and the figure printed above is tens of
    // milliseconds on a quiet machine; the bound only tells an end that came
    // from a hang or from the song running out, under sanitizers and load.
    EXPECT_LT(close_to_exit, 5000ms);
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));

    // The writer fills in its sizes only when the device is closed, and
    // nothing writes to the file after that.
    const std::optional<WavSizes> sizes = read_wav_sizes(wave_path());
    ASSERT_TRUE(sizes);
    EXPECT_TRUE(sizes->closed_properly())
        << "file " << sizes->file_bytes << " bytes, RIFF size "
        << sizes->riff_size_field << ", data size " << sizes->data_size_field;
    const std::optional<WavFile> after = read_wav_file(wave_path(), error);
    ASSERT_TRUE(after) << error;
    // What the device played after the recording was read: the time from
    // then to the end, plus a little for the writer's own mixing ahead.
    const auto slack =
        std::chrono::duration_cast<milliseconds>(*ended_at - read_at) + 250ms;
    EXPECT_LT(after->frame_count() - before->frame_count(),
              static_cast<std::size_t>(slack.count()) * wav_rate_hz / 1000)
        << "the queued sound stops with the program";
    // Nor does the song play on to its end: beyond the notes already heard
    // when the recording was read, only those that begin within the slack
    // (a note and its silence take half a second) and the one cut short
    // then. Counted from what the test read, not from how soon it got to
    // the close, which under load may come late in the song.
    const std::size_t heard_before = find_notes(*before).size();
    const std::size_t in_slack =
        static_cast<std::size_t>(slack.count()) / 500 + 2;
    EXPECT_LE(find_notes(*after).size(), heard_before + in_slack)
        << "heard " << heard_before << " notes when the recording was read";
}

// --- the note finder, on a made-up recording ---------------------------------

// A sine from phase 0, like the program's notes: 0 at its first frame, then
// rising.
void append_tone(WavFile& wav, double pitch_hz, std::size_t frames) {
    for (std::size_t t = 0; t < frames; ++t) {
        const double phase = 2.0 * std::numbers::pi * pitch_hz *
                             static_cast<double>(t) / wav_rate_hz;
        const auto s =
            static_cast<std::int16_t>(std::lround(12000.0 * std::sin(phase)));
        wav.samples.push_back(s);
        wav.samples.push_back(s);
    }
}

void append_silence(WavFile& wav, std::size_t frames) {
    wav.samples.insert(wav.samples.end(), frames * 2, 0);
}

TEST(PlaybackNoteFinder, SplitsAtSilencesAndMeasuresEachNote) {
    WavFile wav;
    wav.channels = 2;
    wav.sample_rate_hz = wav_rate_hz;
    wav.bits_per_sample = 16;
    append_silence(wav, 1000);
    append_tone(wav, 440.0, 19000);
    // Three zero frames at one rising crossing inside the note, as the
    // truncated wave of a low note has: no note break.
    const std::size_t crossing = 1000 + 9824;  // 98 periods of 100.227 frames
    for (std::size_t t = crossing - 3; t < crossing; ++t) {
        wav.samples[2 * t] = wav.samples[2 * t + 1] = 0;
    }
    append_silence(wav, note_silence_frames);
    append_tone(wav, 7902.13, 18000);
    append_silence(wav, 5000);
    append_tone(wav, 1000.0, 3000);  // still sounding when the file ends
    ASSERT_NE(wav.sample(1000 + 18999, 0), 0) << "the fixture's ends";
    ASSERT_NE(wav.sample(1000 + 19000 + note_silence_frames + 17999, 0), 0);

    const std::vector<HeardNote> notes = find_notes(wav);
    ASSERT_EQ(notes.size(), 2u) << describe(notes);
    EXPECT_EQ(notes[0].start_frame, 1000u);
    EXPECT_EQ(notes[0].sounding_frames, 19000u);
    EXPECT_NEAR(notes[0].pitch_hz, 440.0, 0.05);
    EXPECT_EQ(notes[0].silence_after_frames, note_silence_frames);
    EXPECT_GT(notes[0].peak, 11990);
    EXPECT_LT(notes[0].trough, -11990);
    EXPECT_EQ(notes[1].start_frame, 1000u + 19000 + note_silence_frames);
    EXPECT_EQ(notes[1].sounding_frames, 18000u);
    EXPECT_NEAR(notes[1].pitch_hz, 7902.13, 0.05);
    EXPECT_EQ(notes[1].silence_after_frames, 5000u);
    EXPECT_TRUE(channels_match(wav));
    wav.samples[1] = 1;
    EXPECT_FALSE(channels_match(wav));
}

// --- the reading of a trace, on made-up lines --------------------------------

TEST(PlaybackTraceReading, PairsEachReturnWithItsEntryInTheTracersOrder) {
    // Thread 11 writes, split by thread 12's calls; 12's close is padded
    // out before its " = "; a signal line; 12's call cut by the detach.
    const std::vector<TracedCall> calls = parse_trace(
        "11 1700000000.000100 write(3, \"\"..., 4096 <unfinished ...>\n"
        "12 1700000000.000200 pread64(8, \"\"..., 4, 83) = 0 <0.000010>\n"
        "12 1700000000.000300 close(8)        = 0 <0.000005>\n"
        "12 1700000000.000400 --- SIGCHLD {si_signo=SIGCHLD} ---\n"
        "11 1700000000.000900 <... write resumed>) = 4096 <0.000800>\n"
        "12 1700000000.001000 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=0, "
        "tv_nsec=9000000},  <unfinished ...>\n"
        "12 1700000000.010000 <... clock_nanosleep resumed>0x7f00) = 0 "
        "<0.009000>\n"
        "12 1700000000.020000 sched_yield( <detached ...>\n");
    ASSERT_EQ(calls.size(), 5u);
    struct Expected {
        pid_t tid;
        const char* name;
        std::optional<long long> result;
        std::size_t entry_line, exit_line;
        std::int64_t entry_us, exit_us;
        long long first_arg;
        std::size_t args;
    };
    const Expected expected[] = {
        {11, "write", 4096, 0, 4, 100, 900, 3, 3},
        {12, "pread64", 0, 1, 1, 200, 210, 8, 4},
        {12, "close", 0, 2, 2, 300, 305, 8, 1},
        {12, "clock_nanosleep", 0, 5, 6, 1000, 10000, -1, 4},
        {12, "sched_yield", std::nullopt, 7, 0, 20000, 0, -1, 0},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const TracedCall& call = calls[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.tid, want.tid);
        EXPECT_EQ(call.name, want.name);
        EXPECT_EQ(call.result, want.result);
        EXPECT_EQ(call.entry_line, want.entry_line);
        EXPECT_EQ(call.exit_line, want.exit_line);
        EXPECT_EQ(call.entry_us - 1700000000000000, want.entry_us);
        EXPECT_EQ(call.exit_us == 0 ? 0 : call.exit_us - 1700000000000000,
                  want.exit_us);
        EXPECT_EQ(call.int_arg(0), want.first_arg);
        EXPECT_EQ(call.args.size(), want.args);
    }
    EXPECT_EQ(calls[0].int_arg(2), 4096) << "the count a write asked for";
}

// --- the pace of a song's waits, seen from outside ---------------------------

// The read counters of one thread of the program, as /proc/<pid>/task/<tid>/io
// holds them, and the time the thread had spent runnable but waiting for a
// processor (the second figure of its schedstat), read just before and just
// after them; 0 where the kernel keeps no such figure.
struct ReadCounters {
    std::uint64_t calls = 0;  // syscr
    std::uint64_t bytes = 0;  // rchar
    std::uint64_t run_delay_before_ns = 0;
    std::uint64_t run_delay_after_ns = 0;
};

std::uint64_t run_delay_ns(const std::filesystem::path& task) {
    std::ifstream schedstat(task / "schedstat");
    std::uint64_t on_cpu = 0;
    std::uint64_t waiting = 0;
    return schedstat >> on_cpu >> waiting ? waiting : 0;
}

std::map<pid_t, ReadCounters> thread_read_counters(pid_t pid) {
    std::map<pid_t, ReadCounters> counters;
    for_each_thread(pid, [&](pid_t tid, const std::filesystem::path& task) {
        ReadCounters read;
        read.run_delay_before_ns = run_delay_ns(task);
        std::ifstream io(task / "io");
        std::string name;
        std::uint64_t value = 0;
        while (io >> name >> value) {
            if (name == "rchar:") read.bytes = value;
            if (name == "syscr:") read.calls = value;
        }
        read.run_delay_after_ns = run_delay_ns(task);
        if (io.eof()) counters[tid] = read;
    });
    return counters;
}

// When the logic's thread read the records of a song from the main menu,
// taken by polling every thread's read counters every millisecond from
// before the song's file is opened until it is closed. The logic's thread is
// the one that made two reads a record and read the song's bytes, and
// nothing else. A poll only brackets a read: it happened after the poll
// before began and before the poll that saw it ended, so a poll that comes
// late on a loaded machine widens the bracket instead of moving the time.
// The thread's time spent waiting for a processor is bracketed the same way,
// so that a span can leave out what a busy machine, not the program, added.
class RecordReads {
public:
    using time_point = std::chrono::steady_clock::time_point;

    explicit RecordReads(pid_t pid)
        : pid_(pid),
          baseline_(thread_read_counters(pid)),
          previous_(baseline_),
          last_poll_(std::chrono::steady_clock::now()) {}

    // Polls until the song file has been seen open and then closed, doing
    // what `meanwhile` does after each poll.
    bool follow(const std::filesystem::path& song, milliseconds bound,
                const std::function<void()>& meanwhile) {
        bool seen_open = false;
        int polls = 0;
        const bool closed = wait_until(
            [&] {
                poll();
                meanwhile();
                // The descriptors are looked at less often: the reads are
                // what is timed.
                if (++polls % 10 != 0) return false;
                const bool open = process_has_file_open(pid_, song);
                seen_open = seen_open || open;
                return seen_open && !open;
            },
            bound, 1ms);
        // The last record's reads and the close may both have come between
        // the poll above and the look at the descriptors; every read comes
        // before the close, so a poll now sees them all.
        if (closed) poll();
        return closed;
    }

    // The longest the thread waited for a processor between two polls, at
    // most: what its run delay grew by from the one to the next.
    double longest_run_delay_ms(pid_t tid) const {
        const auto found = longest_delay_ns_.find(tid);
        return found == longest_delay_ns_.end()
                   ? 0
                   : static_cast<double>(found->second) / 1e6;
    }

    // The thread's reads seen so far.
    std::uint64_t calls_of(pid_t tid) const {
        const auto found = changes_.find(tid);
        return found == changes_.end()
                   ? 0
                   : found->second.back().counters.calls - baseline_of(tid).calls;
    }

    struct Read {
        time_point earliest;
        time_point latest;
        // The thread's run delay read at the poll before the read (before
        // its counters) and at the poll that saw it (after them): at most
        // and at least what it was at the read.
        std::uint64_t run_delay_earliest_ns = 0;
        std::uint64_t run_delay_latest_ns = 0;
    };
    // The thread that read as the logic's does; std::nullopt, with what
    // each thread read, when none did.
    std::optional<pid_t> logic_thread(std::size_t records,
                                      std::string& why) const {
        for (const auto& [tid, changes] : changes_) {
            const ReadCounters first = baseline_of(tid);
            const ReadCounters& last = changes.back().counters;
            if (last.calls - first.calls == 2 * (records + 1) &&
                last.bytes - first.bytes == 8 * records) {
                return tid;
            }
            why += " thread " + std::to_string(tid) + ": " +
                   std::to_string(last.calls - first.calls) + " reads, " +
                   std::to_string(last.bytes - first.bytes) + " bytes;";
        }
        return std::nullopt;
    }

    // One entry a record of the logic's thread, records 1 to `records` + 1
    // (the one that ends the song).
    std::vector<Read> record_reads(pid_t logic, std::size_t records) const {
        const ReadCounters first = baseline_of(logic);
        std::vector<Read> reads;
        // Record j is read by calls 2j - 1 and 2j; the poll that sees the
        // first of them brackets the record.
        for (const Change& change : changes_.at(logic)) {
            while (reads.size() < records + 1 &&
                   change.counters.calls - first.calls >=
                       2 * reads.size() + 1) {
                reads.push_back(change.read);
            }
        }
        return reads;
    }

private:
    struct Change {
        Read read;
        ReadCounters counters;
    };

    ReadCounters baseline_of(pid_t tid) const {
        const auto found = baseline_.find(tid);
        return found != baseline_.end() ? found->second : ReadCounters{};
    }

    void poll() {
        const time_point began = std::chrono::steady_clock::now();
        const std::map<pid_t, ReadCounters> now = thread_read_counters(pid_);
        const time_point ended = std::chrono::steady_clock::now();
        for (const auto& [tid, counters] : now) {
            const auto polled = previous_.find(tid);
            if (polled != previous_.end() &&
                counters.run_delay_after_ns >
                    polled->second.run_delay_before_ns) {
                std::uint64_t& longest = longest_delay_ns_[tid];
                longest = std::max(longest,
                                   counters.run_delay_after_ns -
                                       polled->second.run_delay_before_ns);
            }
            const auto found = changes_.find(tid);
            const ReadCounters before = found == changes_.end()
                                            ? baseline_of(tid)
                                            : found->second.back().counters;
            if (counters.calls != before.calls) {
                const std::uint64_t delay_earliest =
                    polled == previous_.end()
                        ? 0
                        : polled->second.run_delay_before_ns;
                changes_[tid].push_back(
                    {{last_poll_, ended, delay_earliest,
                      counters.run_delay_after_ns},
                     counters});
            }
        }
        previous_ = now;
        last_poll_ = began;
    }

    pid_t pid_;
    std::map<pid_t, ReadCounters> baseline_;
    std::map<pid_t, ReadCounters> previous_;
    std::map<pid_t, std::uint64_t> longest_delay_ns_;
    // Only threads whose count moved, each with at least one change.
    std::map<pid_t, std::vector<Change>> changes_;
    time_point last_poll_;
};

double ms_between(RecordReads::time_point from, RecordReads::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the polls allow for the time from one read to a later one. The
// shortest leaves out the most the thread can have waited for a processor
// in between: on a busy machine the making of a note's sound, which the span
// holds, can wait that long, while the program's own waits, measured on its
// clock, do not grow by it.
struct Span {
    double shortest_ms = 0;
    double longest_ms = 0;
    bool may_lie_within(double low_ms, double high_ms) const {
        return longest_ms > low_ms && shortest_ms < high_ms;
    }
};

Span span_between(const RecordReads::Read& from, const RecordReads::Read& to) {
    const std::uint64_t waited_ns =
        to.run_delay_latest_ns > from.run_delay_earliest_ns
            ? to.run_delay_latest_ns - from.run_delay_earliest_ns
            : 0;
    return {ms_between(from.latest, to.earliest) -
                static_cast<double>(waited_ns) / 1e6,
            ms_between(from.earliest, to.latest)};
}

std::int64_t system_clock_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The recording's length at moments of the logic's thread, bounded by the
// wave writer's write calls as the tracer ordered them (see
// playback_trace.h), from a length the test took itself.
//
// The base: the file's size, taken between the system clock's readings
// from_us and to_us, once the writer's thread has been seen making a traced
// write, so that each of its later writes is traced too. Only that thread
// appends to the file while the program plays.
//
// At most, at the entry of a call C: a write that had added its bytes by
// then returned after from_us, so its return was handled later still; and it
// could only start once its entry had been handled, before C entered, so
// before C's entry was handled: its entry line comes before C's. Every such
// write is counted (those not yet returned with the count they asked for).
// A tracer that gets the processor late only adds writes that had not
// returned yet, which makes the bound looser, never wrong.
//
// At least, at the entry of a call C of the same thread as the call P just
// before it: a write whose return line comes before P's return had ended
// before that thread went on from P to C, and one whose entry was handled
// after to_us wrote after the base was taken.
class WaveWrites {
public:
    WaveWrites(const std::vector<TracedCall>& calls, int wave_fd,
               std::uintmax_t base_bytes, std::int64_t from_us,
               std::int64_t to_us)
        : base_bytes_(base_bytes), from_us_(from_us), to_us_(to_us) {
        for (const TracedCall& call : calls) {
            if (call.name == "write" && call.int_arg(0) == wave_fd) {
                writes_.push_back(call);
            }
        }
    }

    std::uintmax_t most_at(const TracedCall& c) const {
        std::uintmax_t bytes = base_bytes_;
        for (const TracedCall& w : writes_) {
            if (w.entry_line >= c.entry_line) break;
            if (!w.result) {
                bytes += static_cast<std::uintmax_t>(
                    std::max(0LL, w.int_arg(2)));
            } else if (*w.result > 0 && w.exit_us >= from_us_) {
                bytes += static_cast<std::uintmax_t>(*w.result);
            }
        }
        return bytes;
    }

    std::uintmax_t least_after(const TracedCall& p) const {
        std::uintmax_t bytes = base_bytes_;
        for (const TracedCall& w : writes_) {
            if (w.result && *w.result > 0 && w.exit_line < p.exit_line &&
                w.entry_us > to_us_) {
                bytes += static_cast<std::uintmax_t>(*w.result);
            }
        }
        return bytes;
    }

private:
    std::uintmax_t base_bytes_;
    std::int64_t from_us_;
    std::int64_t to_us_;
    std::vector<TracedCall> writes_;
};

// The thread of the first write to the file that has returned.
std::optional<pid_t> wave_writer(const std::vector<TracedCall>& calls,
                                 int wave_fd) {
    for (const TracedCall& call : calls) {
        if (call.name == "write" && call.int_arg(0) == wave_fd && call.result) {
            return call.tid;
        }
    }
    return std::nullopt;
}

// The logic's calls at the end of a song from the main menu, traced from
// before the last note's wait: the first read of the record that ends it
// (past the file's end, so it reads nothing), the call before that read,
// and the first yield of the menu's key wait after the song's file was
// closed.
struct SongEnd {
    TracedCall before_end_read;
    TracedCall end_read;
    TracedCall key_wait;
};

std::optional<SongEnd> song_end(const std::vector<TracedCall>& calls,
                                pid_t logic, std::string& why) {
    std::vector<TracedCall> own;
    std::vector<std::size_t> reads;
    for (const TracedCall& call : calls) {
        if (call.tid != logic) continue;
        if (call.name == "pread64") reads.push_back(own.size());
        own.push_back(call);
    }
    const std::size_t end_read =
        reads.size() >= 2 ? reads[reads.size() - 2] : 0;
    if (end_read == 0 || own[end_read].result != 0) {
        why = std::to_string(reads.size()) +
              " reads traced, not the end record's after another call";
        return std::nullopt;
    }
    const long long song_fd = own[end_read].int_arg(0);
    std::size_t i = reads.back() + 1;
    while (i < own.size() &&
           !(own[i].name == "close" && own[i].int_arg(0) == song_fd)) {
        ++i;
    }
    while (i < own.size() && own[i].name != "sched_yield") ++i;
    if (i == own.size()) {
        why = "no yield after the song's file was closed";
        return std::nullopt;
    }
    return SongEnd{own[end_read - 1], own[end_read], own[i]};
}

TEST_F(PlaybackE2e, ASongIsPacedByItsWaitsAndEndsWithHalfASecondQueued) {
    std::vector<SongRecord> song;
    for (int i = 0; i < 10; ++i) {
        song.push_back({static_cast<float>(1 + i % 7), 3});
    }
    const auto path = song_path("paced.bin");
    ASSERT_TRUE(write_song_file(path, song));
    auto app = start_app(wave_options());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_for_row_exactly(1, menu_title));
    ASSERT_TRUE(app->type("2"));
    ASSERT_TRUE(app->wait_for_row(prompt_row, name_prompt));
    ASSERT_TRUE(app->type_echoed(path.filename().string(),
                                 {prompt_row, echo_column}));
    const pid_t pid = app->process().pid();
    RecordReads reads(pid);
    const std::optional<int> wave_fd = process_descriptor_of(pid, wave_path());
    ASSERT_TRUE(wave_fd) << "the wave writer has no file open";
    // The logic's thread and the wave writer's are traced, and no other,
    // from when the last note but one has been read until the key wait. A
    // stop of a traced thread waits for the tracer, which on a busy machine
    // may come tens of milliseconds late: traced all along, the logic would
    // queue notes late and the writer would fall behind and then catch up
    // in a burst, and either can let the output run dry or shorten the next
    // wait. Over the last two notes, with half a second queued, a lag of
    // that size changes neither; and it leaves the tracer a note's length to
    // attach before the end's reads, which must be traced.
    const std::optional<pid_t> logic_task = thread_named(pid, "logic");
    ASSERT_TRUE(logic_task) << "no thread is named logic";
    const std::optional<pid_t> housekeeping = thread_named(pid, "housekeeping");
    ASSERT_TRUE(housekeeping) << "no thread is named housekeeping";
    // The wave writer is told by what it writes while the song plays: by
    // then it has written seconds of sound, and no other thread as much. What
    // the threads wrote before the song says nothing: the window's thread
    // may have written more to the X server by then than the writer has.
    const std::map<pid_t, long long> written_before = thread_bytes_written(pid);
    std::error_code wave_error;
    const std::uintmax_t wave_before =
        std::filesystem::file_size(wave_path(), wave_error);
    ASSERT_FALSE(wave_error) << wave_error.message();
    std::string trace_error;
    std::string writer_error;

    ASSERT_TRUE(app->press_key("Return"));
    std::unique_ptr<SyscallTrace> trace;
    bool tracer_asked = false;
    bool based = false;
    std::int64_t base_from_us = 0;
    std::int64_t base_to_us = 0;
    std::uintmax_t base_bytes = 0;
    ASSERT_TRUE(reads.follow(path, sound_bound, [&] {
        if (tracer_asked ||
            reads.calls_of(*logic_task) < 2 * (song.size() - 1)) {
            return;
        }
        tracer_asked = true;
        // The file's size first: the thread's count grows once a write has
        // ended, so it is at least the growth seen before it, but for a
        // write under way.
        std::error_code grown_error;
        const std::uintmax_t wave_now =
            std::filesystem::file_size(wave_path(), grown_error);
        const std::optional<WritingThread> writer =
            thread_writing_most_since(pid, written_before);
        const long long grown =
            static_cast<long long>(wave_now) - static_cast<long long>(wave_before);
        if (grown_error || !writer || grown <= 0 || writer->bytes < grown / 2) {
            writer_error = "the recording grew by " + std::to_string(grown) +
                           " bytes, no thread wrote half as much (most: " +
                           (writer ? std::to_string(writer->bytes) : "none") +
                           ")";
            return;
        }
        trace = SyscallTrace::attach(
            pid, {*logic_task, writer->tid},
            {"pread64", "close", "sched_yield", "nanosleep", "clock_nanosleep",
             "write"},
            temp_dir() / "trace.txt", trace_error);
        // Once the writer has made a traced write, each later one is traced.
        based = trace && trace->wait_for(
                             [&](const std::vector<TracedCall>& calls) {
                                 return wave_writer(calls, *wave_fd)
                                     .has_value();
                             },
                             sound_bound);
        base_from_us = system_clock_us();
        std::error_code size_error;
        base_bytes = std::filesystem::file_size(wave_path(), size_error);
        base_to_us = system_clock_us();
        based = based && !size_error;
    })) << "the song never ended";
    ASSERT_TRUE(writer_error.empty()) << writer_error;
    if (!trace) {
        if (fixtures_required()) FAIL() << trace_error;
        GTEST_SKIP() << trace_error;
    }
    ASSERT_TRUE(based) << "the wave writer wrote nothing while traced";
    std::string why;
    const std::optional<pid_t> logic = reads.logic_thread(song.size(), why);
    ASSERT_TRUE(logic) << "no thread read the song as the logic does:" << why;
    // The trace is ended soon after the key wait's first yield, as that
    // wait yields without a pause and each yield stops for the tracer.
    std::optional<SongEnd> end;
    EXPECT_TRUE(trace->wait_for(
        [&](const std::vector<TracedCall>& calls) {
            end = song_end(calls, *logic, why);
            return end.has_value();
        },
        sound_bound))
        << "the logic's end of the song was not traced: " << why;
    EXPECT_TRUE(trace->detach()) << "strace did not end";
    ASSERT_TRUE(end);
    const WaveWrites wave_writes(trace->calls(), *wave_fd, base_bytes,
                                 base_from_us, base_to_us);

    // The menu is drawn anew over the prompt. The recording's length is
    // taken just before the pixels are read: their decoding is slow under
    // a sanitizer.
    const GlyphMatcher matcher(platform::render::embedded_font());
    std::uintmax_t wave_bytes_at_menu = 0;
    ScreenText shown;
    ASSERT_TRUE(wait_until(
        [&] {
            std::error_code error;
            wave_bytes_at_menu = std::filesystem::file_size(wave_path(), error);
            const std::optional<Image> image =
                capture_window(app->display(), app->window());
            if (!image || error) return false;
            shown = decode_screen(*image, matcher);
            return shown.row_trimmed(1) == menu_title &&
                   shown.row_trimmed(prompt_row).empty();
        },
        sound_bound, 1ms))
        << shown.dump();
    ASSERT_TRUE(wait_for_notes(song.size())) << describe(heard_notes());
    const std::optional<WavFile> wav = close_and_read(*app);
    ASSERT_TRUE(wav);
    const std::vector<HeardNote> notes = find_notes(*wav);
    ASSERT_EQ(notes.size(), song.size()) << describe(notes);
    const std::optional<WavSizes> sizes = read_wav_sizes(wave_path());
    ASSERT_TRUE(sizes);

    const std::vector<RecordReads::Read> records =
        reads.record_reads(*logic, song.size());
    ASSERT_EQ(records.size(), song.size() + 1);
    // The time from one record's reads to the next is the wait of the note
    // played in between (and the making of its sound).
    std::vector<Span> waits;
    std::string figures;
    for (std::size_t j = 1; j < records.size(); ++j) {
        waits.push_back(span_between(records[j - 1], records[j]));
        figures += " " + std::to_string(std::lround(waits.back().shortest_ms)) +
                   "-" + std::to_string(std::lround(waits.back().longest_ms));
    }
    std::printf("[ figure   ] waits of notes 1 to %zu, ms:%s\n", song.size(),
                figures.c_str());
    const auto frames_at = [&](std::uintmax_t wave_bytes) {
        return wave_bytes > sizes->data_start
                   ? static_cast<long>((wave_bytes - sizes->data_start) / 4)
                   : 0L;
    };
    const long end_of_sound =
        static_cast<long>(notes.back().end_frame() + note_silence_frames);
    // The recording at the end's read lies between these two lengths, so
    // the sound still to come then lies between these two.
    const long to_come_at_end_least =
        end_of_sound - frames_at(wave_writes.most_at(end->end_read));
    const long to_come_at_end_most =
        end_of_sound - frames_at(wave_writes.least_after(end->before_end_read));
    const long to_come_in_key_wait =
        end_of_sound - frames_at(wave_writes.most_at(end->key_wait));
    const long to_come_at_menu = end_of_sound - frames_at(wave_bytes_at_menu);
    std::printf("[ figure   ] sound still to come when the loop ended: %ld to "
                "%ld ms, in the menu's key wait: at least %ld ms, when the "
                "menu was seen: %ld ms\n",
                to_come_at_end_least * 1000 / wav_rate_hz,
                to_come_at_end_most * 1000 / wav_rate_hz,
                to_come_in_key_wait * 1000 / wav_rate_hz,
                to_come_at_menu * 1000 / wav_rate_hz);

    // The first two calls find at most 4 blocks queued and wait some 224 ms;
    // from the third on 5 to 7 blocks are counted and the waits are 414, 503
    // or 591 ms. Each span also holds the making of the note's sound, which a
    // sanitizer makes tens of milliseconds long, so the ranges are wide and
    // the order of the two kinds is what tells them apart.
    for (std::size_t i = 0; i < waits.size(); ++i) {
        const bool early = i < 2;
        EXPECT_TRUE(early ? waits[i].may_lie_within(150, 450)
                          : waits[i].may_lie_within(350, 1000))
            << "note " << i + 1 << " waited "
            << std::lround(waits[i].shortest_ms) << " to "
            << std::lround(waits[i].longest_ms) << " ms";
        for (std::size_t e = 0; e < 2 && !early; ++e) {
            EXPECT_LT(waits[e].shortest_ms, waits[i].longest_ms)
                << "note " << e + 1 << " waited longer than note " << i + 1;
        }
    }
    // Once under way the loop keeps pace with the sound, one note every
    // half second: the queue grows or shrinks by a block at most.
    const Span later = span_between(records[2], records.back());
    const double later_calls = static_cast<double>(song.size() - 2);
    const Span per_call{later.shortest_ms / later_calls,
                        later.longest_ms / later_calls};
    EXPECT_TRUE(per_call.may_lie_within(440, 560))
        << "notes 3 to " << song.size() << " took "
        << std::lround(later.shortest_ms) << " to "
        << std::lround(later.longest_ms) << " ms";
    // Paced so, the output never runs dry after the first note, and the
    // first note's last block is completed while nothing more is queued.
    // Both hold while the logic and the housekeeping thread get a processor
    // when they ask for one: on a machine so busy that either waited tens of
    // milliseconds for it, the block may be completed late or the output run
    // dry, as the program was not running. The kernel's run delay of the two
    // tells, not the test's own timing; on a quiet machine it is about a
    // millisecond and the recording is always checked.
    const double starved_ms =
        std::max(reads.longest_run_delay_ms(*logic),
                 reads.longest_run_delay_ms(*housekeeping));
    std::printf("[ figure   ] the longest the logic or the housekeeping "
                "waited for a processor: %.1f ms\n",
                starved_ms);
    RecordProperty("longest_run_delay_ms", std::to_string(starved_ms));
    if (starved_ms < 50) {
        expect_first_note_completed_to_a_block(notes[0], notes[1]);
        for (std::size_t i = 1; i + 1 < notes.size(); ++i) {
            EXPECT_EQ(notes[i].silence_after_frames, note_silence_frames)
                << "after note " << i + 1;
        }
    } else {
        std::printf("[ figure   ] the recording's blocks and silences are not "
                    "checked: the program waited for a processor\n");
    }
    // About half a second is still queued when the loop ends, and the last
    // note still has to sound when the flow is back in the main menu's key
    // wait. How soon the menu shows on the screen after that depends on the
    // renderer and the capture, so its figure is only printed.
    EXPECT_GT(to_come_at_end_least, wav_rate_hz / 5) << describe(notes);
    EXPECT_LT(to_come_at_end_most, wav_rate_hz * 6 / 5) << describe(notes);
    EXPECT_GT(to_come_in_key_wait, static_cast<long>(note_silence_frames))
        << "the flow went on only after the last note had sounded";
}

}  // namespace
