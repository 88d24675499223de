// The timing of a long song as the audio device played it.
//
// The song cycles through the 42 notes the program can play (letters a to g,
// octaves 1 to 6), so that the notes' own lengths, 496 to 499 ms, vary. Once
// a song is under way each note must follow the one before with only its own
// silence of 2756 frames between them; the first note alone is followed by
// the rest of its last block. So, from the second note on, the start of
// every note is fixed by the lengths of the notes before it, and any frame
// beyond that is a gap: the device ran dry.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "e2e/support/playback_notes.h"
#include "e2e/support/playback_song.h"
#include "e2e/support/wav_file.h"
#include "e2e_bench.h"

namespace e2e_bench {

namespace {

using namespace std::chrono_literals;
using e2e::HeardNote;

constexpr std::size_t half_second_frames = e2e::wav_rate_hz / 2;
constexpr double pitch_tolerance_hz = 0.5;

std::vector<e2e::SongRecord> cycling_song(int notes) {
    std::vector<e2e::SongRecord> song;
    for (int i = 0; i < notes; ++i) {
        song.push_back(
            {static_cast<float>(i % 7 + 1), static_cast<float>(i / 7 % 6 + 1)});
    }
    return song;
}

struct SongFigures {
    int pitch_misses = 0;
    int gaps = 0;  // from the second note on
    long largest_gap_frames = 0;
    long first_extra_frames = 0;
    // Note starts less 500 ms a note, counted from note 1 (its extra silence
    // included) and from note 2 (the song under way); at the last note.
    long drift_from_first_frames = 0;
    long drift_from_second_frames = 0;
    std::size_t total_frames = 0;  // first start to the last note's silence
    std::size_t own_lengths_frames = 0;
};

long drift(const std::vector<HeardNote>& notes, std::size_t from,
           std::size_t to) {
    return static_cast<long>(notes[to].start_frame) -
           static_cast<long>(notes[from].start_frame) -
           static_cast<long>((to - from) * half_second_frames);
}

SongFigures figures_of(const std::vector<HeardNote>& notes,
                       const std::vector<e2e::SongRecord>& song) {
    SongFigures f;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const HeardNote& note = notes[i];
        if (i >= song.size() ||
            std::abs(note.pitch_hz - e2e::record_pitch_hz(song[i])) >
                pitch_tolerance_hz) {
            ++f.pitch_misses;
        }
        const std::size_t own = note.sounding_frames + e2e::note_silence_frames;
        f.own_lengths_frames += own;
        f.drift_from_first_frames = drift(notes, 0, i);
        if (i >= 1) {
            f.drift_from_second_frames = drift(notes, 1, i);
        }
        if (i + 1 == notes.size()) {
            break;
        }
        const long beyond = static_cast<long>(note.silence_after_frames) -
                            static_cast<long>(e2e::note_silence_frames);
        if (i == 0) {
            f.first_extra_frames = beyond;
        } else if (beyond != 0) {
            ++f.gaps;
            f.largest_gap_frames = std::max(f.largest_gap_frames, beyond);
        }
    }
    const HeardNote& last = notes.back();
    f.total_frames =
        last.end_frame() + e2e::note_silence_frames - notes[0].start_frame;
    return f;
}

double ms(long frames) {
    return 1000.0 * static_cast<double>(frames) / e2e::wav_rate_hz;
}

double seconds(std::size_t frames) {
    return static_cast<double>(frames) / e2e::wav_rate_hz;
}

void print(const SongFigures& f, std::size_t heard, int played,
           double wall_seconds) {
    std::printf("notes heard                    %zu of %d\n", heard, played);
    std::printf("pitches off by > 0.5 Hz        %d\n", f.pitch_misses);
    std::printf(
        "gaps from note 2 on            %d (largest %ld frames)"
        "   target 0\n",
        f.gaps, f.largest_gap_frames);
    std::printf("extra silence after note 1     %ld frames (%.1f ms)\n",
                f.first_extra_frames, ms(f.first_extra_frames));
    std::printf(
        "drift from 500 ms a note       %ld frames at the last note"
        " from note 1 (%.1f ms)\n",
        f.drift_from_first_frames, ms(f.drift_from_first_frames));
    std::printf(
        "                               %ld frames at the last note"
        " from note 2 (%.1f ms)\n",
        f.drift_from_second_frames, ms(f.drift_from_second_frames));
    std::printf(
        "total length                   %zu frames (%.3f s); own "
        "lengths %zu + extra %ld\n",
        f.total_frames, seconds(f.total_frames), f.own_lengths_frames,
        f.first_extra_frames);
    std::printf("Enter to the menu's return     %.3f s wall clock\n",
                wall_seconds);
}

}  // namespace

Verdict measure_song_timing(int note_count) {
    const std::vector<e2e::SongRecord> song = cycling_song(note_count);
    BenchRun run;
    std::string why;
    if (!run.start(e2e::AudioSetup::wave_file, why)) {
        return not_run("song", why);
    }
    const auto song_path = run.folder() / "cycling song.bin";
    if (!e2e::write_song_file(song_path, song)) {
        return not_run("song", "cannot write " + song_path.string());
    }
    e2e::AppSession& app = run.app();
    if (!app.type("2") || !app.wait_for_row(4, "enter song file name? ") ||
        !app.type_echoed(song_path.filename().string(), {4, 23}) ||
        !app.press_key("Return")) {
        return not_run("song", "the file name was not taken:\n" +
                                   app.last_screen().dump());
    }
    const auto entered = std::chrono::steady_clock::now();
    const auto song_bound = std::chrono::milliseconds(600 * note_count) + 30s;
    const bool menu_back = app.wait_for_screen(
        [](const e2e::ScreenText& s) { return s.row_trimmed(4).empty(); },
        song_bound);
    const std::chrono::duration<double> wall =
        std::chrono::steady_clock::now() - entered;
    if (!menu_back) {
        return not_run("song", "the main menu did not come back");
    }
    std::string error;
    std::vector<HeardNote> notes;
    e2e::wait_until(
        [&] {
            const auto wav = e2e::read_wav_file(run.wave_path(), error);
            notes = wav ? e2e::find_notes(*wav) : std::vector<HeardNote>{};
            return notes.size() >= song.size() &&
                   notes.back().silence_after_frames >=
                       e2e::note_silence_frames;
        },
        30s, 200ms);
    app.close_window();
    app.wait_for_exit();
    if (notes.size() != song.size()) {
        print(notes.empty() ? SongFigures{} : figures_of(notes, song),
              notes.size(), note_count, wall.count());
        return not_run("song", "the recording holds " +
                                   std::to_string(notes.size()) + " notes");
    }
    const SongFigures f = figures_of(notes, song);
    print(f, notes.size(), note_count, wall.count());
    return f.gaps == 0 && f.pitch_misses == 0 ? Verdict::met : Verdict::missed;
}

}  // namespace e2e_bench
