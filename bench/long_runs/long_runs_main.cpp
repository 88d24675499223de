// long_runs: the resident memory of the real logic over long use.
//
//   long_runs [scenario[=passes]...]
//
// Runs each named scenario (all of them without arguments) and prints one
// line per scenario: its name, the passes it ran, the resident memory after
// its first pass and after its last, the growth between the two and the
// seconds it took. The logic makes its variables once and releases every
// temporary text at the end of its step, so the growth stays within the
// noise of the allocator; a growth above growth_bound_kib is a leak.
//
// Exit status: 0 when every scenario stayed flat, 1 when one grew beyond the
// bound, 2 when one could not run as meant (its figures are then no proof).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "scenarios.h"

namespace {

using long_runs::Scenario;
using long_runs::ScenarioResult;

// The allocator's noise over a scenario stays far below this: a page here
// and there, a heap trimmed a little later.
constexpr std::int64_t growth_bound_kib = 1024;

constexpr int exit_flat = 0;
constexpr int exit_grew = 1;
constexpr int exit_not_run = 2;

struct Request {
    const Scenario* scenario = nullptr;
    std::uint64_t passes = 0;
};

void print_usage() {
    std::fprintf(stderr, "usage: long_runs [scenario[=passes]...]\n");
    for (const Scenario& scenario : long_runs::scenarios()) {
        std::fprintf(stderr, "  %-12s %s (%llu passes)\n", scenario.name,
                     scenario.what,
                     static_cast<unsigned long long>(scenario.default_passes));
    }
}

const Scenario* find_scenario(std::string_view name) {
    for (const Scenario& scenario : long_runs::scenarios()) {
        if (name == scenario.name) return &scenario;
    }
    return nullptr;
}

// "name" or "name=passes"; false for an unknown name or a bad count.
bool parse_request(std::string_view argument, Request& request) {
    const std::size_t equals = argument.find('=');
    request.scenario = find_scenario(argument.substr(0, equals));
    if (request.scenario == nullptr) return false;
    request.passes = request.scenario->default_passes;
    if (equals == std::string_view::npos) return true;
    const std::string_view count = argument.substr(equals + 1);
    const auto [end, error] = std::from_chars(
        count.data(), count.data() + count.size(), request.passes);
    return error == std::errc{} && end == count.data() + count.size() &&
           request.passes > 0;
}

bool parse_requests(int argc, char** argv, std::vector<Request>& requests) {
    if (argc <= 1) {
        for (const Scenario& scenario : long_runs::scenarios()) {
            requests.push_back({&scenario, scenario.default_passes});
        }
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        Request request;
        if (!parse_request(argv[i], request)) {
            std::fprintf(stderr, "long_runs: no scenario \"%s\"\n", argv[i]);
            return false;
        }
        requests.push_back(request);
    }
    return true;
}

// A folder of its own for the song files, removed again at the end.
bool make_folder(std::filesystem::path& folder) {
    char pattern[] = "/tmp/song_editor_long_runs_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    folder = pattern;
    return true;
}

// One line per scenario; the growth is the last figure less the first.
int report(const Scenario& scenario, const ScenarioResult& result) {
    const std::int64_t growth_kib = result.last_kib - result.first_kib;
    std::printf("%-12s %10llu %14lld %13lld %11lld %9.2f", scenario.name,
                static_cast<unsigned long long>(result.passes),
                static_cast<long long>(result.first_kib),
                static_cast<long long>(result.last_kib),
                static_cast<long long>(growth_kib), result.seconds);
    int status = exit_flat;
    if (!result.failure.empty() || result.first_kib < 0 ||
        result.last_kib < 0) {
        std::printf("  NOT RUN: %s", result.failure.empty()
                                         ? "no resident memory figure"
                                         : result.failure.c_str());
        status = exit_not_run;
    } else if (growth_kib > growth_bound_kib) {
        std::printf("  GREW beyond %lld KiB",
                    static_cast<long long>(growth_bound_kib));
        status = exit_grew;
    }
    std::printf("\n");
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Request> requests;
    if (!parse_requests(argc, argv, requests)) {
        print_usage();
        return exit_not_run;
    }
    std::filesystem::path folder;
    if (!make_folder(folder)) {
        std::fprintf(stderr, "long_runs: no folder for the song files\n");
        return exit_not_run;
    }
    std::printf("%-12s %10s %14s %13s %11s %9s\n", "scenario", "passes",
                "rss_first_kib", "rss_last_kib", "growth_kib", "seconds");
    std::fflush(stdout);
    int status = exit_flat;
    for (const Request& request : requests) {
        const ScenarioResult result =
            request.scenario->run(request.passes, folder);
        status = std::max(status, report(*request.scenario, result));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
