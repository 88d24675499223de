// Runs the real program logic on its own thread over the real platform
// services, with only the outermost edges replaced: the dialogs are answered
// by the test, ending the process unwinds the thread that asked for it, and
// the logic's parked thread unwinds instead of sleeping for good.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/edges/edges.h"
#include "platform/sound_queue/audio_output.h"

namespace flow_test {

struct ShownDialog {
    std::string title;
    std::string text;
    bool yes_no = true;
};

// Thrown by the test edges to unwind a thread of the program.
struct ThreadUnwound {};

class AnsweredDialogs final : public platform::Dialogs {
public:
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    void tell(const std::string& title, const std::string& text) override;

    // Waits for the next dialog that has not been waited for yet.
    bool wait_for_dialog(ShownDialog& shown, std::chrono::milliseconds bound);
    void answer(bool yes);
    // Answers No to whatever is open now and later: for the teardown.
    void answer_no_from_now_on();
    std::size_t shown_count();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ShownDialog> shown_;
    std::size_t waited_ = 0;
    std::deque<bool> answers_;
    bool always_no_ = false;
};

class RecordedExit final : public platform::ProcessExit {
public:
    [[noreturn]] void exit_process(int code) override;
    bool wait_for_exit(int& code, std::chrono::milliseconds bound);
    bool exited();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int code_ = -1;
    bool exited_ = false;
};

class UnwindingParking final : public platform::LogicParking {
public:
    [[noreturn]] void park_forever() override { throw ThreadUnwound{}; }
};

// An audio output that plays every block at once: nothing it is handed stays
// queued, so every note waits as a lone note does.
class InstantAudio final : public platform::AudioOutput {
public:
    int reclaim_played() override;
    bool hand_over(const std::int16_t* interleaved_frames) override;
    bool playing() override { return true; }
    void start() override {}
    void close() override { closed.store(true); }

    // The left channel of every block handed over so far.
    std::vector<std::int16_t> left_samples();

    std::atomic<int> blocks_handed{0};
    std::atomic<bool> closed{false};

private:
    int unreclaimed_ = 0;
    std::mutex mutex_;
    std::vector<std::int16_t> left_;
};

// A sounding stretch of the output: where it starts and its pitch, measured
// from its rising zero crossings.
struct HeardNote {
    std::size_t first_frame = 0;
    std::size_t frames = 0;
    double pitch_hz = 0;
};

// Splits the output at runs of silence of at least 1000 frames.
std::vector<HeardNote> heard_notes(const std::vector<std::int16_t>& left);

// The pitch of a note of the player: octave 1..6, letter c..b.
double note_pitch_hz(int octave, char letter);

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
    void answer(bool yes) { dialogs_.answer(yes); }
    // Opens the song from the main menu in the editor and waits for the view
    // of record 1.
    void edit(const std::string& file);
    // Presses a key that leads to the record view and waits for record k.
    void show(const std::string& key, int k);
    // Sets the end request as the window would and waits for the exit code.
    int close_window();
    int wait_for_exit();

    std::string path(const std::string& name) const;
    std::thread::id logic_thread_id() const { return logic_.get_id(); }
    // Whether the process holds the file open, seen from its descriptors, so
    // that a test can ask while the logic's thread runs.
    static bool held_open(const std::string& path);
    // Whether the process holds any file of the test's folder open.
    bool any_song_file_open() const;
    static void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> read_file(const std::string& path);

    std::filesystem::path folder_;
    InstantAudio audio_;

private:
    AnsweredDialogs dialogs_;
    RecordedExit exit_;
    UnwindingParking parking_;
    std::thread logic_;
};

// The four bytes of a single-precision code in file order.
std::vector<std::uint8_t> code_bytes(float code);
// A song file: three leading zero bytes, then the records' codes in order.
std::vector<std::uint8_t> song_bytes(const std::vector<std::pair<float, float>>& records);

}  // namespace flow_test
