// The processor time the program takes while it waits at the main menu.
//
// Read per thread from /proc/<pid>/task/<tid>: utime + stime from stat (in
// clock ticks) and, where the kernel keeps it, the run time in nanoseconds
// from schedstat. The program names its logic thread "logic" and its
// housekeeping thread "housekeeping", and those names tell them apart. The
// window thread keeps the program's own name, but so do some of the threads
// OpenAL Soft and Mesa start, so it goes by tid = pid.
// Every other task (OpenAL Soft's mixer, Mesa's workers) is listed as other.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "e2e_bench.h"

namespace e2e_bench {

namespace {

using namespace std::chrono_literals;

constexpr double target_percent = 3.0;
// The window's first frames, GL set-up and the audio device's start are
// over well before this.
constexpr auto settle_time = 1s;

struct TaskTimes {
    std::string comm;
    long long ticks = 0;
    long long run_ns = -1;  // -1: no schedstat
};

using Tasks = std::map<pid_t, TaskTimes>;

std::string first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// utime + stime: fields 14 and 15, counted after the ")" that ends the
// command name, which may itself hold blanks.
long long stat_ticks(const std::string& stat) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoll(field);
        } else if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

Tasks read_tasks(pid_t pid) {
    Tasks tasks;
    std::error_code error;
    const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const pid_t tid = std::stoi(entry.path().filename().string());
        TaskTimes times;
        times.comm = first_line(entry.path() / "comm");
        times.ticks = stat_ticks(first_line(entry.path() / "stat"));
        const std::string schedstat = first_line(entry.path() / "schedstat");
        if (!schedstat.empty()) {
            times.run_ns = std::stoll(schedstat);
        }
        tasks[tid] = times;
    }
    return tasks;
}

struct Used {
    pid_t tid = 0;
    std::string comm;
    double tick_ms = 0.0;
    double run_ms = -1.0;  // -1: no schedstat
    double best_ms() const { return run_ms >= 0.0 ? run_ms : tick_ms; }
};

std::vector<Used> used_between(const Tasks& before, const Tasks& after) {
    const double ms_per_tick =
        1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<Used> used;
    for (const auto& [tid, end] : after) {
        const auto start = before.find(tid);
        if (start == before.end()) {
            continue;  // a task made during the measurement
        }
        Used u;
        u.tid = tid;
        u.comm = end.comm;
        u.tick_ms =
            static_cast<double>(end.ticks - start->second.ticks) * ms_per_tick;
        if (end.run_ns >= 0 && start->second.run_ns >= 0) {
            u.run_ms =
                static_cast<double>(end.run_ns - start->second.run_ns) / 1e6;
        }
        used.push_back(u);
    }
    return used;
}

}  // namespace

Verdict measure_idle_cpu(int seconds) {
    BenchRun run;
    std::string why;
    if (!run.start(e2e::AudioSetup::null_driver, why)) {
        return not_run("idle_cpu", why);
    }
    const pid_t pid = run.app().process().pid();
    std::this_thread::sleep_for(settle_time);
    const Tasks before = read_tasks(pid);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Tasks after = read_tasks(pid);
    const std::chrono::duration<double, std::milli> span =
        std::chrono::steady_clock::now() - started;
    const bool still_at_menu =
        run.app().screen().row_trimmed(1) == "song file editior";
    run.app().close_window();
    run.app().wait_for_exit();
    if (!still_at_menu) {
        return not_run("idle_cpu", "the main menu went away");
    }

    const std::vector<Used> used = used_between(before, after);
    // A role whose name no task carries, or more than one does, would put
    // another thread's time under it.
    const auto find_named = [&](const char* name, const Used*& found) {
        found = nullptr;
        for (const Used& u : used) {
            if (u.tid != pid && u.comm == name) {
                if (found != nullptr) {
                    return false;
                }
                found = &u;
            }
        }
        return found != nullptr;
    };
    const Used* logic = nullptr;
    const Used* housekeeping = nullptr;
    if (!find_named("logic", logic)) {
        return not_run("idle_cpu", "not exactly one thread named logic");
    }
    if (!find_named("housekeeping", housekeeping)) {
        return not_run("idle_cpu", "not exactly one thread named housekeeping");
    }
    if (std::none_of(used.begin(), used.end(),
                     [&](const Used& u) { return u.tid == pid; })) {
        return not_run("idle_cpu", "no first thread to measure");
    }
    const auto role = [&](pid_t tid) {
        return tid == pid                 ? "window"
               : tid == logic->tid        ? "logic"
               : tid == housekeeping->tid ? "housekeeping"
                                          : "other";
    };
    const auto percent = [&](double ms) { return 100.0 * ms / span.count(); };

    std::printf(
        "over %.2f s at the main menu (utime+stime in ticks of "
        "%ld ms; run time from schedstat)\n",
        span.count() / 1000.0, 1000 / sysconf(_SC_CLK_TCK));
    std::printf("%8s  %-16s %-13s %10s %10s %8s\n", "tid", "comm", "role",
                "ticks_ms", "run_ms", "%core");
    double window_and_housekeeping_ms = 0.0;
    double others_ms = 0.0;
    for (const Used& u : used) {
        std::printf("%8d  %-16s %-13s %10.0f %10.1f %7.2f%%\n", u.tid,
                    u.comm.c_str(), role(u.tid), u.tick_ms, u.run_ms,
                    percent(u.best_ms()));
        if (u.tid == pid || u.tid == housekeeping->tid) {
            window_and_housekeeping_ms += u.best_ms();
        } else if (u.tid != logic->tid) {
            others_ms += u.best_ms();
        }
    }
    const double together = percent(window_and_housekeeping_ms);
    std::printf(
        "window + housekeeping          %.2f%% of one core   target "
        "< %.0f%%\n",
        together, target_percent);
    std::printf("logic (busy-polls by design)   %.1f%% of one core\n",
                percent(logic->best_ms()));
    std::printf("all other threads              %.2f%% of one core\n",
                percent(others_ms));
    return together < target_percent ? Verdict::met : Verdict::missed;
}

}  // namespace e2e_bench
