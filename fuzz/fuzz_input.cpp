// Decoding a fuzz input into its song file and its script items.
#include "fuzz_input.h"

#include <algorithm>

namespace flow_fuzz {
namespace {

constexpr std::uint8_t no_file = 0xff;

enum Opcode : std::uint8_t {
    type_song_path = '/',
    type_folder_path = '\\',
    extended_key = 0x80,
    pause_key = 0x81,
    flood_keys = 0x82,
    close_window = 0x83,
    answer_no = 0x84,
    edit_song = 0x85,
    play_song = 0x86,
};

// An extended key without its scan code is the cursor-up key.
constexpr std::uint8_t default_scan_code = 0x48;
// A flood without its count fills the key buffer exactly.
constexpr std::uint8_t default_flood = 14;
constexpr int flood_modulus = 32;

}  // namespace

// For example, 03 AA BB gives a file of AA BB (the length is clipped to the 2 bytes left) and an
// empty script. A first byte of 0xff gives an empty file and makes all the rest script. An empty
// input keeps the defaults.
FuzzInput split_input(std::span<const std::uint8_t> bytes) {
    FuzzInput input;
    if (bytes.empty()) return input;
    const std::size_t rest = bytes.size() - 1;
    std::size_t length = 0;
    if (bytes[0] == no_file) {
        input.file_exists = false;
    } else {
        length = std::min<std::size_t>(bytes[0], rest);
    }
    input.file = bytes.subspan(1, length);
    input.script = bytes.subspan(1 + length);
    return input;
}

Script::Script(std::span<const std::uint8_t> bytes, const ScriptNames& names)
    : bytes_(bytes), names_(names) {}

// At the script's end this returns the default without moving at_, so a trailing 0x80 or 0x82
// still yields an item.
std::uint8_t Script::operand(std::uint8_t missing) {
    return at_ < bytes_.size() ? bytes_[at_++] : missing;
}

bool Script::next(ScriptItem& item) {
    if (exhausted()) return false;
    // Cleared so that the fields of the previous item do not carry over.
    item = ScriptItem{};
    const std::uint8_t byte = bytes_[at_++];
    switch (byte) {
    case type_song_path: item.text = names_.song_path; break;
    case type_folder_path: item.text = names_.folder_path; break;
    case edit_song: item.text = names_.edit_song; break;
    case play_song: item.text = names_.play_song; break;
    case extended_key: item.scan_code = operand(default_scan_code); break;
    case pause_key: item.kind = ItemKind::pause; break;
    case flood_keys:
        item.kind = ItemKind::flood;
        // Without an operand the count is 14 % 32 + 1 = 15; with an operand of 40 it is 9. Counts
        // always lie between 1 and 32.
        item.count = operand(default_flood) % flood_modulus + 1;
        break;
    case close_window: item.kind = ItemKind::close_window; break;
    case answer_no: item.kind = ItemKind::answer_no; break;
    // Every unlisted byte, 0 included, is one key of that character.
    default: item.character = byte; break;
    }
    return true;
}

}  // namespace flow_fuzz
