#include "support/heard_notes.h"

#include <algorithm>
#include <optional>

#include "platform/sound_format/sound_format.h"

namespace test_support {
namespace {

using Samples = std::span<const std::int16_t>;

// The first frame at or after from that is not 0; the end when there is none.
std::size_t next_sound(Samples samples, std::size_t from) {
    while (from < samples.size() && samples[from] == 0) ++from;
    return from;
}

// The last non-zero frame of the sounding part that begins at first, or
// std::nullopt when the samples end before a break shows that it is over.
std::optional<std::size_t> sounding_end(Samples samples, std::size_t first,
                                        std::size_t break_frames) {
    std::size_t last = first;
    for (std::size_t at = first + 1; at < samples.size();) {
        if (samples[at] != 0) {
            last = at++;
            continue;
        }
        const std::size_t after_zeros = next_sound(samples, at);
        if (after_zeros - at >= break_frames) return last;
        if (after_zeros == samples.size()) break;
        at = after_zeros;
    }
    return std::nullopt;
}

// Rising zero crossings, each placed between its two frames by linear
// interpolation, so that the pitch is exact to well under a hertz.
double rising_crossing_pitch_hz(Samples samples, const HeardNote& note) {
    double first_at = 0.0;
    double last_at = 0.0;
    int crossings = 0;
    for (std::size_t t = note.start_frame + 1; t < note.end_frame(); ++t) {
        const int before = samples[t - 1];
        const int now = samples[t];
        if (before <= 0 && now > 0) {
            const double at = static_cast<double>(t - 1) +
                              static_cast<double>(-before) / (now - before);
            if (crossings == 0) first_at = at;
            last_at = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * static_cast<double>(platform::sample_rate_hz) /
           (last_at - first_at);
}

void measure(Samples samples, HeardNote& note) {
    note.peak = note.trough = 0;
    for (std::size_t t = note.start_frame; t < note.end_frame(); ++t) {
        note.peak = std::max<int>(note.peak, samples[t]);
        note.trough = std::min<int>(note.trough, samples[t]);
    }
    const std::size_t last = note.end_frame() - 1;
    note.first_sample = samples[note.first_sound_frame];
    note.last_sample = samples[last];
    note.before_last_sample = last > 0 ? samples[last - 1] : 0;
    note.pitch_hz = rising_crossing_pitch_hz(samples, note);
}

}  // namespace

std::vector<HeardNote> find_notes(Samples samples, std::size_t break_frames) {
    std::vector<HeardNote> notes;
    for (std::size_t first = next_sound(samples, 0); first < samples.size();) {
        const std::optional<std::size_t> last = sounding_end(samples, first, break_frames);
        if (!last) break;
        HeardNote note;
        note.start_frame = first > 0 ? first - 1 : 0;
        note.first_sound_frame = first;
        note.sounding_frames = *last + 1 - note.start_frame;
        measure(samples, note);
        const std::size_t next = next_sound(samples, *last + 1);
        // The next note's own first frame is its 0, not this note's silence.
        note.silence_after_frames =
            (next < samples.size() ? next - 1 : samples.size()) - note.end_frame();
        notes.push_back(note);
        first = next;
    }
    return notes;
}

}  // namespace test_support
