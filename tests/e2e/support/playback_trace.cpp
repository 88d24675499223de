// strace on the running program, and the reading of its output.
#include "e2e/support/playback_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include "e2e/support/x_display.h"

// Passed to posix_spawnp below, so strace runs with the test's own environment.
extern char** environ;

namespace e2e {
namespace {

// A file that cannot be opened reads as an empty string, since the failed stream's iterator is
// already at its end.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// "1700000000.123456" as microseconds.
std::int64_t parse_stamp(const std::string& stamp) {
    // E.g. "1700000000.12": seconds 1700000000, fraction "12" padded to "120000", giving
    // 1700000000120000; a longer fraction is cut to six digits, and a stamp without a dot gives 0.
    const std::size_t dot = stamp.find('.');
    if (dot == std::string::npos) return 0;
    const std::int64_t seconds = std::atoll(stamp.substr(0, dot).c_str());
    std::string fraction = stamp.substr(dot + 1, 6);
    fraction.resize(6, '0');
    return seconds * 1'000'000 + std::atoll(fraction.c_str());
}

// Splits only at commas outside braces, brackets and parentheses, and skips one space after each:
// "9, [1, 2], 4096" gives "9", "[1, 2]" and "4096". Empty text gives no arguments.
std::vector<std::string> split_args(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[' || c == '(') ++depth;
        if (c == '}' || c == ']' || c == ')') --depth;
        if (c == ',' && depth == 0) {
            args.push_back(current);
            current.clear();
            if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
            continue;
        }
        current += c;
    }
    if (!current.empty()) args.push_back(current);
    return args;
}

// The part of a line from the arguments (or what is left of them) on:
// "9, \"\"..., 4096) = 4096 <0.000012>".
void finish(TracedCall& call, const std::string& args_before,
            const std::string& tail, std::size_t line, std::int64_t stamp_us,
            bool resumed) {
    // strace pads short lines out before the " = ".
    const std::size_t equals = tail.rfind(" = ");
    // Without " = " there is no return on the line, and the call is left as it was, with no result
    // and exit_us still 0.
    if (equals == std::string::npos) return;
    // tail[equals] is the space before "=", so searching back from there skips strace's padding
    // and should land on the ')' that closes the arguments.
    const std::size_t close = tail.find_last_not_of(' ', equals);
    if (close == std::string::npos || tail[close] != ')') return;
    // For a resumed call the entry's text is joined to the rest: "9, " and "\"\"..., 4096) = 4096"
    // give the arguments "9", "\"\"..." and "4096".
    call.args = split_args(args_before + tail.substr(0, close));
    const std::string outcome = tail.substr(equals + 3);
    // An outcome of "?" leaves result empty; otherwise atoll reads the leading number, e.g. -1
    // from "-1 EAGAIN (...)".
    if (!outcome.empty() && outcome[0] != '?') {
        call.result = std::atoll(outcome.c_str());
    }
    std::int64_t duration_us = 0;
    const std::size_t open = outcome.rfind(" <");
    // "<0.000012>" gives 0.000012 * 1e6 + 0.5 = 12.5, truncated to 12 microseconds, so the
    // duration is rounded to the nearest microsecond.
    if (open != std::string::npos && outcome.back() == '>') {
        duration_us = static_cast<std::int64_t>(
            std::atof(outcome.substr(open + 2).c_str()) * 1e6 + 0.5);
    }
    call.exit_line = line;
    // A resumed line is stamped when the return was handled; a whole line
    // when the entry was, and -T adds the time to the return.
    call.exit_us = resumed ? stamp_us : stamp_us + duration_us;
}

}  // namespace

// E.g. "9" gives 9, while "\"\"..." or "AT_FDCWD" give -1 because strtoll consumes nothing; an
// argument that is -1 reads the same as a missing one.
long long TracedCall::int_arg(std::size_t index) const {
    if (index >= args.size() || args[index].empty()) return -1;
    char* end = nullptr;
    const long long value = std::strtoll(args[index].c_str(), &end, 10);
    return end != args[index].c_str() ? value : -1;
}

std::vector<TracedCall> parse_trace(const std::string& text) {
    // strace ends an entry line with this when it must handle another stop before the call
    // returns; the return then comes on a later "<... resumed>" line.
    static const std::string unfinished = " <unfinished ...>";
    std::vector<TracedCall> calls;
    // Per thread, its call that has not returned yet and the arguments
    // printed at its entry.
    std::map<pid_t, std::pair<std::size_t, std::string>> open;
    std::istringstream in(text);
    std::string line;
    for (std::size_t n = 0; std::getline(in, line); ++n) {
        std::istringstream head(line);
        long tid = 0;
        std::string stamp;
        std::string rest;
        // Each line must begin with a thread id and a stamp; lines without both, or without text
        // after them, are skipped.
        if (!(head >> tid >> stamp) || !std::getline(head >> std::ws, rest)) {
            continue;
        }
        const std::int64_t us = parse_stamp(stamp);
        // strace writes resumed lines as "<... name resumed> ..."; the 9 skipped below is the
        // length of " resumed>". A resumed line with no open entry on its thread is ignored.
        if (rest.starts_with("<... ")) {
            const auto found = open.find(static_cast<pid_t>(tid));
            const std::size_t resumed = rest.find(" resumed>");
            if (found == open.end() || resumed == std::string::npos) continue;
            finish(calls[found->second.first], found->second.second,
                   rest.substr(resumed + 9), n, us, true);
            open.erase(found);
            continue;
        }
        const std::size_t paren = rest.find('(');
        // "--- SIG... ---" signal lines and "+++ exited ... +++" lines are not calls, and neither
        // is any line without a '('.
        if (paren == std::string::npos || rest.starts_with("---") ||
            rest.starts_with("+++")) {
            continue;
        }
        TracedCall call;
        call.tid = static_cast<pid_t>(tid);
        call.name = rest.substr(0, paren);
        call.entry_line = n;
        call.entry_us = us;
        const std::string tail = rest.substr(paren + 1);
        // calls.size() is the index this call gets at the push_back below; its arguments so far
        // are kept both on the call and for joining at its resumption.
        if (tail.ends_with(unfinished)) {
            call.args = split_args(
                tail.substr(0, tail.size() - unfinished.size()));
            open[call.tid] = {calls.size(),
                              tail.substr(0, tail.size() - unfinished.size())};
        } else {
            // A whole line is its own return, so entry_line and exit_line are the same.
            finish(call, "", tail, n, us, false);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::unique_ptr<SyscallTrace> SyscallTrace::attach(
    pid_t pid, const std::vector<pid_t>& threads,
    const std::vector<std::string>& calls,
    const std::filesystem::path& output, std::string& error) {
    // E.g. {"read", "write"} gives "trace=read,write": a comma goes before every name but the
    // first.
    std::string filter = "trace=";
    for (const std::string& call : calls) {
        filter += (filter.back() == '=' ? "" : ",") + call;
    }
    // -qq: no lines for attaching, detaching and exits; -T gives each call's
    // time to its return, so that its return's moment is known too.
    // With -f, or more than one thread, each line starts with its thread;
    // -f with -p takes in every thread of the process.
    std::vector<std::string> words = {"strace", "-qq", "-ttt", "-T", "-s",
                                      "0", "-e", filter, "-o", output.string()};
    // With no threads given, -f with the process id follows every thread; otherwise each thread is
    // attached on its own.
    if (threads.empty()) {
        words.insert(words.end(), {"-f", "-p", std::to_string(pid)});
    }
    for (const pid_t tid : threads) {
        words.insert(words.end(), {"-p", std::to_string(tid)});
    }
    std::vector<char*> argv;
    // argv points into the strings of words, which stay unchanged until the spawn has been made.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errors = output.string() + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, and stdout and stderr both go to the ".stderr" file, whose text
    // becomes the error when attaching fails.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t tracer = 0;
    const int spawned = posix_spawnp(&tracer, "strace", &actions, nullptr,
                                     argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot start strace: " +
                std::error_code(spawned, std::generic_category()).message();
        return nullptr;
    }
    // Owned from here on, so that on an early return the destructor still stops a strace that is
    // running.
    std::unique_ptr<SyscallTrace> trace(new SyscallTrace(tracer, output));
    // Every thread names strace as its tracer once it is seized.
    const std::string tracer_line = "TracerPid:\t" + std::to_string(tracer);
    bool tracer_ended = false;
    const bool attached = wait_until(
        [&] {
            int status = 0;
            // strace ending before every thread is seized stops the wait at once instead of
            // running into the bound.
            if (waitpid(tracer, &status, WNOHANG) == tracer) {
                tracer_ended = true;
                return true;
            }
            const std::filesystem::path tasks =
                "/proc/" + std::to_string(pid) + "/task";
            std::vector<std::filesystem::path> traced;
            for (const pid_t tid : threads) {
                traced.push_back(tasks / std::to_string(tid));
            }
            std::error_code list_error;
            // The task folder is listed on every round, so threads started while waiting must be
            // seized too; a listing error (the process gone) counts as not attached yet.
            if (threads.empty()) {
                for (const auto& task :
                     std::filesystem::directory_iterator(tasks, list_error)) {
                    traced.push_back(task.path());
                }
            }
            return !list_error && !traced.empty() &&
                   std::all_of(traced.begin(), traced.end(), [&](auto& task) {
                       return read_text(task / "status").find(tracer_line) !=
                              std::string::npos;
                   });
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
    if (tracer_ended || !attached) {
        // Marks strace as ended only when it was reaped above, so the destructor sends SIGINT to
        // and reaps a strace that is still running.
        trace->ended_ = tracer_ended;
        error = "strace did not attach to every thread: " + read_text(errors);
        return nullptr;
    }
    return trace;
}

SyscallTrace::~SyscallTrace() {
    if (!ended_) detach();
}

// Re-reads and parses the whole output on each call, so a call whose return is not written yet
// shows with no result.
std::vector<TracedCall> SyscallTrace::calls() const {
    return parse_trace(read_text(output_));
}

bool SyscallTrace::wait_for(
    const std::function<bool(const std::vector<TracedCall>&)>& condition,
    std::chrono::milliseconds bound) const {
    // The condition is given a fresh parse on each 5 ms round, up to the bound.
    return wait_until([&] { return condition(calls()); }, bound,
                      std::chrono::milliseconds(5));
}

bool SyscallTrace::detach() {
    // A second detach, or one after strace ended by itself, does nothing and reports success.
    if (ended_) return true;
    // On SIGINT strace lets every thread go and ends.
    kill(tracer_, SIGINT);
    const bool ended = wait_until(
        [&] {
            int status = 0;
            return waitpid(tracer_, &status, WNOHANG) == tracer_;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(1));
    // A strace that ignored SIGINT is killed and reaped with a blocking wait; detach then returns
    // false.
    if (!ended) {
        kill(tracer_, SIGKILL);
        int status = 0;
        waitpid(tracer_, &status, 0);
    }
    ended_ = true;
    return ended;
}

}  // namespace e2e
