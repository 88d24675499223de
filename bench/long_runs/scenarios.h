// The scenarios of the long runs: each drives the real logic through one
// kind of pass, over and over, and reads the resident memory after the first
// pass and after the last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace long_runs {

struct ScenarioResult {
    std::uint64_t passes = 0;  // passes that ended
    std::int64_t first_kib = -1;
    std::int64_t last_kib = -1;
    double seconds = 0;
    // Empty when the scenario ran as meant; otherwise why its figures do not
    // count.
    std::string failure;
};

struct Scenario {
    const char* name;
    const char* what;
    std::uint64_t default_passes;
    // Runs the scenario with the song files it needs in `folder`.
    ScenarioResult (*run)(std::uint64_t passes,
                          const std::filesystem::path& folder);
};

// Every scenario, in the order a run without arguments takes them.
std::span<const Scenario> scenarios();

}  // namespace long_runs
