// The music-string player.
#pragma once

#include "platform/text/text.h"

namespace platform {

// Reads the text as music commands ("o" and a number, the letters a to g,
// blanks skipped, case ignored), queues the sound of its notes as one piece
// and waits about 0.95 of its length less 250 ms, longer when half a second
// or so was queued already, running check_events(0) between sleeps of at most
// 9 ms. Returns while the sound still plays. A text that makes no note
// returns at once. An octave above 6, or an "o" without digits, raises error
// 5 and queues nothing. The current octave starts at 4 and persists.
void play_music(const Text* music);

// Octave back to 4; only between test runs.
void reset_music_player();

}  // namespace platform
