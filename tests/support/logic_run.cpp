/*
 * LogicRun starts housekeeping if asked, then runs program_thread_entry on its own thread. Any
 * exception other than ThreadUnwound is recorded as the run's break. join waits for the logic's
 * thread, then for housekeeping. stop requests a stop, joins, and releases what housekeeping
 * would.
 */
#include "support/logic_run.h"

#include <exception>

#include "platform/binary_file/binary_file.h"
#include "platform/housekeeping/housekeeping.h"
#include "platform/step_control/step_control.h"
#include "song_editor/song_editor.h"
#include "support/doubles.h"

namespace test_support {

LogicRun::LogicRun(RunOptions options) : options_(options) {
    if (options_.housekeeping) {
        platform::start_housekeeping({.render = false, .audio = options_.audio});
    }
    // Housekeeping is started first, so it already runs when the logic does.
    logic_ = std::thread([this] { run(); });
}

LogicRun::~LogicRun() { join(); }

void LogicRun::run() {
    std::string what;
    try {
        program_thread_entry();
    } catch (const ThreadUnwound&) {
        // ThreadUnwound is the normal end from the exit and parking doubles, not a break.
        return;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
        what = "something that is no std::exception";
    }
    {
        std::lock_guard lock(mutex_);
        what_broke_ = what;
    }
    // Set after the text is stored, so a reader that sees broke_ finds what_broke_ filled in.
    broke_.store(true);
}

void LogicRun::join() {
    // The joinable check lets join be called more than once, for example by the destructor after
    // stop.
    if (logic_.joinable()) logic_.join();
    if (options_.housekeeping) platform::join_housekeeping();
}

void LogicRun::stop() {
    // stopped_ makes a second stop do nothing.
    if (stopped_) return;
    stopped_ = true;
    platform::request_stop();
    join();
    // As the housekeeping does once the logic has stopped for good: an error
    // left pending must not keep the files open.
    platform::clear_pending_error();
    platform::close_file(0, 0);
    if (options_.audio != nullptr) options_.audio->close();
}

std::string LogicRun::what_broke() const {
    std::lock_guard lock(mutex_);
    return what_broke_;
}

}  // namespace test_support
