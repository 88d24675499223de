// The notes in a recording of the program's sound, found by their silences
// with the finder the flow tests use (support/heard_notes.h), in the left
// channel; channels_match tells whether the right one agrees.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "e2e/support/wav_file.h"
#include "support/heard_notes.h"

namespace e2e {

constexpr int wav_rate_hz = 44100;
constexpr std::size_t note_break_frames = test_support::note_break_frames;
// A note's own silence: an eighth of its half second.
constexpr std::size_t note_silence_frames = 2756;
// The sounding part before it is cut back to its last rising zero crossing.
constexpr std::size_t uncut_sounding_frames = 19293;
constexpr std::size_t sound_block_frames = 4096;

using test_support::HeardNote;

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
