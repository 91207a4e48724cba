#pragma once
// Notes when the machine stood still: one thread on each CPU wakes every
// millisecond, at a real-time priority where the system allows, and every
// wake-up that comes more than a few milliseconds late is a stretch of time
// in which nothing could run on that CPU. On a virtual machine its host can
// stop all its CPUs for a tenth of a second, every second or so, loaded or
// not (seen on the 2-core machines this project is built on); a program
// whose thread sat on one was held up as long, and so was its sound.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tone_analysis.h"

namespace tone_analysis {

class StallWitness {
public:
    static constexpr double kLateS = 0.004;  // a wake-up later than this is a stall

    // onStall(cpu, from, to), on the witness's threads, in CLOCK_REALTIME
    // seconds; stalls() keeps them on the steady clock as well.
    explicit StallWitness(std::function<void(int, double, double)> onStall = {})
        : onStall_(std::move(onStall))
    {
        cpu_set_t allowed;
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) threads_.emplace_back([this, cpu] { watch(cpu); });
    }
    ~StallWitness() { stop(); }
    StallWitness(const StallWitness&) = delete;
    StallWitness& operator=(const StallWitness&) = delete;

    void stop()
    {
        done_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    // On the steady clock (seconds since its epoch).
    std::vector<Stall> stalls() const
    {
        std::lock_guard lock(mutex_);
        return steady_;
    }

private:
    static double Seconds(const timespec& ts) { return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9; }

    void watch(int cpu)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        pthread_setschedparam(pthread_self(), SCHED_RR, &param);  // else as any thread

        // The steady clock of std::chrono is CLOCK_MONOTONIC on Linux.
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!done_) {
            next.tv_nsec += 1'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec woke{}, real{};
            clock_gettime(CLOCK_MONOTONIC, &woke);
            clock_gettime(CLOCK_REALTIME, &real);
            const double late = Seconds(woke) - Seconds(next);
            if (late > kLateS) {
                {
                    std::lock_guard lock(mutex_);
                    steady_.push_back({Seconds(woke) - late, Seconds(woke)});
                }
                if (onStall_) onStall_(cpu, Seconds(real) - late, Seconds(real));
                next = woke;  // no burst of catching up
            }
        }
    }

    std::function<void(int, double, double)> onStall_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::vector<Stall> steady_;
    std::vector<std::thread> threads_;
};

}  // namespace tone_analysis
