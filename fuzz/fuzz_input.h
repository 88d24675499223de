// One fuzz input: a song file to start from and a script of what the person
// at the keyboard does.
//
// Layout of the bytes: the first byte is the length of the song file (0 to
// 254, cut to what the input holds; 255 means that no file exists, so the
// program has to create it), that many bytes of file content follow, and the
// rest is the script. The script is read item by item:
//
//   '/'            types the absolute name of the song file
//   '\'            types the harness's folder, with a trailing '/'
//   0x80 s         an extended key with scan code s (a zero byte, then s)
//   0x81           the Pause key
//   0x82 n         the next n % 32 + 1 keys arrive at once (type-ahead that
//                  can overrun the key buffer)
//   0x83           the window is closed
//   0x84           No, when a dialog takes it; as a key it does nothing
//   0x85           "1", the song file's name, Enter (edit the song)
//   0x86           "2", the song file's name, Enter (play the song)
//   anything else  the key with that character code (0 is a key that types
//                  a zero byte)
//
// '/' and '\' are never typed as themselves: every name the program can be
// given is then either inside the harness's folder or relative, and relative
// names resolve inside it too (see flow_fuzzer.cpp), so no input reaches a
// file outside the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace flow_fuzz {

struct FuzzInput {
    bool file_exists = true;
    std::span<const std::uint8_t> file;
    std::span<const std::uint8_t> script;
};

FuzzInput split_input(std::span<const std::uint8_t> bytes);

enum class ItemKind {
    keys,          // one key, or the characters of `text`
    pause,         // the Pause key
    flood,         // the next `count` keys at once
    close_window,  // the end request
    answer_no,     // No for a dialog
};

struct ScriptItem {
    ItemKind kind = ItemKind::keys;
    std::uint8_t character = 0;  // a single key, when `text` is empty
    std::uint8_t scan_code = 0;
    std::string_view text;       // several keys typed one after the other
    int count = 0;               // for a flood
};

// The names that the script's name items type; they must outlive the Script.
struct ScriptNames {
    std::string_view song_path;    // absolute
    std::string_view folder_path;  // absolute, ending in '/'
    std::string_view edit_song;    // "1", song_path, "\r"
    std::string_view play_song;    // "2", song_path, "\r"
};

class Script {
public:
    Script() = default;
    Script(std::span<const std::uint8_t> bytes, const ScriptNames& names);

    // False once every item has been taken.
    bool next(ScriptItem& item);
    bool exhausted() const { return at_ >= bytes_.size(); }

private:
    std::uint8_t operand(std::uint8_t missing);

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    ScriptNames names_;
};

}  // namespace flow_fuzz
