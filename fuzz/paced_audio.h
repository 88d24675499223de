// An audio output that plays in the harness's fake time.
//
// Each block it holds takes block_frames frames of fake time to play, one
// after the other, from the moment it is started; it stops when it runs dry,
// as a streaming source does, until it is started again. That is enough for
// the sound queue's pacing to behave as it does on a device, so the note
// waits stay as long as they are in the real program, and a song cannot make
// the queue grow without end.
//
// THREADING: the fuzzer runs everything on one thread.
#pragma once

#include <cstdint>

#include "platform/sound_queue/audio_output.h"

namespace flow_fuzz {

class PacedAudio final : public platform::AudioOutput {
public:
    void reset();
    // The moment the next calls happen at; never moves backwards.
    void set_now_ms(std::uint64_t now_ms);

    int reclaim_played() override;
    bool hand_over(const std::int16_t* interleaved_frames) override;
    bool playing() override;
    void start() override;
    void close() override {}

    // The most blocks it has held at once since the reset: the queue must
    // never hand it more than output_block_limit.
    int most_held() const { return most_held_; }

private:
    void advance();

    std::uint64_t now_frames_ = 0;
    std::uint64_t block_start_frames_ = 0;
    int unplayed_ = 0;
    int played_ = 0;  // played, not yet taken back
    int most_held_ = 0;
    bool playing_ = false;
};

}  // namespace flow_fuzz
