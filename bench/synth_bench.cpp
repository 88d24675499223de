// The cost of making one note's sound, the work play_music does before it
// queues anything (target: well under 0.2 ms of CPU per note).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/music/private/triangle_wave.h"

namespace {

using namespace platform::music;

void BM_SynthesiseOneNote(benchmark::State& state) {
    const double hz = pitch_hz(static_cast<int>(state.range(0)), 0);
    std::vector<std::int16_t> interleaved;
    interleaved.reserve(2 * (sounding_frames + silent_frames));
    for (auto _ : state) {
        interleaved.clear();
        benchmark::DoNotOptimize(append_note(hz, interleaved));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SynthesiseOneNote)
    ->Arg(1)
    ->Arg(4)
    ->Arg(6)
    ->Unit(benchmark::kMicrosecond);

// As the player does it: a fresh buffer for every call.
void BM_SynthesiseOneNoteFreshBuffer(benchmark::State& state) {
    const double hz = pitch_hz(4, 9);
    for (auto _ : state) {
        std::vector<std::int16_t> interleaved;
        interleaved.reserve(2 * (sounding_frames + silent_frames));
        benchmark::DoNotOptimize(append_note(hz, interleaved));
        benchmark::DoNotOptimize(interleaved.data());
    }
}
BENCHMARK(BM_SynthesiseOneNoteFreshBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
