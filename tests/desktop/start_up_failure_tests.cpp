// The start-up's last line on stderr and its exit code, with the process
// exit replaced by an exception, the descriptor table really filled and the
// limit of processes really lowered.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/desktop/start_up_failure.h"
#include "platform/edges/edges.h"
#include "support/doubles.h"

namespace {

using platform::desktop::end_start_up;
using platform::desktop::run_start_up_step;

// Left installed afterwards: a desktop test that reaches the exit edge is
// better served by an exception than by _exit.
test_support::UnwindingExit unwinding_exit;

// Takes every descriptor left under a lowered soft limit, for as long as it
// lives; stderr is captured before, so that the capture has its file.
class FullDescriptorTable {
public:
    FullDescriptorTable() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest_free = dup(STDERR_FILENO);
        close(lowest_free);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free) + 4;
        setrlimit(RLIMIT_NOFILE, &lowered);
        limit_ = lowered.rlim_cur;
        for (int fd = dup(STDERR_FILENO); fd >= 0; fd = dup(STDERR_FILENO)) {
            taken_.push_back(fd);
        }
    }
    ~FullDescriptorTable() {
        for (const int fd : taken_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

    rlim_t limit() const { return limit_; }

private:
    rlimit saved_{};
    rlim_t limit_ = 0;
    std::vector<int> taken_;
};

struct Ending {
    std::string written;  // on stderr
    std::optional<int> code;
};

// Runs the call, with every descriptor taken for its duration when the
// table is to be full (limit is then the lowered limit). Nothing in here
// touches a polymorphic object: the sanitizer's vptr check opens a pipe at
// its first check of each type, and would fail for want of a descriptor.
template <typename Call>
Ending run(Call call, bool table_full, rlim_t& limit) {
    Ending ending;
    ::testing::internal::CaptureStderr();
    {
        std::optional<FullDescriptorTable> full;
        if (table_full) {
            full.emplace();
            limit = full->limit();
        }
        try {
            call();
        } catch (const test_support::ThreadUnwound& exited) {
            ending.code = exited.exit_code;
        }
    }
    ending.written = ::testing::internal::GetCapturedStderr();
    return ending;
}

template <typename Call>
Ending run(Call call) {
    rlim_t unused = 0;
    return run(call, false, unused);
}

class StartUpFailure : public ::testing::Test {
protected:
    void SetUp() override {
        platform::install_edges(nullptr, &unwinding_exit, nullptr);
        // The exit edge once with descriptors free, for the vptr check.
        run([] { platform::end_process(0); });
    }
};

TEST_F(StartUpFailure, NamesTheDescriptorLimitWhenItIsTheCause) {
    const std::string what = "cannot open X display \":7\"";
    struct Case {
        const char* name;
        int saved_errno;
        bool table_full;
    } cases[] = {
        {"errno EMFILE", EMFILE, false},
        // The library overwrote errno on its way back; the table tells.
        {"a full table, errno lost", 0, true},
        {"a full table, another errno", ECONNREFUSED, true},
        {"another errno, descriptors free", ECONNREFUSED, false},
        {"no errno, descriptors free", 0, false},
    };
    rlimit unlowered{};
    getrlimit(RLIMIT_NOFILE, &unlowered);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rlim_t limit_now = unlowered.rlim_cur;
        const Ending ending =
            run([&] { end_start_up(what.c_str(), c.saved_errno); },
                c.table_full, limit_now);
        const bool cause_named = c.saved_errno == EMFILE || c.table_full;
        EXPECT_EQ(ending.code, 1);
        EXPECT_EQ(
            ending.written,
            "song_editor: " + what +
                (cause_named ? ": the process has run out of file descriptors "
                               "(Too many open files; the limit is " +
                                   std::to_string(limit_now) + ")"
                             : std::string()) +
                "\n");
    }
}

TEST_F(StartUpFailure, AnAllocationThatFailsInAStepIsSaidAndEndsWithCode1) {
    const Ending failed = run([] {
        run_start_up_step("opening the window", [] { throw std::bad_alloc(); });
    });
    EXPECT_EQ(failed.written,
              "song_editor: out of memory while opening the window\n");
    EXPECT_EQ(failed.code, 1);

    bool ran = false;
    const Ending passed = run(
        [&] { run_start_up_step("opening the window", [&] { ran = true; }); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(passed.written, "");
    EXPECT_EQ(passed.code, std::nullopt);
}

// Sets the soft limit of processes for as long as it lives; the hard limit
// stays, so that the old one can be put back.
class ProcessLimit {
public:
    explicit ProcessLimit(rlim_t soft) {
        getrlimit(RLIMIT_NPROC, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NPROC, &lowered);
    }
    ~ProcessLimit() { setrlimit(RLIMIT_NPROC, &saved_); }
    ProcessLimit(const ProcessLimit&) = delete;
    ProcessLimit& operator=(const ProcessLimit&) = delete;

private:
    rlimit saved_{};
};

// A thread refused with EAGAIN is blamed on the limit of processes only when
// that limit holds this user and is used up; root is never held by it.
TEST_F(StartUpFailure, AThreadThatCannotStartIsSaidWithItsCause) {
    rlimit unlowered{};
    getrlimit(RLIMIT_NPROC, &unlowered);
    const std::string stack = " (no memory for a thread's stack)";
    const bool held = getuid() != 0;
    constexpr auto again = std::errc::resource_unavailable_try_again;
    struct Case {
        const char* name;
        std::errc error;
        rlim_t limit;
        std::string cause;
    } cases[] = {
        {"EAGAIN, the limit far away", again, unlowered.rlim_max, stack},
        {"EAGAIN, the limit used up", again, 1,
         held ? " (the limit of processes is 1)" : stack},
        {"another error", std::errc::operation_not_permitted, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::system_error error(std::make_error_code(c.error));
        const Ending ending = run([&] {
            const ProcessLimit limit(c.limit);
            run_start_up_step("starting the threads", [&] { throw error; });
        });
        EXPECT_EQ(ending.code, 1);
        EXPECT_EQ(ending.written, "song_editor: cannot start the threads: " +
                                      std::string(error.what()) + c.cause +
                                      "\n");
    }
}

}  // namespace
