// The process helpers: the processors the process may run on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/process.hpp"

TEST(Process, UsableCpusFollowTheAffinity) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(zelk::platform::usable_cpu_count(), CPU_COUNT(&saved));
    // As under taskset -c with two processors (one where there is only one).
    cpu_set_t two;
    CPU_ZERO(&two);
    int chosen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            ++chosen;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    EXPECT_EQ(zelk::platform::usable_cpu_count(), chosen);
    ::sched_setaffinity(0, sizeof saved, &saved);
}

// A placed thread runs only on the processor chosen for it until released,
// and then on every processor its starter may use, not just that one.
TEST(Process, APlacedThreadStartsWhereItWasPutAndIsThenFree) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one processor: nothing to spread";
    const zelk::platform::ThreadSpread spread;
    for (int k = 0; k < 3; ++k) {
        std::atomic<int> placed{0};
        cpu_set_t before, after;
        CPU_ZERO(&before);
        CPU_ZERO(&after);
        std::thread t([&] {
            placed.wait(0);
            ::sched_getaffinity(0, sizeof before, &before);
            spread.release();
            ::sched_getaffinity(0, sizeof after, &after);
        });
        spread.place(t, k);
        placed = 1;
        placed.notify_one();
        t.join();
        EXPECT_EQ(CPU_COUNT(&before), 1) << "worker " << k;
        EXPECT_TRUE(CPU_EQUAL(&after, &saved)) << "worker " << k;
    }
    // Workers k and k + 1 go to different processors.
    std::vector<int> where;
    for (int k = 0; k < 2; ++k) {
        std::atomic<int> placed{0};
        int cpu = -1;
        std::thread t([&] {
            placed.wait(0);
            cpu_set_t one;
            CPU_ZERO(&one);
            ::sched_getaffinity(0, sizeof one, &one);
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &one)) cpu = c;
            spread.release();
        });
        spread.place(t, k);
        placed = 1;
        placed.notify_one();
        t.join();
        where.push_back(cpu);
    }
    EXPECT_NE(where[0], where[1]);
}
