// Writing song files and the pitches of their notes.
#include "e2e/support/playback_song.h"

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/pitch.h"

namespace e2e {

namespace {

// Writes the float's four bytes lowest first, so the file is little-endian whatever the host's
// byte order; bit_cast keeps the exact bit pattern of the value.
void put_single(std::ofstream& out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.put(static_cast<char>((bits >> shift) & 0xFFu));
    }
}

// Note codes count from 1, so code 1 gives index 0 ('a') and code 7 gives index 6 ('g'); a
// fractional code is truncated first.
int code_index(float code) {
    return static_cast<int>(code) - 1;
}

}  // namespace

bool write_song_file(const std::filesystem::path& path,
                     const std::vector<SongRecord>& records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("\0\0\0", 3);
    for (const SongRecord& record : records) {
        put_single(out, record.note_code);
        put_single(out, record.octave_code);
    }
    out.close();
    // Closing flushes the buffer, so testing the stream only after close also catches a failed
    // flush; a path that cannot be opened leaves it false too.
    return static_cast<bool>(out);
}

double record_pitch_hz(const SongRecord& record) {
    // E.g. note_code 3 and octave_code 4 ask for the pitch of 'c' in octave 4.
    return test_support::note_pitch_hz(
        static_cast<int>(record.octave_code),
        static_cast<char>('a' + code_index(record.note_code)));
}

std::string record_music_string(const SongRecord& record) {
    std::string text(1, 'o');
    text += std::to_string(static_cast<int>(record.octave_code));
    text += static_cast<char>('a' + code_index(record.note_code));
    return text;
}

}  // namespace e2e
