// Binary file access: the song file, open as file number 1.
//
// Every access names its own 1-based position; the platform keeps no buffer
// and no position of its own, so what a write stored is in the file for any
// reader as soon as the call returns, and every read sees the file as it is.
// A read past the end gives zeros: a missing song file reads as an empty song.
//
// THREADING: the logic's thread alone calls these, except close_file(0, 0) at
// the orderly end, which the housekeeping thread runs only after the logic's
// thread has stopped for good.
#pragma once

#include <cstdint>

#include "platform/text/text.h"

namespace platform {

// Where a number variable's bytes lie, and how many an access moves.
struct ByteDescriptor {
    std::uint64_t address = 0;
    std::int64_t length = 0;
};

constexpr int binary_mode = 2;

// Opens the named file for binary access as the file number, creating it
// empty when it does not exist: read/write, else read-only, else write-only.
// Raises 53, 64, 68, 70 or 76 and leaves the number not open when it fails.
void open_file(const Text* name, int mode, int access_restriction,
               int sharing_restriction, int file_number,
               std::int64_t record_length, int record_length_given);

// Reads the descriptor's bytes at position - 1; missing bytes read as zero.
// Raises 52, 63, 70 or 75; the variable then keeps its value.
void read_at(int file_number, std::int64_t position,
             const ByteDescriptor* descriptor, int position_given);

// Writes the descriptor's bytes at position - 1, extending the file as needed.
// Raises 52, 63, 70 or 75.
void write_at(int file_number, std::int64_t position,
              const ByteDescriptor* descriptor, int position_given);

// Closes the file number (one_file 1), or every open file (0, 0). Closing a
// number that is not open does nothing.
void close_file(int file_number, int one_file);

ByteDescriptor* describe_bytes(std::uint64_t address, std::int64_t length,
                               ByteDescriptor* descriptor);

// Nearest whole number, a tie going to the even one.
std::int64_t round_position(float value);

// True while the file number is open (tests look at the table through it).
bool file_is_open(int file_number);

}  // namespace platform
