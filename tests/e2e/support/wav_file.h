// Reading what OpenAL Soft's wave writer recorded of the program's sound.
//
// The writer fills in the RIFF and data sizes only when the device closes; a
// file read while the program still plays, or after it was killed, has sizes
// of 0, so then the data chunk runs to the end of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct WavFile {
    int format_tag = 0;  // 1 PCM, 3 float, 0xFFFE extensible
    int channels = 0;
    int sample_rate_hz = 0;
    int bits_per_sample = 0;
    // 16-bit samples interleaved by channel (left, right, ...); filled only
    // for 16-bit PCM.
    std::vector<std::int16_t> samples;

    std::size_t frame_count() const {
        return channels > 0 ? samples.size() / channels : 0;
    }
    std::int16_t sample(std::size_t frame, int channel) const {
        return samples[frame * channels + channel];
    }
};

// std::nullopt, with the reason in error, when the file is not a WAV file.
std::optional<WavFile> read_wav_file(const std::filesystem::path& path,
                                     std::string& error);

}  // namespace e2e
