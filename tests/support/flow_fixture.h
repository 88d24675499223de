// Runs the real program logic on its own thread over the real platform
// services, with only the outermost edges replaced (support/doubles.h): the
// dialogs are answered by the test, ending the process unwinds the thread
// that asked for it, and the logic's parked thread unwinds instead of
// sleeping for good. Each test runs in a Sandbox, with the real housekeeping
// thread beside the logic's (support/logic_run.h).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/doubles.h"
#include "support/heard_notes.h"
#include "support/logic_run.h"
#include "support/pitch.h"
#include "support/sandbox.h"

namespace flow_test {

using test_support::InstantAudio;
using test_support::note_pitch_hz;
using test_support::ShownDialog;
using test_support::ThreadUnwound;

// A sounding stretch of the output: where its first non-zero frame is, its
// length from there, and its pitch.
struct HeardNote {
    std::size_t first_frame = 0;
    std::size_t frames = 0;
    double pitch_hz = 0;
};

// The notes of the output's left channel (test_support::find_notes): only a
// note that a break of silence already follows, so each one is complete.
std::vector<HeardNote> heard_notes(const std::vector<std::int16_t>& left);

class FlowTest : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds bound{10000};

    void SetUp() override;
    void TearDown() override;

    // Puts the keys into the key buffer as the window thread would, waiting
    // for room when the buffer is full.
    void type(const std::string& keys);
    void type_extended(std::uint8_t scan_code);
    // Waits until the row (1-based) starts with the text.
    bool wait_for_row(int row, const std::string& text);
    // Waits until the row, blanks trimmed at its end, is exactly the text.
    bool wait_for_exact_row(int row, const std::string& text);
    // Waits until the output has been handed the given number of notes.
    std::vector<HeardNote> wait_for_notes(std::size_t count);
    std::string row(int number);
    // The next dialog, which must come within the bound.
    ShownDialog expect_dialog();
    void answer(bool yes) { sandbox_->dialogs.answer(yes); }
    // Opens the song from the main menu in the editor and waits for the view
    // of record 1.
    void edit(const std::string& file);
    // Presses a key that leads to the record view and waits for record k.
    void show(const std::string& key, int k);
    // Sets the end request as the window would and waits for the exit code.
    int close_window();
    int wait_for_exit();

    std::string path(const std::string& name) const;
    std::thread::id logic_thread_id() const { return run_->id(); }
    // Whether the process holds the file open, seen from its descriptors, so
    // that a test can ask while the logic's thread runs.
    static bool held_open(const std::string& path);
    // Whether the process holds any file of the test's folder open.
    bool any_song_file_open() const;
    static void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> read_file(const std::string& path);

    std::filesystem::path folder_;
    InstantAudio audio_{InstantAudio::Keep::samples};

private:
    std::optional<test_support::Sandbox> sandbox_;
    std::optional<test_support::LogicRun> run_;
};

// A flow test on the machine's clock that lets the test act wherever the
// logic's thread sleeps: in the pause check, or in a key wait's read of an
// empty key buffer, between two steps.
class LogicSleepFlowTest : public FlowTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs on the logic's thread before each of its sleeps.
    virtual void on_logic_sleep(std::uint32_t ms) = 0;

private:
    test_support::WatchedClock clock_;
    std::atomic<std::thread::id> logic_{};
};

// The four bytes of a single-precision code in file order.
std::vector<std::uint8_t> code_bytes(float code);
// A song file: three leading zero bytes, then the records' codes in order.
std::vector<std::uint8_t> song_bytes(const std::vector<std::pair<float, float>>& records);

}  // namespace flow_test
