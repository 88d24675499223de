// The OpenAL Soft output, on OpenAL Soft's null and WAV-writing drivers.
//
// OpenAL Soft picks its driver and reads its configuration once per process,
// at its first call. So every test runs its body in a fresh copy of this test
// binary (the "threadsafe" death-test style re-executes it), which sets the
// driver it wants before the first AL call and exits 0 only when all its
// checks held; its failures are printed by the child itself.
//
// OpenAL Soft reads the system's config files, then the user's (~/.alsoftrc,
// $XDG_CONFIG_HOME/alsoft.conf), then ALSOFT_CONF: a listener's own volume or
// filter settings would change what these tests record. The child reads its
// user's files from an empty folder of its own instead, and keeps none of the
// developer's ALSOFT_* variables; /etc/openal is the machine's, as anywhere.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/temp_dir.h"
#include "platform/desktop/openal_output.h"
#include "support/scoped_variable.h"

namespace {

using platform::AudioOutput;
using platform::block_frames;
using platform::desktop::AudioOpenResult;
using platform::desktop::open_openal_output;
using Clock = std::chrono::steady_clock;

constexpr auto generous_bound = std::chrono::seconds(20);

void keep_out_users_audio_settings(const std::filesystem::path& home) {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.starts_with("ALSOFT_")) {
            names.push_back(text.substr(0, text.find('=')));
        }
    }
    for (const std::string& name : names) unsetenv(name.c_str());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    // Its default, /etc/xdg, is the machine's.
    unsetenv("XDG_CONFIG_DIRS");
}

template <typename Body>
void in_fresh_process(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool passed = false;
            {
                const e2e::TempDir home;
                if (home.path().empty()) {
                    ADD_FAILURE() << "cannot make the child's HOME";
                } else {
                    keep_out_users_audio_settings(home.path());
                    body();
                    passed = !::testing::Test::HasFailure();
                }
            }
            // exit unwinds nothing: the folder is gone before it.
            std::exit(passed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::unique_ptr<AudioOutput> open_on_null_driver() {
    setenv("ALSOFT_DRIVERS", "null", 1);
    AudioOpenResult result = AudioOpenResult::no_context;
    auto output = open_openal_output(result);
    EXPECT_EQ(result, AudioOpenResult::ok);
    EXPECT_NE(output, nullptr);
    return output;
}

// Polls the condition until it holds or the bound passes; true if it held.
template <typename Condition>
bool wait_for(Condition condition) {
    const auto deadline = Clock::now() + generous_bound;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A block of a known tone, different on the two channels so that a swap or
// a mix of the channels shows.
std::vector<std::int16_t> tone_block(double pitch_hz) {
    std::vector<std::int16_t> frames(block_frames * 2);
    for (std::size_t i = 0; i < block_frames; ++i) {
        const double phase = 2.0 * M_PI * pitch_hz * static_cast<double>(i) /
                             platform::sample_rate_hz;
        const auto left = static_cast<std::int16_t>(std::lround(
            12000.0 * std::sin(phase)));
        frames[2 * i] = left;
        frames[2 * i + 1] = static_cast<std::int16_t>(-left / 2);
    }
    return frames;
}

// --- opening -------------------------------------------------------------

TEST(OpenalOutput, UnknownDriverGivesNoDevice) {
    in_fresh_process([] {
        setenv("ALSOFT_DRIVERS", "none_such", 1);
        AudioOpenResult result = AudioOpenResult::ok;
        const auto output = open_openal_output(result);
        EXPECT_EQ(result, AudioOpenResult::no_device);
        EXPECT_EQ(output, nullptr);
    });
}

// --- playing -------------------------------------------------------------

TEST(OpenalOutput, GivesBlocksBackOnlyAsTheyArePlayedInRealTime) {
    in_fresh_process([] {
        auto output = open_on_null_driver();
        ASSERT_NE(output, nullptr);
        const auto block = tone_block(441.0);
        EXPECT_FALSE(output->playing());
        const auto started = Clock::now();
        for (int i = 0; i < platform::output_block_limit; ++i) {
            output->hand_over(block.data());
        }
        output->start();
        EXPECT_TRUE(output->playing());

        int reclaimed = 0;
        EXPECT_TRUE(wait_for([&] {
            reclaimed += output->reclaim_played();
            return reclaimed >= platform::output_block_limit;
        }));
        EXPECT_EQ(reclaimed, platform::output_block_limit);
        // Four blocks are 372 ms of sound; given back much sooner, they
        // were not played at the device's pace.
        EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(250));
        // Run dry, the source stops, and the housekeeping must start it.
        EXPECT_TRUE(wait_for([&] { return !output->playing(); }));
        EXPECT_EQ(output->reclaim_played(), 0);
        output->close();
    });
}

TEST(OpenalOutput, PlaysAgainWhatIsHandedOverAfterItRanDry) {
    in_fresh_process([] {
        auto output = open_on_null_driver();
        ASSERT_NE(output, nullptr);
        const auto block = tone_block(441.0);
        for (int round = 1; round <= 3; ++round) {
            // As the housekeeping does: take back, hand over, start.
            int reclaimed = output->reclaim_played();
            output->hand_over(block.data());
            output->hand_over(block.data());
            ASSERT_FALSE(output->playing()) << "round " << round;
            output->start();
            EXPECT_TRUE(output->playing())
                << "round " << round << ": the blocks were dropped";
            // Two blocks are 186 ms of sound: both must come back once
            // played, and the source must then stop again.
            const auto started = Clock::now();
            EXPECT_TRUE(wait_for([&] {
                reclaimed += output->reclaim_played();
                return reclaimed >= 2 && !output->playing();
            })) << "round " << round;
            EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(120))
                << "round " << round << ": given back before they played";
            EXPECT_EQ(reclaimed + output->reclaim_played(), 2) << "round " << round;
        }
        output->close();
    });
}

TEST(OpenalOutput, ReusesPlayedBuffersWhenFedAsTheHousekeepingFeedsIt) {
    in_fresh_process([] {
        auto output = open_on_null_driver();
        ASSERT_NE(output, nullptr);
        const auto block = tone_block(441.0);
        constexpr int total_blocks = 12;
        int handed = 0;
        int reclaimed = 0;
        const auto started = Clock::now();
        EXPECT_TRUE(wait_for([&] {
            const int back = output->reclaim_played();
            EXPECT_LE(back, handed - reclaimed) << "gave back more than held";
            reclaimed += back;
            while (handed < total_blocks &&
                   handed - reclaimed < platform::output_block_limit) {
                output->hand_over(block.data());
                ++handed;
                // Refilling a buffer that is still queued is an AL error: a
                // pool that gave out a held buffer again would show here.
                EXPECT_EQ(alGetError(), AL_NO_ERROR) << "block " << handed;
            }
            if (!output->playing() && handed > reclaimed) output->start();
            return reclaimed == total_blocks;
        }));
        EXPECT_EQ(reclaimed, total_blocks);
        // Twelve blocks are 1115 ms of sound, and each was given back only
        // once it had played.
        EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(800));
        output->close();
    });
}

TEST(OpenalOutput, CloseSilencesAndIsSafeTwice) {
    in_fresh_process([] {
        auto output = open_on_null_driver();
        ASSERT_NE(output, nullptr);
        const auto block = tone_block(441.0);
        output->hand_over(block.data());
        output->hand_over(block.data());
        output->start();
        output->close();
        output->close();
        EXPECT_FALSE(output->playing());
        EXPECT_EQ(output->reclaim_played(), 0);
        output.reset();  // the destructor closes once more
    });
}

// --- what reaches the device ---------------------------------------------

struct WavData {
    int channels = 0;
    int rate_hz = 0;
    int bits = 0;
    std::vector<std::int16_t> samples;
};

std::uint32_t little_endian(const std::string& bytes, std::size_t at,
                            int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        const auto byte = bytes[at + static_cast<std::size_t>(i)];
        value = (value << 8) | static_cast<unsigned char>(byte);
    }
    return value;
}

// Reads the chunks of a RIFF WAVE file; a data chunk whose size was never
// filled in runs to the end of the file.
WavData read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    WavData wav;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 ||
        bytes.compare(8, 4, "WAVE") != 0) {
        return wav;
    }
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        std::size_t size = little_endian(bytes, at + 4, 4);
        at += 8;
        if (size == 0 || at + size > bytes.size()) size = bytes.size() - at;
        if (id == "fmt " && size >= 16) {
            wav.channels = static_cast<int>(little_endian(bytes, at + 2, 2));
            wav.rate_hz = static_cast<int>(little_endian(bytes, at + 4, 4));
            wav.bits = static_cast<int>(little_endian(bytes, at + 14, 2));
        } else if (id == "data") {
            for (std::size_t i = 0; i + 1 < size; i += 2) {
                wav.samples.push_back(static_cast<std::int16_t>(
                    little_endian(bytes, at + i, 2)));
            }
        }
        at += size + (size & 1);
    }
    return wav;
}

bool matches_at(const std::vector<std::int16_t>& samples, std::size_t at,
                const std::vector<std::int16_t>& block) {
    if (at + block.size() > samples.size()) return false;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (std::abs(samples[at + i] - block[i]) > 2) return false;
    }
    return true;
}

// The child re-runs the test from its start, so the parent names its folder
// in the environment, which the child inherits, instead of making another.
std::filesystem::path folder_shared_with_child() {
    constexpr const char* variable = "OPENAL_OUTPUT_TESTS_FOLDER";
    if (const char* named = std::getenv(variable)) return named;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "openal_output_XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    setenv(variable, pattern.c_str(), 1);
    return pattern;
}

TEST(OpenalOutput, WaveDriverRecordsTheBlockAsHandedOver) {
    const auto folder = folder_shared_with_child();
    ASSERT_FALSE(folder.empty());
    const auto wav_path = folder / "out.wav";
    const auto conf_path = folder / "alsoft.conf";
    {
        std::ofstream conf(conf_path);
        conf << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\n"
                "sample-type=int16\ndither=false\noutput-limiter=false\n"
                "[wave]\nfile=" << wav_path.string() << "\n";
    }
    // A listener's own settings, softer and filtered, in every place of the
    // user's where OpenAL Soft looks, on keys the tests' file leaves out.
    const auto listener = folder / "listener";
    std::filesystem::create_directories(listener / ".config");
    std::filesystem::create_directories(listener / "xdg");
    for (const auto& file : {listener / ".alsoftrc",
                             listener / ".config" / "alsoft.conf",
                             listener / "xdg" / "alsoft.conf"}) {
        std::ofstream(file) << "[general]\ncf_level=6\nvolume-adjust=-6\n";
    }
    const test_support::ScopedVariable home("HOME", listener.string());
    const test_support::ScopedVariable config_home(
        "XDG_CONFIG_HOME", (listener / ".config").string());
    const test_support::ScopedVariable config_dirs(
        "XDG_CONFIG_DIRS", (listener / "xdg").string());
    const auto block = tone_block(441.0);
    in_fresh_process([&] {
        unsetenv("ALSOFT_DRIVERS");  // it would win over the file's drivers
        setenv("ALSOFT_CONF", conf_path.c_str(), 1);
        AudioOpenResult result = AudioOpenResult::no_device;
        auto output = open_openal_output(result);
        ASSERT_EQ(result, AudioOpenResult::ok);
        output->hand_over(block.data());
        output->start();
        EXPECT_TRUE(wait_for([&] { return output->reclaim_played() == 1; }));
        output->close();
    });

    const WavData wav = read_wav(wav_path);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate_hz, platform::sample_rate_hz);
    EXPECT_EQ(wav.bits, 16);
    bool found = false;
    for (std::size_t at = 0; !found && at + block.size() <= wav.samples.size();
         at += 2) {
        found = matches_at(wav.samples, at, block);
    }
    EXPECT_TRUE(found) << "the tone is not in " << wav_path << " ("
                       << wav.samples.size() << " samples)";
    std::filesystem::remove_all(folder);
    unsetenv("OPENAL_OUTPUT_TESTS_FOLDER");
}

}  // namespace
