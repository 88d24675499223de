// The properties that every run of the logic must keep, as pure checks.
//
// Each check returns the empty string when the property holds, and otherwise
// a message that names the offending byte, line or value, for the report of
// the crash that the harness then makes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace flow_fuzz {

// What a run may do to the song file. Only the two writes of a rewrite change
// it, and each writes the 4-byte image of a code 0 to 7 into a field of a note
// record (offset 8k - 5 or 8k - 1, that is every offset 4j + 3); so the file
// never shrinks, offsets 0 to 2 never change, a changed field holds a whole
// image, a byte past the old end is zero unless a written field covers it,
// and a file that grew ends where a field ends. A file that did not exist
// before is checked as a file of 0 bytes.
std::string song_file_fault(std::span<const std::uint8_t> before,
                            std::span<const std::uint8_t> after);

// What an unhandled-error dialog may say: the title "Unhandled Error #" and
// the number; the three lines with the step's line, "main module", the
// number's message and "Continue?"; and a line whose step can raise that
// error at all (an open 53, 64, 68, 70 or 76; a read or a write 52, 70 or 75;
// a play 5). A dialog with any other line or number means an error that was
// raised where none can be, or that outlived the check of its own step.
std::string dialog_fault(const std::string& title, const std::string& text);

}  // namespace flow_fuzz
