/*
 * Brackets a test's platform scope: construction resets every service and installs this sandbox's
 * edge doubles and clock; destruction resets again, clears the clock and reinstalls one
 * process-wide set of idle doubles.
 */
#include "support/sandbox.h"

#include "platform/edges/edges.h"
#include "platform/reset/platform_reset.h"

namespace test_support {
namespace {

// In place between sandboxes: they outlive every test.
struct IdleEdges {
    // Dialogs reached between sandboxes get the answer false.
    IdleEdges() { dialogs.answer_every(false); }
    AnsweringDialogs dialogs;
    UnwindingExit exit;
    UnwindingParking parking;
};

IdleEdges& idle_edges() {
    static IdleEdges edges;
    return edges;
}

}  // namespace

Sandbox::Sandbox(platform::Clock* clock) {
    platform::reset_platform_state();
    platform::install_edges(&dialogs, &exit, &parking);
    platform::install_clock(clock);
}

Sandbox::~Sandbox() {
    platform::reset_platform_state();
    platform::install_clock(nullptr);
    IdleEdges& idle = idle_edges();
    platform::install_edges(&idle.dialogs, &idle.exit, &idle.parking);
}

}  // namespace test_support
