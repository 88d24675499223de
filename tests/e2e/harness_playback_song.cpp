// Writing song files and the pitches of their notes.
#include "e2e/support/playback_song.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace e2e {

namespace {

// Writes the float's 32 bits least significant byte first, whatever the host's own byte order.
void put_single(std::ofstream& out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.put(static_cast<char>((bits >> shift) & 0xFFu));
    }
}

// Note codes count from 1, so code 1 is index 0 ("a") and code 3 is index 2 ("c"); a fractional
// code is truncated toward zero first.
int code_index(float code) {
    return static_cast<int>(code) - 1;
}

}  // namespace

bool write_song_file(const std::filesystem::path& path,
                     const std::vector<SongRecord>& records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Three zero bytes come before the first record, and each record then adds eight bytes: the
    // note code, then the octave code.
    out.write("\0\0\0", 3);
    for (const SongRecord& record : records) {
        put_single(out, record.note_code);
        put_single(out, record.octave_code);
    }
    out.close();
    // The stream's state after close reports whether opening, any write or the close failed.
    return static_cast<bool>(out);
}

double record_pitch_hz(const SongRecord& record) {
    // Semitones above c of the letters "a" to "g".
    static constexpr int semitones[] = {9, 11, 0, 2, 4, 5, 7};
    const int octave = static_cast<int>(record.octave_code);
    // number counts semitones from 440 Hz; octave code 2 with note code 3 gives 0 + 0 - 9 = -9,
    // about 261.63 Hz.
    const int number =
        12 * (octave - 2) + semitones[code_index(record.note_code)] - 9;
    return 440.0 * std::pow(2.0, number / 12.0);
}

std::string record_music_string(const SongRecord& record) {
    std::string text(1, 'o');
    text += std::to_string(static_cast<int>(record.octave_code));
    // Octave code 3 with note code 2 gives "o3b".
    text += static_cast<char>('a' + code_index(record.note_code));
    return text;
}

}  // namespace e2e
