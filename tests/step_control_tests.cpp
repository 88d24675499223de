// Step control: pending errors, the check's dialog, critical errors, the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/edges/edges.h"
#include "platform/step_control/step_control.h"
#include "support/doubles.h"
#include "support/sandbox.h"

namespace {

using namespace platform;

class StepControlTest : public ::testing::Test {
protected:
    void SetUp() override { sandbox_.dialogs.answer_every(true); }

    // Runs the check of a line and tells how the thread left it.
    enum class Outcome { returned, parked };
    Outcome run_check(unsigned line) {
        try {
            check_events(line);
            return Outcome::returned;
        } catch (const test_support::ThreadUnwound& unwound) {
            EXPECT_FALSE(unwound.by_exit) << "the check ended the process";
            return Outcome::parked;
        }
    }

    // Every box shown so far, as "title|text".
    std::vector<std::string> shown() const {
        std::vector<std::string> boxes;
        for (const auto& box : sandbox_.dialogs.shown()) {
            boxes.push_back(box.title + "|" + box.text);
        }
        return boxes;
    }

    test_support::Sandbox sandbox_;
};

TEST_F(StepControlTest, OnlyTheFirstErrorOfAStepCountsAndZeroOrLessBecomesFive) {
    struct Case {
        std::vector<int> raised;
        int pending;
    } cases[] = {{{76}, 76}, {{0}, 5}, {{-3}, 5}, {{53, 70}, 53}, {{52, 52, 75}, 52}};
    for (const auto& c : cases) {
        reset_step_flags();
        for (int n : c.raised) raise_error(n);
        EXPECT_EQ(pending_error(), c.pending) << "first raised " << c.raised[0];
        EXPECT_TRUE(event_flag_set());
    }
}

TEST_F(StepControlTest, YesClearsTheErrorAndTheCheckReturns) {
    raise_error(76);
    EXPECT_EQ(run_check(13), Outcome::returned);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0], "Unhandled Error #76|Line: 13 (in main module)\nPath not found\nContinue?");
    EXPECT_FALSE(error_pending());
    EXPECT_FALSE(event_flag_set());
    EXPECT_FALSE(end_requested());
}

TEST_F(StepControlTest, NoSetsTheEndRequestAndStopsTheLogic) {
    sandbox_.dialogs.answer_every(false);
    raise_error(5);
    // The housekeeping's part: the end request becomes the stop request.
    std::thread housekeeping([] {
        while (!end_requested()) std::this_thread::yield();
        request_stop();
    });
    EXPECT_EQ(run_check(77), Outcome::parked);
    housekeeping.join();
    EXPECT_EQ(shown().at(0), "Unhandled Error #5|Line: 77 (in main module)\nIllegal function call\nContinue?");
    EXPECT_TRUE(end_requested());
    EXPECT_TRUE(logic_stopped());
}

TEST_F(StepControlTest, AStopRequestEndsTheLogicWithoutShowingAPendingError) {
    raise_error(75);
    request_stop();
    EXPECT_EQ(run_check(70), Outcome::parked);
    EXPECT_TRUE(shown().empty());
}

TEST_F(StepControlTest, EveryMessageOfTheTable) {
    struct Case {
        int number;
        const char* message;
    } cases[] = {{5, "Illegal function call"}, {52, "Bad file name or number"},
                 {53, "File not found"},       {55, "File already open"},
                 {63, "Bad record number"},    {64, "Bad file name"},
                 {68, "Device unavailable"},   {70, "Permission denied"},
                 {75, "Path/File access error"}, {76, "Path not found"}};
    for (const auto& c : cases) EXPECT_STREQ(error_message(c.number), c.message) << c.number;
}

TEST_F(StepControlTest, CriticalErrorsShowTheirBoxAndEndWithTheFailureCode) {
    const std::function<void()> raisers[] = {[] { raise_division_by_zero(8); },
                                             [] { raise_out_of_memory(16); }};
    for (const auto& raise : raisers) {
        try {
            raise();
            ADD_FAILURE() << "a critical error must not return";
        } catch (const test_support::ThreadUnwound& unwound) {
            EXPECT_TRUE(unwound.by_exit) << "the process must end";
            EXPECT_EQ(unwound.exit_code, critical_error_exit_code);
        }
    }
    EXPECT_EQ(shown(), (std::vector<std::string>{"Critical Error|Division by zero",
                                                     "Critical Error #16|Out of memory"}));
    EXPECT_NE(critical_error_exit_code, 0);
}

// Waits until done() holds. It spins first, so that on another processor the
// wait ends within a few loads of the other thread's store, as the race below
// needs; past a short while it yields, so that on a single processor the
// thread it waits for gets to run at all instead of each handover costing a
// whole time slice. Every wait spins afresh.
template <class Done>
void spin_then_yield(Done done) {
    constexpr auto spin_time = std::chrono::microseconds(20);
    const auto spin_until = std::chrono::steady_clock::now() + spin_time;
    bool spinning = true;
    for (unsigned n = 1; !done(); ++n) {
        if (!spinning) {
            std::this_thread::yield();
        } else if (n % 64 == 0) {
            spinning = std::chrono::steady_clock::now() < spin_until;
        }
    }
}

// The check against a real setter on another thread, round after round: the
// setter does what the orderly end does (stop request, then event flag) while
// the check clears the event flag and looks at the stop request. Whatever the
// interleaving, the check must end the logic or leave the event flag set for
// the next step's check; a clear that lands after the setter's event flag,
// with the stop request unseen, loses the stop for good. The loss needs the
// clear and the loads reordered, which no sanitizer reports, so only many
// rounds can show it.
//
// From the store that starts a round to the end of the check neither thread
// yields: the setter, spinning, can land inside the check's clear-then-load
// window. The setter starts its wait for a round only once the check of the
// round before has returned (a parked check unwinds by an exception, which
// takes far longer than the spin), so that wait still spins when the round
// starts.
TEST_F(StepControlTest, NoStopRequestIsLostWhileTheCheckRuns) {
    constexpr long enough_rounds = 10'000;  // fewer say nothing
    constexpr long max_rounds = 3'000'000;
    // Past enough rounds the run goes on while this lasts; short of them it
    // goes on up to the bound, as a single loaded processor may need.
    constexpr auto more_rounds_for = std::chrono::seconds(4);
    constexpr auto enough_rounds_bound = std::chrono::seconds(120);
    // The logic's side of round r: 2r + 1 while its check runs, 2r + 2 once the
    // check has returned. Nothing until the first round's flags are reset, or
    // the reset could wipe the setter's first request.
    std::atomic<long> step{0};
    std::atomic<long> set_done{-1};  // the last round the setter finished
    std::atomic<bool> finished{false};
    std::thread setter([&] {
        for (long r = 0;; ++r) {
            spin_then_yield([&] { return step.load() > 2 * r || finished.load(); });
            if (finished.load()) return;
            request_stop();
            set_done.store(r);
            spin_then_yield([&] { return step.load() > 2 * r + 1 || finished.load(); });
        }
    });
    long lost = 0;
    long rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; rounds < max_rounds; ++rounds) {
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent > (rounds < enough_rounds ? enough_rounds_bound : more_rounds_for)) break;
        reset_step_flags();
        set_event_flag();  // an earlier request whose check is now running
        step.store(2 * rounds + 1);
        const bool ended = run_check(0) == Outcome::parked;
        step.store(2 * rounds + 2);
        spin_then_yield([&] { return set_done.load() >= rounds; });
        if (!ended && !event_flag_set()) ++lost;
    }
    finished.store(true);
    setter.join();
    RecordProperty("rounds", std::to_string(rounds));
    EXPECT_EQ(lost, 0) << "stop requests lost in " << rounds << " rounds";
    EXPECT_GE(rounds, enough_rounds) << "too few rounds to say anything";
}

}  // namespace
