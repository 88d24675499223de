// The edges in place: until start-up installs the real ones, dialogs answer
// on stderr, which is only ever seen by a program started without a desktop.
#include "platform/edges/edges.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

class StderrDialogs final : public Dialogs {
public:
    bool ask_yes_no(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
        return false;
    }
    void tell(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    }
};

class ImmediateExit final : public ProcessExit {
public:
    [[noreturn]] void exit_process(int code) override {
        // Only the program's own stream: flushing every stream would wait on
        // one a library writes from a thread that may be stuck in that very
        // write (OpenAL Soft's wave writer on a stalled device).
        std::fflush(stdout);
        // Other threads (the window's, the audio library's) are still running;
        // running static destructors under them would be unsafe.
        _exit(code);
    }
};

class SleepForGood final : public LogicParking {
public:
    [[noreturn]] void park_forever() override {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
};

StderrDialogs stderr_dialogs;
ImmediateExit immediate_exit;
SleepForGood sleep_for_good;

std::atomic<Dialogs*> installed_dialogs{&stderr_dialogs};
std::atomic<ProcessExit*> installed_exit{&immediate_exit};
std::atomic<LogicParking*> installed_parking{&sleep_for_good};

}  // namespace

void install_edges(Dialogs* dialogs, ProcessExit* process_exit,
                   LogicParking* parking) {
    if (dialogs != nullptr) installed_dialogs.store(dialogs);
    if (process_exit != nullptr) installed_exit.store(process_exit);
    if (parking != nullptr) installed_parking.store(parking);
}

Dialogs& dialogs() { return *installed_dialogs.load(); }
void end_process(int code) {
    installed_exit.load()->exit_process(code);
    std::abort();  // an edge that returns has broken its contract
}

void park_logic_thread() {
    installed_parking.load()->park_forever();
    std::abort();
}

}  // namespace platform
