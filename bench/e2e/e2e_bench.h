// Measurements of the real program under a private X server: the timing of
// a long song as the audio device played it, the delay from a key press to
// its echo in the window, and the processor time the program takes while it
// waits at the main menu.
//
// Each measurement starts its own Xvfb and program, prints its figures and
// says whether the figures met their target.
#pragma once

#include <memory>
#include <string>

#include "e2e/support/app_session.h"
#include "e2e/support/temp_dir.h"
#include "e2e/support/xvfb_session.h"

namespace e2e_bench {

enum class Verdict { met, missed, not_run };

// The program started in a fresh X server and temporary folder, at its main
// menu, run from that folder (a song in it is typed by its file name); with
// wave_file audio the recording is wave_path().
class BenchRun {
public:
    // False, with the reason in why, when the fixture cannot be made or the
    // program does not show its main menu.
    bool start(e2e::AudioSetup audio, std::string& why);

    e2e::AppSession& app() { return *app_; }
    const std::filesystem::path& folder() const { return dir_->path(); }
    std::filesystem::path wave_path() const { return folder() / "out.wav"; }
    // The X server's display, for windows of the measurement's own.
    const std::string& display_name() const { return xvfb_->display_name(); }

private:
    std::unique_ptr<e2e::XvfbSession> xvfb_;
    std::unique_ptr<e2e::TempDir> dir_;
    std::unique_ptr<e2e::AppSession> app_;
};

// Plays a song of the given number of notes from the main menu and measures
// the recording: gaps beyond the notes' own silences, the drift of the note
// starts, the total length.
Verdict measure_song_timing(int notes);

// Types the keys one by one at the file-name prompt and, in turn, into a
// bare reference window in the same X server, and measures, for each, the
// time from its XTEST press to the first capture of the window that shows
// its echo; the targets are on the program's delays above the reference's.
Verdict measure_key_echo_latency(int keys);

// Reads the processor time of each of the program's threads over the given
// number of seconds while it waits at the main menu.
Verdict measure_idle_cpu(int seconds);

// "what: why" on stdout, in the form every measurement reports a failure to
// run.
Verdict not_run(const std::string& what, const std::string& why);

}  // namespace e2e_bench
