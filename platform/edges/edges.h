// The edges where the program leaves the process or waits on a person.
//
// Each edge is a small interface: the desktop build installs the real one
// (X11 dialogs, _exit, a thread parked for good) and the tests install doubles
// that answer dialogs from the test and unwind threads instead of ending the
// process. Nothing else in the platform knows which one is in place.
#pragma once

#include <string>

namespace platform {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal Yes/No box, Yes the default; blocks the calling thread until it
    // is answered. Returns true for Yes.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // A modal box with only an OK button; returns when it is closed.
    virtual void tell(const std::string& title, const std::string& text) = 0;
};

class ProcessExit {
public:
    virtual ~ProcessExit() = default;
    // Ends the process with the code; never returns to the caller.
    [[noreturn]] virtual void exit_process(int code) = 0;
};

class LogicParking {
public:
    virtual ~LogicParking() = default;
    // Called on the logic's thread once it has stopped for good: it must never
    // return into the logic.
    [[noreturn]] virtual void park_forever() = 0;
};

// Installs the edges; nullptr leaves an edge as it is. Done once at start-up
// (or by a test while no other thread of the program runs).
void install_edges(Dialogs* dialogs, ProcessExit* process_exit,
                   LogicParking* parking);

Dialogs& dialogs();

// Ends the process through the installed edge.
[[noreturn]] void end_process(int code);

// Parks the logic's thread through the installed edge.
[[noreturn]] void park_logic_thread();

}  // namespace platform
