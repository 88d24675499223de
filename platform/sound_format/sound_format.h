// The one sound format of the program, from the synthesiser through the
// sound queue to the audio output: 16-bit stereo frames at 44100 a second,
// moved in blocks of 4096 frames.
#pragma once

#include <cstddef>

namespace platform {

constexpr int sample_rate_hz = 44100;
// Left then right; the player writes the same sample to both.
constexpr int channels = 2;
constexpr std::size_t block_frames = 4096;
constexpr std::size_t block_samples = block_frames * channels;

}  // namespace platform
