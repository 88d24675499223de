// How the real program ends when what is around it goes away: an audio
// device that stops taking sound in the middle of a song, and the signals
// with which a desktop session ends it (a logout, kill, Ctrl+C in the
// terminal that started it). Each must still reach the orderly end and exit
// with code 0, the song file intact.
//
// The stalled device is OpenAL Soft's wave writer writing into a FIFO whose
// reader the test stops with SIGSTOP: once the FIFO is full the writer's
// write blocks, and with it the device's mixer thread, which closing the
// device joins.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/own_folder.h"
#include "e2e/support/e2e_fixture.h"
#include "e2e/support/playback_process.h"
#include "e2e/support/playback_song.h"
#include "e2e/support/program_screen.h"
#include "e2e/support/wav_file.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// The end after a close comes in about half a second even with the device
// stalled; the bound only tells that from a hang, under sanitizers and load.
constexpr milliseconds stalled_end_bound = 5s;
constexpr milliseconds sound_bound = 20s;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has_sound(const fs::path& wav_path) {
    std::string error;
    const std::optional<WavFile> wav = read_wav_file(wav_path, error);
    return wav && std::any_of(wav->samples.begin(), wav->samples.end(),
                              [](std::int16_t s) { return s != 0; });
}

// A child process that copies the FIFO into a file, as a sound server takes
// what the device writes; stopping it stalls the device. Killed and reaped
// by RAII, after being let go on if it was stopped.
class FifoReader {
public:
    FifoReader(const fs::path& fifo, const fs::path& copy) {
        const std::string fifo_name = fifo.string();
        const std::string copy_name = copy.string();
        pid_ = fork();
        if (pid_ == 0) copy_until_end(fifo_name.c_str(), copy_name.c_str());
    }
    ~FifoReader() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool started() const { return pid_ > 0; }
    bool stop() { return kill(pid_, SIGSTOP) == 0; }

private:
    // Between fork and _exit only async-signal-safe calls.
    [[noreturn]] static void copy_until_end(const char* fifo, const char* copy) {
        const int in = open(fifo, O_RDONLY);
        const int out = open(copy, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(in, buffer, sizeof buffer);
            if (got <= 0) _exit(0);
            for (ssize_t put = 0; put < got;) {
                const ssize_t n = write(out, buffer + put, static_cast<std::size_t>(got - put));
                if (n <= 0) _exit(1);
                put += n;
            }
        }
    }

    pid_t pid_ = -1;
};

// The test's own read end of the FIFO, never read from: it shows how much
// the FIFO holds.
struct FifoWatch {
    int fd;
    ~FifoWatch() {
        if (fd >= 0) close(fd);
    }
};

class SessionEndE2e : public E2eTest {
protected:
    fs::path song_path(const std::string& name) const { return temp_dir() / name; }

    // The menu key ("1" edit, "2" play), then the song's name in the
    // program's folder and Enter.
    static bool enter_song(AppSession& app, const std::string& key, const fs::path& song) {
        return app.wait_for_row_exactly(1, menu_title) && app.type(key) &&
               app.wait_for_row(prompt_row, name_prompt) &&
               app.type_echoed(song.filename().string(), {prompt_row, echo_column}) &&
               app.press_key("Return");
    }

    // A song of many notes, long enough to be playing whenever a test acts.
    fs::path write_long_song(const std::string& name) const {
        std::vector<SongRecord> song;
        for (int i = 0; i < 40; ++i) {
            song.push_back(i % 2 == 0 ? SongRecord{1, 3} : SongRecord{3, 4});
        }
        const fs::path path = song_path(name);
        EXPECT_TRUE(write_song_file(path, song));
        return path;
    }
};

// --- an audio device that stops taking sound -----------------------------

TEST_F(SessionEndE2e, ClosingTheWindowEndsWithZeroSoonAlthoughTheAudioDeviceHasStalled) {
    const fs::path fifo = temp_dir() / "device.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const fs::path heard = temp_dir() / "heard.wav";
    const fs::path song = write_long_song("long.bin");
    const std::string song_bytes = read_bytes(song);

    // The device's open waits for a reader of the FIFO, so the reader
    // comes first. The test's own end of the FIFO only looks at how full
    // it is, and never reads.
    FifoReader reader(fifo, heard);
    ASSERT_TRUE(reader.started());
    const FifoWatch watch{open(fifo.c_str(), O_RDONLY | O_NONBLOCK)};
    ASSERT_GE(watch.fd, 0) << std::strerror(errno);
    const int capacity = fcntl(watch.fd, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);

    AppOptions options = app_options();
    options.audio = AudioSetup::wave_file;
    options.wave_path = fifo;
    auto app = start_app(in_own_folder(options));
    ASSERT_TRUE(app);
    ASSERT_TRUE(enter_song(*app, "2", song)) << app->last_screen().dump();
    ASSERT_TRUE(wait_until([&] { return has_sound(heard); }, sound_bound))
        << "the song is never heard";

    // Stalled: the reader stopped, the FIFO fills up and the writer's next
    // write blocks.
    ASSERT_TRUE(reader.stop());
    int queued = 0;
    ASSERT_TRUE(wait_until(
        [&] { return ioctl(watch.fd, FIONREAD, &queued) == 0 && queued >= capacity; },
        sound_bound))
        << "the FIFO holds " << queued << " of " << capacity << " bytes";

    const auto closed_at = std::chrono::steady_clock::now();
    app->close_window();
    const auto ended_at = wait_for_end_unreaped(app->process().pid(), stalled_end_bound);
    ASSERT_TRUE(ended_at) << "the program still runs "
                          << stalled_end_bound.count() << " ms after the close";
    const auto close_to_end =
        std::chrono::duration_cast<std::chrono::microseconds>(*ended_at - closed_at);
    std::printf("[ figure   ] window close to process end, device stalled: %.1f ms\n",
                static_cast<double>(close_to_end.count()) / 1000.0);
    RecordProperty("close_to_exit_us", static_cast<int>(close_to_end.count()));
    EXPECT_EQ(app->wait_for_exit(), exit_code(0));
    EXPECT_EQ(read_bytes(song), song_bytes);
}

// --- the signals that end a desktop session --------------------------------

TEST_F(SessionEndE2e, EachSessionSignalIsAnOrderlyEndWithASongOpenInTheEditor) {
    const int signals[] = {SIGTERM, SIGHUP, SIGINT};
    for (const int signal_number : signals) {
        const std::string what = std::string("SIG") + sigabbrev_np(signal_number);
        const fs::path song = write_long_song(what + ".bin");
        const std::string song_bytes = read_bytes(song);
        auto app = start_app(in_own_folder(app_options()));
        ASSERT_TRUE(app) << what;
        ASSERT_TRUE(enter_song(*app, "1", song) &&
                    app->wait_for_row_exactly(1, "note seg: 1"))
            << what << "\n" << app->last_screen().dump();
        ASSERT_TRUE(process_has_file_open(app->process().pid(), song)) << what;

        ASSERT_EQ(kill(app->process().pid(), signal_number), 0) << what;
        EXPECT_EQ(app->wait_for_exit(), exit_code(0)) << what;
        EXPECT_EQ(read_bytes(song), song_bytes) << what;
    }
}

}  // namespace
