// The process helpers: the processors the process may run on.
#include <gtest/gtest.h>
#include <sched.h>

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
