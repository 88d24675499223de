// The pure property checks of the flow fuzzer.
#include "flow_properties.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

namespace flow_fuzz {
namespace {

// Fields start at offset 3 and repeat every 4 bytes, so the fields begin at 3, 7, 11 and so on,
// which is every offset 4j + 3.
constexpr std::size_t first_field_offset = 3;
constexpr std::size_t field_bytes = 4;

// The file images of the codes 0 to 7, little-endian binary32.
constexpr std::array<std::array<std::uint8_t, field_bytes>, 8> code_images{{
    {0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x80, 0x3f},
    {0x00, 0x00, 0x00, 0x40},
    {0x00, 0x00, 0x40, 0x40},
    {0x00, 0x00, 0x80, 0x40},
    {0x00, 0x00, 0xa0, 0x40},
    {0x00, 0x00, 0xc0, 0x40},
    {0x00, 0x00, 0xe0, 0x40},
}};

// True only when the field equals one of the eight images byte for byte. std::equal with both
// ranges also compares the lengths, so a field shorter than 4 bytes never matches.
bool holds_code_image(std::span<const std::uint8_t> field) {
    return std::any_of(code_images.begin(), code_images.end(),
                       [&](const auto& image) {
                           return std::equal(field.begin(), field.end(),
                                             image.begin(), image.end());
                       });
}

// A byte that differs from what the old file held there, a byte past the old
// end counting as changed when it is not zero (the gap a write leaves reads
// back as zeros).
bool byte_changed(std::span<const std::uint8_t> before,
                  std::span<const std::uint8_t> after, std::size_t offset) {
    const std::uint8_t old = offset < before.size() ? before[offset] : 0;
    return after[offset] != old;
}

// Writes each byte as two uppercase digits and a space, then drops the final space, so the bytes
// 0A FF give "0A FF". pair holds the two digits, the space and the terminator.
std::string hex_of(std::span<const std::uint8_t> bytes) {
    std::string hex;
    char pair[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        hex += pair;
    }
    if (!hex.empty()) hex.pop_back();
    return hex;
}

// Empty when no byte of the field changed, or when it changed and now holds a whole image. A field
// cut short by the file's end can never hold an image, so any change to it is a fault.
std::string field_fault(std::span<const std::uint8_t> before,
                        std::span<const std::uint8_t> after,
                        std::size_t offset) {
    // The end is clipped to the file. For example, with after.size() 9 and offset 7, end is 9 and
    // only 2 bytes are compared.
    const std::size_t end = std::min(offset + field_bytes, after.size());
    bool changed = false;
    for (std::size_t i = offset; i < end; ++i) {
        // Once one byte differs, the short-circuit skips the remaining byte_changed calls.
        changed = changed || byte_changed(before, after, i);
    }
    if (!changed) return {};
    const auto field = after.subspan(offset, end - offset);
    if (field.size() == field_bytes && holds_code_image(field)) return {};
    return "the field at offset " + std::to_string(offset) + " changed to " +
           hex_of(field) + ", which is no image of a code 0 to 7";
}

// Pairs a set of script lines with the error numbers that any of those lines may raise.
struct LineErrors {
    std::initializer_list<unsigned> lines;
    std::initializer_list<int> errors;
};

// Which step can raise which error: the opens, the reads, the writes of a
// rewrite and the plays. Closing (lines 49 and 139) raises nothing.
const LineErrors raising_steps[] = {
    {{13, 118}, {53, 64, 68, 70, 76}},
    {{17, 19, 81, 83, 120, 122}, {52, 70, 75}},
    {{70, 72}, {52, 70, 75}},
    {{77, 105, 144}, {5}},
};

const char* message_of(int error_number) {
    switch (error_number) {
    case 5: return "Illegal function call";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 64: return "Bad file name";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return nullptr;
    }
}

// The first entry whose lines include the line decides the answer. A line listed in no entry can
// raise nothing, so the check fails for it.
bool step_can_raise(unsigned line, int error_number) {
    for (const LineErrors& step : raising_steps) {
        const bool has_line = std::find(step.lines.begin(), step.lines.end(),
                                        line) != step.lines.end();
        if (has_line) {
            return std::find(step.errors.begin(), step.errors.end(),
                             error_number) != step.errors.end();
        }
    }
    return false;
}

}  // namespace

// The rules are checked in order: the file must not shrink, growth must end on a field boundary,
// the head must be unchanged, and then each field is checked. The first rule broken gives the
// message.
std::string song_file_fault(std::span<const std::uint8_t> before,
                            std::span<const std::uint8_t> after) {
    if (after.size() < before.size()) {
        return "the file shrank from " + std::to_string(before.size()) +
               " to " + std::to_string(after.size()) + " bytes";
    }
    // Alignment is checked only when the file grew. Growing from 0 to 7 bytes passes, since 7 - 3
    // = 4 is a multiple of 4. Growing to 9 fails, since 6 % 4 = 2, and growing to 2 fails for
    // being shorter than 7.
    if (after.size() > before.size() &&
        (after.size() < first_field_offset + field_bytes ||
         (after.size() - first_field_offset) % field_bytes != 0)) {
        return "the file grew from " + std::to_string(before.size()) + " to " +
               std::to_string(after.size()) +
               " bytes, where no field of a record ends";
    }
    // A file shorter than 3 bytes has only its own bytes compared; when both files are empty the
    // loop does not run.
    const std::size_t head = std::min(first_field_offset, after.size());
    for (std::size_t i = 0; i < head; ++i) {
        if (byte_changed(before, after, i)) {
            return "offset " + std::to_string(i) +
                   ", before the first record, changed";
        }
    }
    // A last field shorter than 4 bytes is still visited, and field_fault clips it to the file's
    // end.
    for (std::size_t offset = first_field_offset; offset < after.size();
         offset += field_bytes) {
        std::string fault = field_fault(before, after, offset);
        if (!fault.empty()) return fault;
    }
    return {};
}

std::string dialog_fault(const std::string& title, const std::string& text) {
    int error_number = 0;
    // If the title does not parse, error_number stays 0. Comparing the title with the number
    // printed back also rejects leading zeros, a plus sign or trailing text: "#05" reads as 5 and
    // rebuilds as "#5".
    std::sscanf(title.c_str(), "Unhandled Error #%d", &error_number);
    if (title != "Unhandled Error #" + std::to_string(error_number)) {
        return "a dialog titled \"" + title + "\"";
    }
    unsigned line = 0;
    std::sscanf(text.c_str(), "Line: %u", &line);
    const char* message = message_of(error_number);
    // The whole text is rebuilt from the parsed numbers, so any difference in spacing, message or
    // trailing words shows up as a mismatch. "?" only fills in for an unknown number, and that
    // case is rejected by the null check anyway.
    const std::string expected =
        "Line: " + std::to_string(line) + " (in main module)\n" +
        (message != nullptr ? message : "?") + "\nContinue?";
    if (message == nullptr || text != expected) {
        return "the dialog \"" + title + "\" says \"" + text + "\"";
    }
    if (!step_can_raise(line, error_number)) {
        return "error " + std::to_string(error_number) +
               " reported at line " + std::to_string(line) +
               ", whose step cannot raise it";
    }
    return {};
}

}  // namespace flow_fuzz
