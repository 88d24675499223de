// The person, the clock and the housekeeping around one run of the logic.
//
// The logic runs on the fuzzer's own thread, and every wait it makes goes
// through the harness's clock, whose sleep does not sleep: it moves fake time
// on and is the one place where the world outside the logic acts. At each
// sleep the harness
//   - moves the sound queue on every 16 ms of fake time into a paced output,
//     as the housekeeping thread does;
//   - checks what must hold at every moment (at most a prompt's two
//     temporary texts alive, the cursor inside rows 1 to 24);
//   - turns an end request into the stop request and the event flag, as the
//     housekeeping thread does;
//   - otherwise types the next key of the script when the key buffer is
//     empty (or presses it to end a pause);
//   - once the script is used up and the logic only polls for keys, closes
//     the window, so that every input ends in the orderly way.
// Dialogs take the next item of the script as the key pressed on them: the
// harness answers them through the shared dialog double (answer). The logic
// runs on its own thread (test_support's LogicRun), but only ever one thread
// runs at a time: the fuzzer's waits while the logic's does the run.
//
// Every input must make progress: a run that sleeps on without taking
// anything from the script, or goes on after the stop request, is a hang and
// fails. So is any dialog that should not be there.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "paced_audio.h"
#include "platform/clock/clock.h"
#include "platform/keyboard/key_buffer.h"
#include "support/doubles.h"

namespace flow_fuzz {

// A prompt holds its own text and "? " while its line input runs, and still
// holds them when the program ends at its stop test; nothing else in the
// program keeps a temporary text across a wait or past its end.
constexpr std::size_t most_live_temporaries = 2;

class FlowHarness final : public platform::Clock {
public:
    // home_folder: where failures put the current folder back before the
    // crash is written, so that the fuzzer's artifacts land where it was
    // started.
    explicit FlowHarness(std::string home_folder);

    void begin(std::span<const std::uint8_t> script, const ScriptNames& names);

    std::uint64_t now_ms() override { return now_ms_; }
    void sleep_ms(std::uint32_t ms) override;

    // The key pressed on a box: Yes or No for a Yes/No box; an OK box (a
    // critical error's) is only noted.
    bool answer(const test_support::ShownDialog& shown);

    // The last box with only an OK button: a critical error's.
    const std::string& last_told() const { return last_told_; }

    // Reports the violated property with the latest events and crashes.
    [[noreturn]] void fail(const std::string& what);
    // The latest events, one a line, oldest first.
    std::string trace() const;

private:
    struct Event {
        char kind = 0;
        int a = 0;
        int b = 0;
        std::uint64_t at_ms = 0;
        std::string_view text;  // a name typed; the names outlive the runs
    };

    static std::string describe(const Event& event);
    bool take_item(ScriptItem& item);
    void act_on(const ScriptItem& item);
    void press(platform::Key key);
    void feed(std::uint32_t ms);
    void move_sound_on();
    void check_moment();
    void note(char kind, int a = 0, int b = 0, std::string_view text = {});

    std::string home_folder_;
    Script script_;
    std::string_view pending_;  // the rest of a name being typed
    std::size_t pending_at_ = 0;
    bool noting_keys_ = true;  // not for each key of a name
    PacedAudio audio_;
    std::uint64_t now_ms_ = 0;
    std::uint64_t next_move_on_ms_ = 0;
    std::uint64_t sleeps_without_progress_ = 0;
    std::uint64_t sleeps_since_stop_ = 0;
    int idle_polls_ = 0;
    bool answered_no_ = false;
    std::string last_told_;
    std::array<Event, 48> events_{};
    std::size_t event_count_ = 0;
};

}  // namespace flow_fuzz
