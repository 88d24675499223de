// The flow fuzzer's harness: fake time, the scripted person, the housekeeping.
#include "flow_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "flow_properties.h"
#include "platform/screen/screen.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"

namespace flow_fuzz {
namespace {

constexpr std::uint64_t start_ms = 1'000'000;
constexpr std::uint64_t audio_period_ms = 16;
// The note wait keeps about half a second queued: a call starts with at most
// 8 blocks counted and adds under 6 of its own, so more than this means the
// player races ahead of the output.
constexpr int most_queued_blocks = 16;
// Polls for keys with nothing left to type before the window is closed.
// The key waits and the line input only poll, so any number would do.
constexpr int idle_polls_before_close = 50;
// A song of the longest file a script can make plays well under this many
// sleeps of its note waits.
constexpr std::uint64_t hang_bound_sleeps = 200'000;
// The stop request is met within one sleep of the note wait, at once in a
// line input and at the next check everywhere else.
constexpr std::uint64_t stop_bound_sleeps = 100;

std::string key_name(int character, int scan_code) {
    char name[32];
    if (character == 0 && scan_code != 0) {
        std::snprintf(name, sizeof name, "extended key %d", scan_code);
    } else if (character > 32 && character < 127) {
        std::snprintf(name, sizeof name, "key '%c'", character);
    } else {
        std::snprintf(name, sizeof name, "key %d", character);
    }
    return name;
}

bool is_no(const ScriptItem& item) {
    if (item.kind == ItemKind::answer_no) return true;
    return item.kind == ItemKind::keys && item.scan_code == 0 &&
           (item.character == 'n' || item.character == 'N');
}

}  // namespace

std::string FlowHarness::describe(const Event& event) {
    char head[32];
    std::snprintf(head, sizeof head, "  %8llu ms  ",
                  static_cast<unsigned long long>(event.at_ms - start_ms));
    const std::string a = std::to_string(event.a);
    std::string what;
    switch (event.kind) {
    case 'k': what = key_name(event.a, event.b); break;
    case 'x': what = key_name(event.a, event.b) + " lost, buffer full"; break;
    case 'u': what = key_name(event.a, event.b) + " ended the pause"; break;
    case 'N': what = "typing \"" + std::string(event.text) + "\""; break;
    case 'p': what = "Pause key"; break;
    case 'f': what = "the next " + a + " keys at once"; break;
    case 'c': what = "window closed"; break;
    case 'n': what = "No, with no dialog open"; break;
    case 'd':
        what = "dialog of line " + a + " answered " + (event.b ? "Yes" : "No");
        break;
    case 's': what = "stop request"; break;
    case 'i': what = "script used up: window closed"; break;
    case 't': what = "critical error box"; break;
    }
    return head + what;
}

FlowHarness::FlowHarness(std::string home_folder)
    : home_folder_(std::move(home_folder)) {}

void FlowHarness::begin(std::span<const std::uint8_t> script,
                        const ScriptNames& names) {
    script_ = Script(script, names);
    pending_ = {};
    pending_at_ = 0;
    audio_.reset();
    now_ms_ = start_ms;
    next_move_on_ms_ = start_ms;
    sleeps_without_progress_ = 0;
    sleeps_since_stop_ = 0;
    idle_polls_ = 0;
    answered_no_ = false;
    last_told_.clear();
    event_count_ = 0;
}

void FlowHarness::sleep_ms(std::uint32_t ms) {
    now_ms_ += ms;
    move_sound_on();
    check_moment();
    if (platform::stop_requested()) {
        if (++sleeps_since_stop_ > stop_bound_sleeps) {
            fail("the logic still runs " + std::to_string(stop_bound_sleeps) +
                 " sleeps after the stop request");
        }
        return;
    }
    if (platform::end_requested()) {
        // The housekeeping thread's part of the orderly end.
        platform::request_stop();
        note('s');
        return;
    }
    if (platform::logic_stopped()) {
        fail("the logic stopped for good, but nothing asked it to end");
    }
    feed(ms);
    if (++sleeps_without_progress_ > hang_bound_sleeps) {
        fail("no progress: " + std::to_string(hang_bound_sleeps) +
             " sleeps without taking anything from the script");
    }
}

void FlowHarness::feed(std::uint32_t ms) {
    const bool paused = platform::paused();
    // The logic reads what waits first; a pause ends with the next key
    // pressed, whatever waits.
    if (!paused && platform::key_buffer().size() != 0) return;
    ScriptItem item;
    if (take_item(item)) {
        act_on(item);
        sleeps_without_progress_ = 0;
        return;
    }
    if (ms != 0 && ms < 10) return;  // a note wait is no poll for keys
    if (++idle_polls_ == idle_polls_before_close) {
        platform::request_end();
        note('i');
    }
}

bool FlowHarness::take_item(ScriptItem& item) {
    for (;;) {
        if (pending_at_ < pending_.size()) {
            item = ScriptItem{};
            item.character = static_cast<std::uint8_t>(pending_[pending_at_++]);
            noting_keys_ = false;
            return true;
        }
        noting_keys_ = true;
        if (!script_.next(item)) return false;
        if (item.kind != ItemKind::keys || item.text.empty()) return true;
        note('N', 0, 0, item.text);
        pending_ = item.text;
        pending_at_ = 0;
    }
}

void FlowHarness::act_on(const ScriptItem& item) {
    switch (item.kind) {
    case ItemKind::keys: press({item.character, item.scan_code}); break;
    case ItemKind::pause:
        platform::set_paused(true);
        note('p');
        break;
    case ItemKind::flood:
        note('f', item.count);
        for (int i = 0; i < item.count; ++i) {
            ScriptItem next;
            if (!take_item(next)) break;
            act_on(next);
        }
        break;
    case ItemKind::close_window:
        platform::request_end();
        note('c');
        break;
    case ItemKind::answer_no: note('n'); break;
    }
}

// As the window thread does: a key that ends a pause never reaches the key
// buffer, and one that finds the buffer full is lost.
void FlowHarness::press(platform::Key key) {
    if (platform::paused()) {
        platform::set_paused(false);
        note('u', key.character, key.scan_code);
        return;
    }
    const bool kept = platform::key_buffer().push(key);
    if (!kept || noting_keys_) {
        note(kept ? 'k' : 'x', key.character, key.scan_code);
    }
}

void FlowHarness::move_sound_on() {
    while (next_move_on_ms_ <= now_ms_) {
        audio_.set_now_ms(next_move_on_ms_);
        platform::sound_queue().move_on(audio_, next_move_on_ms_);
        next_move_on_ms_ += audio_period_ms;
    }
    if (audio_.most_held() > platform::output_block_limit) {
        fail("the audio output was handed " +
             std::to_string(audio_.most_held()) + " blocks at once");
    }
    const int queued = platform::sound_queue().counted_blocks();
    if (queued > most_queued_blocks) {
        fail(std::to_string(queued) + " blocks of sound queued");
    }
}

void FlowHarness::check_moment() {
    const std::size_t temporaries = platform::temp_text_count();
    if (temporaries > most_live_temporaries) {
        fail(std::to_string(temporaries) +
             " temporary texts alive while the logic waits");
    }
    const platform::CursorState cursor = platform::cursor_state();
    if (cursor.row < 1 || cursor.row > platform::scroll_bottom_row ||
        cursor.column < 1 || cursor.column > platform::screen_columns) {
        fail("the cursor stands at row " + std::to_string(cursor.row) +
             ", column " + std::to_string(cursor.column));
    }
}

bool FlowHarness::answer(const test_support::ShownDialog& shown) {
    if (!shown.yes_no) {
        last_told_ = shown.title + ": " + shown.text;
        note('t');
        return false;
    }
    const std::string fault = dialog_fault(shown.title, shown.text);
    if (!fault.empty()) fail(fault);
    if (platform::stop_requested()) fail("a dialog after the stop request");
    if (answered_no_) fail("a dialog after No was answered");
    unsigned line = 0;
    std::sscanf(shown.text.c_str(), "Line: %u", &line);
    ScriptItem item;
    const bool yes = take_item(item) && !is_no(item);
    sleeps_without_progress_ = 0;
    answered_no_ = !yes;
    note('d', static_cast<int>(line), yes ? 1 : 0);
    return yes;
}

void FlowHarness::fail(const std::string& what) {
    if (chdir(home_folder_.c_str()) != 0) std::perror("chdir");
    std::fprintf(stderr, "\nflow_fuzzer: %s\nlatest events:\n%s", what.c_str(),
                 trace().c_str());
    std::fflush(stderr);
    std::abort();
}

void FlowHarness::note(char kind, int a, int b, std::string_view text) {
    events_[event_count_ % events_.size()] = {kind, a, b, now_ms_, text};
    ++event_count_;
}

std::string FlowHarness::trace() const {
    std::string lines;
    const std::size_t first =
        event_count_ > events_.size() ? event_count_ - events_.size() : 0;
    for (std::size_t i = first; i < event_count_; ++i) {
        lines += describe(events_[i % events_.size()]) + "\n";
    }
    if (!last_told_.empty()) lines += "  last box: " + last_told_ + "\n";
    return lines;
}

}  // namespace flow_fuzz
