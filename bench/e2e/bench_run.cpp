// Starting the program for a measurement, the way the end-to-end tests do.
#include <cstdio>

#include "e2e_bench.h"

namespace e2e_bench {

bool BenchRun::start(e2e::AudioSetup audio, std::string& why) {
    xvfb_ = e2e::XvfbSession::start(why);
    if (!xvfb_) {
        return false;
    }
    dir_ = std::make_unique<e2e::TempDir>();
    if (dir_->path().empty()) {
        why = "cannot make a temporary folder";
        return false;
    }
    e2e::AppOptions options;
    // Run from its folder, the program takes a song typed by its short name
    // there, however long TMPDIR is.
    options.binary = e2e::program_in(folder(), SONG_EDITOR_BINARY, why);
    if (options.binary.empty()) {
        return false;
    }
    options.work_dir = folder();
    options.display = xvfb_->display_name();
    options.audio = audio;
    options.wave_path = wave_path();
    app_ = e2e::AppSession::start(options, why);
    if (!app_) {
        return false;
    }
    if (!app_->wait_for_row_exactly(1, "song file editior")) {
        why = "the main menu never showed:\n" + app_->last_screen().dump();
        return false;
    }
    return true;
}

Verdict not_run(const std::string& what, const std::string& why) {
    std::printf("NOT RUN: %s: %s\n", what.c_str(), why.c_str());
    return Verdict::not_run;
}

}  // namespace e2e_bench
