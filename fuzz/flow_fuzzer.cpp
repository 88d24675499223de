// The flow fuzzer: the real program logic, run to its orderly end on every
// input, over the real platform services.
//
// Each input names a song file and a script (fuzz_input.h). The harness
// resets the platform (test_support's Sandbox), writes the song file into its
// own folder, runs the logic on its thread (test_support's LogicRun) until it
// parks for good, and then checks
// what the run did: the song file against the rules of its writes, the
// temporary texts and the screen. Everything a run can see is reset first,
// so an input that fails fails again on its own.
//
// The logic runs with the harness's folder as the current folder, so that a
// relative name typed by the script makes its file there and nowhere else.
// The fuzzer writes its crash files from inside a run, so unless it is told
// otherwise it is told to write them where it was started.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "flow_harness.h"
#include "flow_properties.h"
#include "fuzz_input.h"
#include "platform/binary_file/binary_file.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/music/music.h"
#include "platform/screen/screen.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "song_editor/song_editor.h"
#include "support/logic_run.h"
#include "support/sandbox.h"

namespace flow_fuzz {
namespace {

struct Setup {
    std::string home;
    std::string folder;
    std::string song_path;
    std::string folder_path;
    std::string edit_song;
    std::string play_song;
    FlowHarness harness;
    bool verbose = std::getenv("FLOW_FUZZER_VERBOSE") != nullptr;

    Setup(std::string home_folder, std::string song_folder)
        : home(std::move(home_folder)),
          folder(std::move(song_folder)),
          song_path(folder + "/song"),
          folder_path(folder + "/"),
          edit_song("1" + song_path + "\r"),
          play_song("2" + song_path + "\r"),
          harness(home) {}

    ScriptNames names() const {
        return {song_path, folder_path, edit_song, play_song};
    }
};

Setup* setup = nullptr;

std::string current_folder() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        std::perror("flow_fuzzer: getcwd");
        std::abort();
    }
    return buffer;
}

void remove_song_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(setup->folder, ignored);
}

// Crash files are written while a run has the harness's folder as the
// current folder, where a relative prefix would put them; so unless a place
// is given, they go to the folder the fuzzer was started in, named in full.
void write_artifacts_home(int* argc, char*** argv, const std::string& home) {
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strncmp(arg, "-artifact_prefix=", 17) == 0 ||
            std::strncmp(arg, "-exact_artifact_path=", 21) == 0) {
            return;
        }
    }
    static std::string prefix = "-artifact_prefix=" + home + "/";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, prefix.data());
    args.push_back(nullptr);
    *argv = args.data();
    *argc += 1;
}

void enter_folder(const std::string& folder) {
    if (chdir(folder.c_str()) != 0) {
        std::perror("flow_fuzzer: chdir");
        std::abort();
    }
}

// Empties the folder of what earlier runs made, then writes the song file.
void prepare_folder(const FuzzInput& input) {
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(setup->folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    if (!input.file_exists) return;
    const int descriptor = ::open(setup->song_path.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                  0644);
    const std::size_t size = input.file.size();
    if (descriptor < 0 ||
        (size > 0 && ::write(descriptor, input.file.data(), size) !=
                         static_cast<ssize_t>(size))) {
        std::perror("flow_fuzzer: writing the song file");
        std::abort();
    }
    ::close(descriptor);
}

// The song file's bytes, or false when there is no such file.
bool read_song_file(std::vector<std::uint8_t>& bytes) {
    const int descriptor = ::open(setup->song_path.c_str(), O_RDONLY);
    if (descriptor < 0) return false;
    bytes.clear();
    std::uint8_t buffer[4096];
    ssize_t got;
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(descriptor);
    return true;
}

void run_logic(test_support::Sandbox& sandbox) {
    FlowHarness& harness = setup->harness;
    enter_folder(setup->folder);
    // No housekeeping thread: the harness's clock plays its part during the
    // run, and stop() below its part once the logic has stopped.
    test_support::LogicRun run;
    run.join();
    enter_folder(setup->home);
    if (sandbox.exit.exited()) {
        harness.fail("the process ended with code " +
                     std::to_string(sandbox.exit.code()) + " (" +
                     harness.last_told() + ")");
    }
    if (run.broke()) harness.fail("the logic threw: " + run.what_broke());
    run.stop();
}

// FLOW_FUZZER_VERBOSE=1 shows each run's last screen and events, to see
// what an input from the corpus or a crash does.
void show_run() {
    std::fprintf(stderr, "--- screen\n");
    for (int row = 1; row <= platform::screen_rows; ++row) {
        std::string text = platform::screen_row_text(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::fprintf(stderr, "%2d|%s\n", row, text.c_str());
    }
    std::fprintf(stderr, "--- events\n%s",
                 setup->harness.trace().c_str());
}

void check_after_run(const FuzzInput& input) {
    FlowHarness& harness = setup->harness;
    const std::size_t temporaries = platform::temp_text_count();
    if (temporaries > most_live_temporaries) {
        harness.fail(std::to_string(temporaries) +
                     " temporary texts left when the logic ended");
    }
    if (platform::screen_row_text(25) != std::string(80, ' ')) {
        harness.fail("row 25 shows \"" + platform::screen_row_text(25) + "\"");
    }
    std::vector<std::uint8_t> after;
    if (!read_song_file(after)) {
        if (input.file_exists) harness.fail("the song file is gone");
        return;
    }
    const std::string fault = song_file_fault(input.file, after);
    if (!fault.empty()) harness.fail("song file: " + fault);
}

}  // namespace
}  // namespace flow_fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    using namespace flow_fuzz;
    const std::string home = current_folder();
    write_artifacts_home(argc, argv, home);
    char pattern[] = "/tmp/flow_fuzzer_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("flow_fuzzer: mkdtemp");
        std::abort();
    }
    setup = new Setup(home, pattern);
    std::atexit(remove_song_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
    using namespace flow_fuzz;
    const FuzzInput input = split_input({data, size});
    // Its end resets the platform again: a run that keeps memory (the sound
    // queue's blocks, a prompt's temporaries) makes libFuzzer run the input
    // again for a leak check, and after a thousand such runs it stops
    // checking for leaks at all.
    test_support::Sandbox sandbox(&setup->harness);
    sandbox.dialogs.answer_with([](const test_support::ShownDialog& shown) {
        return setup->harness.answer(shown);
    });
    prepare_folder(input);
    setup->harness.begin(input.script, setup->names());
    run_logic(sandbox);
    if (setup->verbose) show_run();
    check_after_run(input);
    return 0;
}
