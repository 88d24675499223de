// The start-up of the song file editor, in its order; the process ends only
// through the housekeeping thread's orderly end or an edge's exit.
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>

#include "platform/desktop/glut_window.h"
#include "platform/desktop/openal_output.h"
#include "platform/desktop/process_setup.h"
#include "platform/desktop/start_up_failure.h"
#include "platform/desktop/x11_dialogs.h"
#include "platform/edges/edges.h"
#include "platform/housekeeping/housekeeping.h"
#include "platform/screen/screen.h"
#include "song_editor/song_editor.h"

namespace {

constexpr int no_audio_device_exit_code = 111;
constexpr int no_audio_context_exit_code = 222;

}  // namespace

int main(int argc, char** argv) {
    // The window, the dialogs and the Pause/Break watch use Xlib from more
    // than one thread.
    XInitThreads();
    // A file size limit must make a write fail, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::desktop::end_on_session_signals();

    using platform::desktop::AudioOpenResult;
    using platform::desktop::run_start_up_step;
    auto audio_result = AudioOpenResult::ok;
    std::unique_ptr<platform::AudioOutput> audio;
    run_start_up_step("opening the audio output", [&] {
        audio = platform::desktop::open_openal_output(audio_result);
    });
    if (!audio) {
        platform::end_process(audio_result == AudioOpenResult::no_context
                                  ? no_audio_context_exit_code
                                  : no_audio_device_exit_code);
    }

    platform::desktop::enter_executable_folder();
    platform::reset_screen();
    // Everything a dialog needs is taken now: an error met later, under a
    // descriptor limit or short of memory, could not take it any more.
    platform::desktop::check_display();
    std::unique_ptr<platform::Dialogs> dialogs;
    run_start_up_step("opening the dialogs", [&] {
        dialogs = platform::desktop::make_x11_dialogs();
        if (!dialogs) {
            platform::desktop::end_start_up(
                "cannot open the dialogs' connection to the X display", errno);
        }
    });
    platform::install_edges(dialogs.get(), nullptr, nullptr);
    run_start_up_step("starting the threads", [&] {
        platform::start_housekeeping({.render = true, .audio = audio.get()});
        std::thread(program_thread_entry).detach();
    });

    run_start_up_step("opening the window", [&] {
        platform::desktop::init_window_library(argc, argv);
        platform::desktop::open_window();
    });
    platform::desktop::run_window_loop();
}
