// Song files for the playback tests, and what a note of them should sound
// like.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// One record as the file holds it: two single-precision codes.
struct SongRecord {
    float note_code = 0.0f;    // 1 to 7: "a" to "g"; 0 ends the song
    float octave_code = 0.0f;  // 1 to 6 are played; 7 is refused
};

// Writes the song file as the program reads it: three unused bytes, then
// each record as two little-endian single-precision numbers. False when the
// file cannot be written.
bool write_song_file(const std::filesystem::path& path,
                     const std::vector<SongRecord>& records);

// The pitch of the record's note: 440 Hz for "a" of octave 2, twelve equal
// steps to the octave, c the lowest note of an octave.
double record_pitch_hz(const SongRecord& record);

// The record's music string as the editor shows it ("o4c").
std::string record_music_string(const SongRecord& record);

}  // namespace e2e
