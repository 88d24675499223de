/*
 * Implements the flow fixture. SetUp builds a sandbox over the installed clock, a temporary folder
 * for song files, and a LogicRun with housekeeping on and the fixture's InstantAudio. TearDown
 * ends the program if it has not exited, waits for the exit, joins, checks that the logic did not
 * throw, then drops the sandbox and the folder. In between, a test types into the key buffer and
 * polls screen rows, heard notes and dialogs, each wait giving up after bound. It checks open
 * files through the process's /proc/self/fd links. LogicSleepFlowTest installs a WatchedClock
 * before the base SetUp, so the sandbox and the run use it.
 */
#include "support/flow_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/clock/clock.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/screen/screen.h"
#include "platform/step_control/step_control.h"

namespace flow_test {

using namespace std::chrono_literals;

std::vector<HeardNote> heard_notes(const std::vector<std::int16_t>& left) {
    std::vector<HeardNote> notes;
    for (const auto& found : test_support::find_notes(left)) {
        // Length is counted from first_sound_frame, not start_frame, so the leading zero is left
        // out. With start 99, first 100 and sounding 51, the end is 150 and frames is 50.
        notes.push_back({found.first_sound_frame, found.end_frame() - found.first_sound_frame,
                         found.pitch_hz});
    }
    return notes;
}

void FlowTest::SetUp() {
    // A derived fixture may have put a clock of its own in place first.
    sandbox_.emplace(&platform::clock());

    // mkdtemp rewrites the XXXXXX in place. If it fails, the ASSERT returns from SetUp with
    // folder_ and run_ both empty, and TearDown skips them.
    char pattern[] = "/tmp/song_editor_flow_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;

    run_.emplace(test_support::RunOptions{.housekeeping = true, .audio = &audio_});
}

void LogicSleepFlowTest::SetUp() {
    clock_.on_sleep = [this](std::uint32_t ms) {
        // The clock is shared with the housekeeping thread, so only the logic's sleeps pass on.
        // Until logic_ is stored, it holds the default id, which matches no running thread.
        if (std::this_thread::get_id() == logic_.load()) on_logic_sleep(ms);
    };
    // Installed before FlowTest::SetUp so the sandbox and the housekeeping thread start on this
    // clock.
    platform::install_clock(&clock_);
    FlowTest::SetUp();
    logic_.store(logic_thread_id());
}

void LogicSleepFlowTest::TearDown() {
    FlowTest::TearDown();
    // Uninstalled only after the base teardown has joined the threads that use it.
    platform::install_clock(nullptr);
}

void FlowTest::TearDown() {
    if (run_) {
        // An exit the test already caused needs nothing more. Otherwise every Yes/No box the end
        // shows is answered No, so none can block the ending.
        if (!sandbox_->exit.exited()) {
            sandbox_->dialogs.answer_every(false);
            platform::request_end();
        }
        int code = -1;
        EXPECT_TRUE(sandbox_->exit.wait_for_exit(code, bound)) << "the program did not end";
        run_->join();
        EXPECT_FALSE(run_->broke()) << "the logic threw " << run_->what_broke();
        run_.reset();
    }
    // Dropped after the run is gone, since its threads use the sandbox's doubles until joined.
    sandbox_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void FlowTest::type(const std::string& keys) {
    for (const char c : keys) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // push fails while the buffer is full, so this retries every millisecond until bound. The
        // ASSERT returns only from type, and the remaining keys are not typed.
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
        // A prefix test on the untrimmed row: rfind from position 0 matches only at the start.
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
        // Only a note that silence follows is found: it is complete.
        notes = heard_notes(audio_.left_samples());
        // For a positive count, this returns as soon as at least that many notes are complete, so
        // the caller may get more than asked.
        if (notes.size() > count || (count > 0 && notes.size() == count)) return notes;
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "heard " << notes.size() << " notes, not " << count;
    return notes;
}

namespace {
// The editor view's last row. Waiting for it as well as row 1 means the view has been drawn down
// to its bottom, not only its header.
const char* const last_editor_row = "q - prev note ---- w - next note";
}  // namespace

void FlowTest::edit(const std::string& file) {
    // Types "1", the file name and Enter.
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
    EXPECT_TRUE(sandbox_->dialogs.wait_for_dialog(shown, bound)) << "no dialog came";
    return shown;
}

int FlowTest::wait_for_exit() {
    int code = -1;
    EXPECT_TRUE(sandbox_->exit.wait_for_exit(code, bound)) << "the program did not end";
    // The logic's thread has unwound or is unwinding once the exit is recorded, so this join
    // returns.
    run_->join();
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
    // The error_code form leaves the loop empty if the directory cannot be read, giving false.
    // Entries whose link cannot be read are skipped.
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
    // The trailing slash keeps a sibling folder whose name shares the prefix from matching.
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
    // istreambuf_iterator reads raw bytes, whitespace included. A file that cannot be opened gives
    // an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> code_bytes(float code) {
    std::vector<std::uint8_t> bytes(4);
    // Copies the float's four bytes as they lie in memory.
    std::memcpy(bytes.data(), &code, 4);
    return bytes;
}

std::vector<std::uint8_t> song_bytes(const std::vector<std::pair<float, float>>& records) {
    // Three zero bytes, then eight bytes per record. Two records make 3 + 16 = 19 bytes.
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
