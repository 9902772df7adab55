// The machine's own scheduling stalls, for the audio benchmarks to print
// beside their dropouts.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

// The machine's own scheduling stalls, measured beside the run: one thread
// per core the process may run on, at the lowest real-time priority (where the session allows it),
// woken every 2 ms on an absolute clock. A wake-up later than a quantum is a
// stall that would hold any audio thread on that core for a whole cycle,
// whatever the program (a virtual machine's host taking the core away).
struct StallProbe
{
    std::atomic<bool> stop {false};
    std::atomic<bool> realtime {true};
    std::atomic<std::int64_t> maxLateNs {0};
    std::atomic<long> stalls {0};
    std::int64_t stallNs = 0;
    std::vector<std::thread> threads;

    void start(std::int64_t quantumNs)
    {
        stallNs = quantumNs;
        // The cores this process may run on (the ones its audio threads share).
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            for (unsigned c = 0; c < std::max(1u, std::thread::hardware_concurrency()); ++c)
                CPU_SET(c, &allowed);
        for (unsigned c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed))
                threads.emplace_back([this, c] { run(c); });
    }

    void run(unsigned core)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        sched_param param {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
            realtime = false;
        constexpr std::int64_t kPeriodNs = 2'000'000;
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop.load(std::memory_order_relaxed)) {
            next.tv_nsec += kPeriodNs;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t late = (std::int64_t(now.tv_sec) - next.tv_sec) * 1'000'000'000 + now.tv_nsec - next.tv_nsec;
            std::int64_t seen = maxLateNs.load(std::memory_order_relaxed);
            while (late > seen && !maxLateNs.compare_exchange_weak(seen, late)) {
            }
            if (late > stallNs) {
                stalls.fetch_add(1, std::memory_order_relaxed);
                next = now;   // no burst of catch-up wake-ups
            }
        }
    }

    ~StallProbe()
    {
        stop = true;
        for (std::thread &t : threads)
            t.join();
    }
};

