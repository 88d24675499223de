// The music-string player.
//
// A call reads its whole text first (nothing is made for a refused text),
// makes the sound of all its notes into one buffer, adds that buffer to the
// sound queue in one piece, and only then waits. Making all of it before
// queueing keeps the housekeeping from completing a half-added text's block
// with silence, and the wait after the queueing is what paces a song.
//
// THREADING: only the logic's thread calls play_music; the current octave is
// that thread's alone. The sound queue is the one thing shared, with the
// housekeeping thread, and it has its own lock.
#include "platform/music/music.h"

#include <cstdint>
#include <new>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/music/private/music_reader.h"
#include "platform/music/private/note_wait.h"
#include "platform/music/private/triangle_wave.h"
#include "platform/sound_format/sound_format.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/error_numbers.h"
#include "platform/step_control/step_control.h"

namespace platform {
namespace {

// The most frames a note can take: all of its sounding part, then silence.
constexpr std::size_t max_note_frames =
    music::sounding_frames + music::silent_frames;

int current_octave = music::first_octave;

std::vector<std::int16_t> make_sound(const std::vector<music::Note>& notes) {
    std::vector<std::int16_t> interleaved;
    interleaved.reserve(notes.size() * max_note_frames * channels);
    for (const music::Note& note : notes) {
        music::append_note(music::pitch_hz(note.octave, note.semitone),
                           interleaved);
    }
    return interleaved;
}

}  // namespace

void play_music(const Text* music_string) {
    if (error_pending()) return;
    music::ReadMusic read;
    std::vector<std::int16_t> interleaved;
    try {
        read = music::read_music(music_string->bytes, current_octave);
        if (read.refused) {
            raise_error(error_number::illegal_function_call);
            return;
        }
        interleaved = make_sound(read.notes);
    } catch (const std::bad_alloc&) {
        raise_out_of_memory(allocation_number::note_sound);
    }
    current_octave = read.octave;
    if (interleaved.empty()) return;

    const std::size_t frames = interleaved.size() / channels;
    const int counted_blocks =
        sound_queue().add_frames(interleaved.data(), frames, clock().now_ms());
    const music::NoteWait wait = music::note_wait(counted_blocks, frames);
    if (wait.total_ms > 0) {
        music::wait_with_checks(static_cast<std::uint32_t>(wait.total_ms));
    }
}

void reset_music_player() { current_octave = music::first_octave; }

}  // namespace platform
