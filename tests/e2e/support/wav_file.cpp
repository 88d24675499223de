// Parsing the RIFF/WAVE files that OpenAL Soft's wave writer leaves.
#include "e2e/support/wav_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace e2e {

namespace {

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) |
           static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int le16(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}

bool tag_at(const std::vector<unsigned char>& b, std::size_t at,
            const char* tag) {
    // Checks that four bytes are there before comparing, so a short file fails the test instead of
    // reading past its end.
    return b.size() >= at + 4 && std::equal(tag, tag + 4, b.begin() + at);
}

void read_format(const std::vector<unsigned char>& b, std::size_t at,
                 WavFile& wav) {
    wav.format_tag = le16(b, at);
    wav.channels = le16(b, at + 2);
    wav.sample_rate_hz = static_cast<int>(le32(b, at + 4));
    // Offsets 8 to 13 of the format body (byte rate and block alignment) are not read.
    wav.bits_per_sample = le16(b, at + 14);
}

// Extensible PCM carries its real format in the sub-format GUID's first word.
bool is_pcm(const std::vector<unsigned char>& b, std::size_t fmt_at,
            std::uint32_t fmt_size, const WavFile& wav) {
    if (wav.format_tag == 1) {
        return true;
    }
    // 0xFFFE is the extensible format tag; its 40-byte format body holds the sub-format GUID from
    // offset 24, whose first word is 1 for PCM.
    return wav.format_tag == 0xFFFE && fmt_size >= 40 &&
           le16(b, fmt_at + 24) == 1;
}

}  // namespace

std::optional<WavFile> read_wav_file(const std::filesystem::path& path,
                                     std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (!tag_at(b, 0, "RIFF") || !tag_at(b, 8, "WAVE")) {
        error = path.string() + ": not a RIFF/WAVE file";
        return std::nullopt;
    }
    WavFile wav;
    bool have_format = false;
    bool pcm = false;
    std::size_t at = 12;
    // Walks chunk by chunk: eight header bytes (tag and size), then the body; the walk stops at
    // the first data chunk or when no header fits.
    while (at + 8 <= b.size()) {
        const std::uint32_t size = le32(b, at + 4);
        const std::size_t body = at + 8;
        // A fmt chunk shorter than 16 bytes or cut off by the end of the file is skipped like any
        // other chunk.
        if (tag_at(b, at, "fmt ") && size >= 16 && body + size <= b.size()) {
            read_format(b, body, wav);
            pcm = is_pcm(b, body, size, wav);
            have_format = true;
        } else if (tag_at(b, at, "data")) {
            // A data chunk before any fmt chunk ends the walk, which is then reported as "no fmt
            // chunk".
            if (!have_format) {
                break;
            }
            // A size the writer never filled in (0, or past the end) means
            // the data runs to the end of the file.
            const std::size_t end =
                (size == 0 || body + size > b.size()) ? b.size() : body + size;
            // Only 16-bit PCM is decoded, with channels left interleaved and an odd last byte
            // dropped; any other format returns the file with no samples.
            if (pcm && wav.bits_per_sample == 16) {
                for (std::size_t i = body; i + 1 < end; i += 2) {
                    wav.samples.push_back(
                        static_cast<std::int16_t>(le16(b, i)));
                }
            }
            return wav;
        }
        // Bodies of odd size are followed by a pad byte: a 5-byte body puts the next chunk 6 bytes
        // after it.
        at = body + size + (size & 1);
    }
    error =
        path.string() + (have_format ? ": no data chunk" : ": no fmt chunk");
    return std::nullopt;
}

}  // namespace e2e
