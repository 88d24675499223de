// Finding the notes in a recording of the program's sound.
#include "e2e/support/playback_notes.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace e2e {

namespace {

int left(const WavFile& wav, std::size_t frame) {
    return wav.sample(frame, 0);
}

// The first frame at or after from whose left sample is not 0; frames when
// there is none.
std::size_t next_sound(const WavFile& wav, std::size_t from) {
    const std::size_t frames = wav.frame_count();
    while (from < frames && left(wav, from) == 0) {
        ++from;
    }
    return from;
}

// The last non-zero frame of the sounding part that begins at first, or
// std::nullopt when the recording ends before a note break shows that the
// part is over.
std::optional<std::size_t> sounding_end(const WavFile& wav, std::size_t first) {
    const std::size_t frames = wav.frame_count();
    std::size_t last = first;
    for (std::size_t at = first + 1; at < frames;) {
        if (left(wav, at) != 0) {
            last = at++;
            continue;
        }
        const std::size_t after_zeros = next_sound(wav, at);
        if (after_zeros - at >= note_break_frames) {
            return last;
        }
        if (after_zeros == frames) {
            break;
        }
        at = after_zeros;
    }
    return std::nullopt;
}

// Rising zero crossings, each placed between its two frames by linear
// interpolation, so that the pitch is exact to well under a hertz.
double rising_crossing_pitch_hz(const WavFile& wav, const HeardNote& note) {
    double first_at = 0.0;
    double last_at = 0.0;
    int crossings = 0;
    for (std::size_t t = note.start_frame + 1; t < note.end_frame(); ++t) {
        const int before = left(wav, t - 1);
        const int now = left(wav, t);
        if (before <= 0 && now > 0) {
            const double at = static_cast<double>(t - 1) +
                              static_cast<double>(-before) / (now - before);
            if (crossings == 0) {
                first_at = at;
            }
            last_at = at;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0.0;
    }
    return (crossings - 1) * static_cast<double>(wav_rate_hz) /
           (last_at - first_at);
}

void measure(const WavFile& wav, HeardNote& note) {
    note.peak = note.trough = 0;
    for (std::size_t t = note.start_frame; t < note.end_frame(); ++t) {
        note.peak = std::max(note.peak, left(wav, t));
        note.trough = std::min(note.trough, left(wav, t));
    }
    const std::size_t last = note.end_frame() - 1;
    note.first_sample = left(wav, note.start_frame + 1);
    note.last_sample = left(wav, last);
    note.before_last_sample = last > 0 ? left(wav, last - 1) : 0;
    note.pitch_hz = rising_crossing_pitch_hz(wav, note);
}

}  // namespace

std::vector<HeardNote> find_notes(const WavFile& wav) {
    std::vector<HeardNote> notes;
    const std::size_t frames = wav.frame_count();
    for (std::size_t first = next_sound(wav, 0); first < frames;) {
        const std::optional<std::size_t> last = sounding_end(wav, first);
        if (!last) {
            break;
        }
        HeardNote note;
        note.start_frame = first > 0 ? first - 1 : 0;
        note.sounding_frames = *last + 1 - note.start_frame;
        measure(wav, note);
        const std::size_t next = next_sound(wav, *last + 1);
        // The next note's own first frame is its 0, not this note's silence.
        note.silence_after_frames =
            (next < frames ? next - 1 : frames) - note.end_frame();
        notes.push_back(note);
        first = next;
    }
    return notes;
}

bool channels_match(const WavFile& wav) {
    if (wav.channels != 2) {
        return false;
    }
    for (std::size_t frame = 0; frame < wav.frame_count(); ++frame) {
        if (wav.sample(frame, 0) != wav.sample(frame, 1)) {
            return false;
        }
    }
    return true;
}

std::optional<WavSizes> read_wav_sizes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::size_t>(b[at]) |
               static_cast<std::size_t>(b[at + 1]) << 8 |
               static_cast<std::size_t>(b[at + 2]) << 16 |
               static_cast<std::size_t>(b[at + 3]) << 24;
    };
    if (b.size() < 12) {
        return std::nullopt;
    }
    WavSizes sizes;
    sizes.file_bytes = b.size();
    sizes.riff_size_field = le32(4);
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::size_t size = le32(at + 4);
        if (std::equal(b.begin() + static_cast<long>(at),
                       b.begin() + static_cast<long>(at) + 4, "data")) {
            sizes.data_start = at + 8;
            sizes.data_size_field = size;
            return sizes;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace e2e
