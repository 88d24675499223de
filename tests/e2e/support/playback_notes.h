// The notes in a recording of the program's sound, found by their silences.
//
// Every note the program plays starts its triangle wave at a sample of 0 and
// rises; its sounding part crosses zero only for a frame or two at a time,
// while the silence after it lasts 2756 frames or more. So a run of at least
// note_break_frames zero frames (both channels) separates two notes, and
// everything between two such runs is one note's sounding part. The analysis
// reads the left channel; channels_match tells whether the right one agrees.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "e2e/support/wav_file.h"

namespace e2e {

constexpr int wav_rate_hz = 44100;
constexpr std::size_t note_break_frames = 64;
// A note's own silence: an eighth of its half second.
constexpr std::size_t note_silence_frames = 2756;
// The sounding part before it is cut back to its last rising zero crossing.
constexpr std::size_t uncut_sounding_frames = 19293;
constexpr std::size_t sound_block_frames = 4096;

struct HeardNote {
    // The frame of the wave's first sample, the 0 just before the first
    // non-zero frame.
    std::size_t start_frame = 0;
    // From start_frame up to and including the last non-zero frame.
    std::size_t sounding_frames = 0;
    // From the zero crossings the wave rises through (interpolated); 0 when
    // the note holds fewer than two.
    double pitch_hz = 0.0;
    int first_sample = 0;  // the first non-zero sample
    int peak = 0;
    int trough = 0;
    int last_sample = 0;         // the last non-zero sample
    int before_last_sample = 0;  // the sample before it
    // Zero frames after the sounding part, up to the next note or the end of
    // the recording.
    std::size_t silence_after_frames = 0;

    std::size_t end_frame() const { return start_frame + sounding_frames; }
};

// The notes of the recording in the order heard; a note still sounding at
// the end of the recording is left out, since its length is not known yet.
std::vector<HeardNote> find_notes(const WavFile& wav);

// True when the recording is stereo and both channels hold the same samples.
bool channels_match(const WavFile& wav);

// The RIFF and data sizes as the file states them; the wave writer fills
// them in only when the program closes its audio device.
struct WavSizes {
    std::size_t file_bytes = 0;
    std::size_t riff_size_field = 0;
    std::size_t data_start = 0;
    std::size_t data_size_field = 0;
    // Both fields agree with the file's length: the device was closed.
    bool closed_properly() const {
        return riff_size_field + 8 == file_bytes &&
               data_start + data_size_field == file_bytes;
    }
};
std::optional<WavSizes> read_wav_sizes(const std::filesystem::path& path);

// Frames as whole milliseconds, as the program counts a note's length.
inline long whole_ms(std::size_t frames) {
    return static_cast<long>(frames * 1000 / wav_rate_hz);
}

}  // namespace e2e
