// Finding the notes in a recording of the program's sound.
#include "e2e/support/playback_notes.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace e2e {

std::vector<HeardNote> find_notes(const WavFile& wav) {
    // Only channel 0 is copied, into the contiguous samples that the shared finder takes.
    std::vector<std::int16_t> left(wav.frame_count());
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        left[frame] = wav.sample(frame, 0);
    }
    return test_support::find_notes(left);
}

bool channels_match(const WavFile& wav) {
    // Any channel count other than two fails, mono included. The first frame whose channels differ
    // ends the check.
    if (wav.channels != 2) {
        return false;
    }
    for (std::size_t frame = 0; frame < wav.frame_count(); ++frame) {
        if (wav.sample(frame, 0) != wav.sample(frame, 1)) {
            return false;
        }
    }
    return true;
}

std::optional<WavSizes> read_wav_sizes(const std::filesystem::path& path) {
    // A file that cannot be read gives no bytes, and the size check below then returns nullopt.
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::size_t>(b[at]) |
               static_cast<std::size_t>(b[at + 1]) << 8 |
               static_cast<std::size_t>(b[at + 2]) << 16 |
               static_cast<std::size_t>(b[at + 3]) << 24;
    };
    if (b.size() < 12) {
        return std::nullopt;
    }
    WavSizes sizes;
    sizes.file_bytes = b.size();
    sizes.riff_size_field = le32(4);
    // Walks the chunks after the 12-byte RIFF header, 8 header bytes each, with odd sizes padded
    // by one byte: a chunk at 12 of size 16 puts the next at 36, and of size 17 at 38.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::size_t size = le32(at + 4);
        if (std::equal(b.begin() + static_cast<long>(at),
                       b.begin() + static_cast<long>(at) + 4, "data")) {
            sizes.data_start = at + 8;
            // The size is kept as stated and not clamped to the file, so closed_properly can tell
            // an unfinished header from a finished one.
            sizes.data_size_field = size;
            return sizes;
        }
        at += 8 + size + (size & 1);
    }
    // No data chunk header fits in the file.
    return std::nullopt;
}

}  // namespace e2e
