// The notes in the program's sound, found by their silences.
//
// Every note the program plays starts its triangle wave at a sample of 0 and
// rises; its sounding part crosses zero only for a frame or two at a time,
// while the silence after it lasts 2756 frames or more. So a run of at least
// note_break_frames zero frames separates two notes, and everything between
// two such runs is one note's sounding part. The flow tests read what the
// output was handed, the end-to-end tests a recording of the device; both
// look at the left channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace test_support {

constexpr std::size_t note_break_frames = 64;

struct HeardNote {
    // The frame of the wave's first sample, the 0 just before the first
    // non-zero frame.
    std::size_t start_frame = 0;
    // The first non-zero frame.
    std::size_t first_sound_frame = 0;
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
    // the samples.
    std::size_t silence_after_frames = 0;

    std::size_t end_frame() const { return start_frame + sounding_frames; }
};

// The notes of the samples (one a frame) in the order heard; a note not yet
// followed by a break is left out, since its length is not known yet.
std::vector<HeardNote> find_notes(std::span<const std::int16_t> samples,
                                  std::size_t break_frames = note_break_frames);

}  // namespace test_support
