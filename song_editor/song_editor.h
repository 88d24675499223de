// The program logic: one routine of numbered steps, started once on a thread
// of its own by the platform.
#pragma once

namespace song_editor {

// The whole program logic. Never returns: it runs until the platform ends
// the program (the parking of the logic's thread, or a critical error).
[[noreturn]] void song_editor_main();

// Empties the ten texts and sets the eight numbers to 0, then closes every
// open file. Only the logic's thread may call it,
// and only while song_editor_main runs; nothing in the program does.
void reset_program_variables();

}  // namespace song_editor

// The body of the logic's thread: calls song_editor_main once.
void program_thread_entry();
