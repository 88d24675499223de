#include "support/flow_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/binary_file/binary_file.h"
#include "platform/housekeeping/housekeeping.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/music/music.h"
#include "platform/screen/screen.h"
#include "platform/reset/platform_reset.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "song_editor/song_editor.h"

namespace flow_test {

using namespace std::chrono_literals;

bool AnsweredDialogs::ask_yes_no(const std::string& title, const std::string& text) {
    std::unique_lock lock(mutex_);
    shown_.push_back({title, text, true});
    changed_.notify_all();
    changed_.wait(lock, [&] { return !answers_.empty() || always_no_; });
    if (answers_.empty()) return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void AnsweredDialogs::tell(const std::string& title, const std::string& text) {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, text, false});
    changed_.notify_all();
}

bool AnsweredDialogs::wait_for_dialog(ShownDialog& shown, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [&] { return shown_.size() > waited_; })) {
        return false;
    }
    shown = shown_[waited_++];
    return true;
}

void AnsweredDialogs::answer(bool yes) {
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
    changed_.notify_all();
}

void AnsweredDialogs::answer_no_from_now_on() {
    std::lock_guard lock(mutex_);
    always_no_ = true;
    changed_.notify_all();
}

std::size_t AnsweredDialogs::shown_count() {
    std::lock_guard lock(mutex_);
    return shown_.size();
}

void RecordedExit::exit_process(int code) {
    {
        std::lock_guard lock(mutex_);
        if (!exited_) {
            code_ = code;
            exited_ = true;
        }
        changed_.notify_all();
    }
    throw ThreadUnwound{};
}

bool RecordedExit::wait_for_exit(int& code, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [&] { return exited_; })) return false;
    code = code_;
    return true;
}

bool RecordedExit::exited() {
    std::lock_guard lock(mutex_);
    return exited_;
}

int InstantAudio::reclaim_played() {
    const int played = unreclaimed_;
    unreclaimed_ = 0;
    return played;
}

bool InstantAudio::hand_over(const std::int16_t* interleaved_frames) {
    ++unreclaimed_;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < platform::block_frames; ++i) {
            left_.push_back(interleaved_frames[2 * i]);
        }
    }
    blocks_handed.fetch_add(1);
    return true;
}

std::vector<std::int16_t> InstantAudio::left_samples() {
    std::lock_guard lock(mutex_);
    return left_;
}

std::vector<HeardNote> heard_notes(const std::vector<std::int16_t>& left) {
    constexpr std::size_t silence_frames = 1000;
    std::vector<HeardNote> notes;
    std::size_t i = 0;
    while (i < left.size()) {
        while (i < left.size() && left[i] == 0) ++i;
        if (i == left.size()) break;
        const std::size_t start = i;
        std::size_t last_sound = i;
        std::vector<std::size_t> rising;
        for (; i < left.size() && i - last_sound < silence_frames; ++i) {
            if (left[i] != 0) last_sound = i;
            if (i > start && left[i - 1] <= 0 && left[i] > 0) rising.push_back(i);
        }
        HeardNote note{start, last_sound + 1 - start, 0};
        if (rising.size() >= 2) {
            note.pitch_hz = 44100.0 * static_cast<double>(rising.size() - 1) /
                            static_cast<double>(rising.back() - rising.front());
        }
        notes.push_back(note);
    }
    return notes;
}

double note_pitch_hz(int octave, char letter) {
    const int steps[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    const int s = steps[letter - 'a'];
    return 440.0 * std::pow(2.0, (12.0 * (octave - 2) + s - 9) / 12.0);
}

void FlowTest::SetUp() {
    platform::reset_platform_state();
    platform::install_edges(&dialogs_, &exit_, &parking_);

    char pattern[] = "/tmp/song_editor_flow_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;

    platform::start_housekeeping({.render = false, .audio = &audio_});
    logic_ = std::thread([] {
        try {
            program_thread_entry();
        } catch (const ThreadUnwound&) {
        }
    });
}

void FlowTest::TearDown() {
    if (!exit_.exited()) {
        dialogs_.answer_no_from_now_on();
        platform::request_end();
    }
    int code = -1;
    EXPECT_TRUE(exit_.wait_for_exit(code, bound)) << "the program did not end";
    if (logic_.joinable()) logic_.join();
    platform::join_housekeeping();
    platform::close_file(0, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void FlowTest::type(const std::string& keys) {
    for (const char c : keys) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!platform::key_buffer().push({static_cast<std::uint8_t>(c), 0})) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no room in the key buffer";
            std::this_thread::sleep_for(1ms);
        }
    }
}

void FlowTest::type_extended(std::uint8_t scan_code) {
    ASSERT_TRUE(platform::key_buffer().push({0, scan_code}));
}

std::string FlowTest::row(int number) {
    std::string text = platform::screen_row_text(number);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool FlowTest::wait_for_row(int number, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::screen_row_text(number).rfind(text, 0) == 0) return true;
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "row " << number << " never showed \"" << text << "\"; it shows \""
                  << row(number) << '"';
    return false;
}

bool FlowTest::wait_for_exact_row(int number, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (row(number) == text) return true;
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "row " << number << " never became \"" << text << "\"; it shows \""
                  << row(number) << '"';
    return false;
}

std::vector<HeardNote> FlowTest::wait_for_notes(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<HeardNote> notes;
    while (std::chrono::steady_clock::now() < deadline) {
        notes = heard_notes(audio_.left_samples());
        // A note is complete once silence follows it.
        if (notes.size() > count ||
            (notes.size() == count && !notes.empty() &&
             audio_.left_samples().size() > notes.back().first_frame + notes.back().frames + 1000)) {
            return notes;
        }
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "heard " << notes.size() << " notes, not " << count;
    return notes;
}

namespace {
const char* const last_editor_row = "q - prev note ---- w - next note";
}  // namespace

void FlowTest::edit(const std::string& file) {
    type("1" + file + "\r");
    ASSERT_TRUE(wait_for_row(1, "note seg: 1 "));
    ASSERT_TRUE(wait_for_row(8, last_editor_row));
}

void FlowTest::show(const std::string& key, int k) {
    type(key);
    ASSERT_TRUE(wait_for_row(1, "note seg: " + std::to_string(k) + " "));
    ASSERT_TRUE(wait_for_row(8, last_editor_row));
}

ShownDialog FlowTest::expect_dialog() {
    ShownDialog shown;
    EXPECT_TRUE(dialogs_.wait_for_dialog(shown, bound)) << "no dialog came";
    return shown;
}

int FlowTest::wait_for_exit() {
    int code = -1;
    EXPECT_TRUE(exit_.wait_for_exit(code, bound)) << "the program did not end";
    if (logic_.joinable()) logic_.join();
    platform::join_housekeeping();
    return code;
}

int FlowTest::close_window() {
    platform::request_end();
    return wait_for_exit();
}

std::string FlowTest::path(const std::string& name) const { return (folder_ / name).string(); }

namespace {

template <typename Match>
bool any_descriptor(Match match) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        const auto target = std::filesystem::read_symlink(entry.path(), ignored);
        if (!ignored && match(target.string())) return true;
    }
    return false;
}

}  // namespace

bool FlowTest::held_open(const std::string& path) {
    return any_descriptor([&](const std::string& target) { return target == path; });
}

bool FlowTest::any_song_file_open() const {
    const std::string prefix = folder_.string() + "/";
    return any_descriptor([&](const std::string& target) { return target.rfind(prefix, 0) == 0; });
}

void FlowTest::write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> FlowTest::read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> code_bytes(float code) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &code, 4);
    return bytes;
}

std::vector<std::uint8_t> song_bytes(const std::vector<std::pair<float, float>>& records) {
    std::vector<std::uint8_t> bytes(3, 0);
    for (const auto& [note, octave] : records) {
        for (float code : {note, octave}) {
            const auto field = code_bytes(code);
            bytes.insert(bytes.end(), field.begin(), field.end());
        }
    }
    return bytes;
}

}  // namespace flow_test
