// The triangle wave of a note.
//
// The wave is written straight into the caller's interleaved buffer; the cut
// back then only shrinks that buffer, so a note costs one pass to make and
// one short backward scan (less than a period) to find where to end it.
#include "platform/music/private/triangle_wave.h"

#include <cmath>

#include "platform/sound_format/sound_format.h"

namespace platform::music {
namespace {

// The frame count of the sounding part written from index start on, cut back
// to just before its last rising zero crossing (all of it when it has none).
std::size_t cut_back(const std::vector<std::int16_t>& interleaved,
                     std::size_t start, std::size_t frames) {
    for (std::size_t i = frames - 1; i >= 1; --i) {
        const std::int16_t sample = interleaved[start + i * channels];
        const std::int16_t before = interleaved[start + (i - 1) * channels];
        if (sample > 0 && before <= 0) return i;
    }
    return frames;
}

}  // namespace

double pitch_hz(int octave, int semitone) {
    const int note_number = 12 * (octave - 2) + semitone - 9;
    return 440.0 * std::pow(2.0, note_number / 12.0);
}

int semitone_of_letter(char letter) {
    static constexpr int semitones[] = {9, 11, 0, 2, 4, 5, 7};  // a to g
    const char lower = (letter >= 'A' && letter <= 'Z')
                           ? static_cast<char>(letter - 'A' + 'a')
                           : letter;
    if (lower < 'a' || lower > 'g') return -1;
    return semitones[lower - 'a'];
}

std::size_t append_note(double pitch_hz,
                        std::vector<std::int16_t>& interleaved) {
    const std::size_t start = interleaved.size();
    interleaved.resize(start + sounding_frames * channels);
    const double step = 4.0 * pitch_hz / sample_rate_hz;
    double v = 0.0;
    bool rising = true;
    std::int16_t* out = interleaved.data() + start;
    for (std::size_t i = 0; i < sounding_frames; ++i) {
        const auto sample = static_cast<std::int16_t>(v * wave_amplitude);
        *out++ = sample;
        *out++ = sample;
        if (rising) {
            v += step;
            if (v >= 1.0) {
                v = 2.0 - v;
                rising = false;
            }
        } else {
            v -= step;
            if (v <= -1.0) {
                v = -2.0 - v;
                rising = true;
            }
        }
    }
    const std::size_t kept = cut_back(interleaved, start, sounding_frames);
    interleaved.resize(start + kept * channels);
    interleaved.resize(start + (kept + silent_frames) * channels, 0);
    return kept + silent_frames;
}

}  // namespace platform::music
