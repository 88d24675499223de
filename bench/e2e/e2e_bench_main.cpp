// The e2e_benchmarks command: runs the measurements named on the command
// line (all of them when none is named) and sums up their verdicts in the
// exit status.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "e2e_bench.h"

namespace {

using e2e_bench::Verdict;

struct Measurement {
    const char* name;
    int default_count;
    const char* count_means;
    std::function<Verdict(int)> run;
};

const Measurement measurements[] = {
    {"song", 100, "notes", e2e_bench::measure_song_timing},
    {"latency", 50, "keys", e2e_bench::measure_key_echo_latency},
    {"idle_cpu", 5, "seconds", e2e_bench::measure_idle_cpu},
};

struct Request {
    const Measurement* measurement;
    int count;
};

void print_usage() {
    std::fprintf(stderr, "usage: e2e_benchmarks [name[=count]...]\n");
    for (const Measurement& m : measurements) {
        std::fprintf(stderr, "  %-9s count: %s (default %d)\n", m.name,
                     m.count_means, m.default_count);
    }
}

// Empty when an argument names no measurement or gives no positive count.
std::vector<Request> parse(int argc, char** argv) {
    std::vector<Request> requests;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Measurement* found = nullptr;
        for (const Measurement& m : measurements) {
            found = name == m.name ? &m : found;
        }
        if (found == nullptr) {
            return {};
        }
        int count = found->default_count;
        if (equals != std::string::npos) {
            count = std::atoi(arg.c_str() + equals + 1);
            if (count <= 0) {
                return {};
            }
        }
        requests.push_back({found, count});
    }
    if (argc == 1) {
        for (const Measurement& m : measurements) {
            requests.push_back({&m, m.default_count});
        }
    }
    return requests;
}

}  // namespace

int main(int argc, char** argv) {
    // The latency's reference window serves its connection on a thread of
    // its own.
    XInitThreads();
    const std::vector<Request> requests = parse(argc, argv);
    if (requests.empty()) {
        print_usage();
        return 2;
    }
    bool missed = false;
    bool failed = false;
    for (const Request& r : requests) {
        std::printf("== %s (%d %s)\n", r.measurement->name, r.count,
                    r.measurement->count_means);
        std::fflush(stdout);
        const Verdict verdict = r.measurement->run(r.count);
        missed = missed || verdict == Verdict::missed;
        failed = failed || verdict == Verdict::not_run;
        std::printf("\n");
    }
    return failed ? 2 : missed ? 1 : 0;
}
