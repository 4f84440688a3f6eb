// The worker window: results come back in submission order for every worker
// count, failures come back with their unit, and the byte bound holds.
#include "stream/work_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// The result is stored in the unit itself, so take() hands back input and output together and a
// test can tell which unit it got.
struct square_unit {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    bool fail = false;
    void run() {
        // Uneven work, so that later units often finish first.
        if (input % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Thrown before output is set, so a failed unit keeps output 0 and has only its exception
        // to show.
        if (fail) throw std::runtime_error("unit " + std::to_string(input));
        output = input * input;
    }
};

TEST(WorkWindow, ResultsInSubmissionOrderForEveryWorkerCount) {
    for (unsigned workers : {0u, 1u, 2u, 3u, 8u}) {
        tta::work_window<square_unit> window(workers, 1u << 20);
        EXPECT_EQ(window.workers(), workers);
        std::uint64_t next_in = 0, next_out = 0;
        const std::uint64_t count = 500;
        while (next_out < count) {
            // An empty window has room for any unit, so while results are still due this loop
            // leaves at least one unit pending and take() below has something to wait for.
            while (next_in < count && window.has_room(100)) {
                auto unit = std::make_unique<square_unit>();
                unit->input = next_in++;
                window.submit(std::move(unit), 100);
            }
            auto done = window.take();
            square_unit &unit = *done;
            ASSERT_EQ(unit.input, next_out) << workers << " workers";
            EXPECT_EQ(unit.output, next_out * next_out);
            ++next_out;
        }
        EXPECT_TRUE(window.empty());
    }
}

TEST(WorkWindow, FailureComesBackWithItsUnitAndLaterUnitsStillRun) {
    for (unsigned workers : {0u, 4u}) {
        tta::work_window<square_unit> window(workers, 1u << 20);
        // has_room also bounds the number of units: with 0 workers only one goes in, with 4
        // workers the limit is 9 and all five do.
        for (std::uint64_t i = 0; i < 5 && window.has_room(1); ++i) {
            auto unit = std::make_unique<square_unit>();
            unit->input = i;
            unit->fail = i == 1;
            window.submit(std::move(unit), 1);
        }
        const std::size_t submitted = window.pending();
        ASSERT_GE(submitted, 1u);
        EXPECT_EQ(window.take()->output, 0u);
        if (submitted < 2) continue;
        // take() rethrows what run() threw and still removes that unit, so the next take() gives
        // unit 2, whose output is 4.
        EXPECT_THROW(window.take(), std::runtime_error);
        for (std::uint64_t i = 2; i < submitted; ++i) EXPECT_EQ(window.take()->output, i * i);
    }
}

TEST(WorkWindow, BoundInBytesAndUnits) {
    tta::work_window<square_unit> window(4, 1000);
    EXPECT_TRUE(window.has_room(5000));  // an empty window takes any one unit
    window.submit(std::make_unique<square_unit>(), 600);
    // The limit is inclusive: 600 + 401 = 1001 is over 1000, while 600 + 400 = 1000 just fits.
    EXPECT_FALSE(window.has_room(401));
    EXPECT_TRUE(window.has_room(400));
    window.submit(std::make_unique<square_unit>(), 400);
    EXPECT_FALSE(window.has_room(1));
    // Taking the first unit gives back its 600 bytes and leaves 400 in use. Bytes count until a
    // unit is taken, not until its work ends, or the check before this would depend on timing.
    window.take();
    EXPECT_TRUE(window.has_room(600));
    window.clear();
    EXPECT_TRUE(window.empty());

    // Units are bounded too: never more than two a worker and one.
    tta::work_window<square_unit> small(2, 1u << 20);
    std::size_t in = 0;
    while (small.has_room(0)) {
        small.submit(std::make_unique<square_unit>(), 0);
        ++in;
    }
    // Two workers allow 2 * 2 + 1 = 5 units, even when each counts for 0 bytes.
    EXPECT_EQ(in, 5u);
    tta::work_window<square_unit> none(0, 1u << 20);
    none.submit(std::make_unique<square_unit>(), 0);
    EXPECT_FALSE(none.has_room(0));
}

TEST(WorkWindow, ClearAndDestroyWithUnitsInFlight) {
    std::atomic<int> ran{0};
    struct counting_unit {
        // Points at a counter declared outside the window's block, so units still running while
        // the window is destroyed have a live counter to add to.
        std::atomic<int> *ran;
        void run() {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++*ran;
        }
    };
    {
        tta::work_window<counting_unit> window(3, 1u << 20);
        while (window.has_room(1)) {
            auto unit = std::make_unique<counting_unit>();
            unit->ran = &ran;
            window.submit(std::move(unit), 1);
        }
        window.clear();
        EXPECT_TRUE(window.empty());
        EXPECT_TRUE(window.has_room(1));
        auto unit = std::make_unique<counting_unit>();
        unit->ran = &ran;
        window.submit(std::move(unit), 1);
    }  // destroyed with a unit in flight
    // Three workers allow 2 * 3 + 1 = 7 units before clear(), and one more follows, which makes 8.
    // It is an upper limit because clear() may drop units that have not started.
    EXPECT_LE(ran.load(), 8);
}

}  // namespace
