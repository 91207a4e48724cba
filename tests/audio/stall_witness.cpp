// Notes when the machine stood still (see stall_witness.h).
//
//   belmora_stall_witness OUT
//
// Until SIGINT or SIGTERM, OUT gets a line "CPU FROM TO" for each stretch in
// which a CPU ran nothing for over 4 ms (CLOCK_REALTIME seconds); at the end,
// stdout gets how many there were and the longest.
#include "stall_witness.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

volatile sig_atomic_t stopped = 0;
void Stop(int) { stopped = 1; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = Stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);  // the witness's threads leave the signals to this one

    std::mutex writing;
    int count = 0;
    double longestMs = 0;
    tone_analysis::StallWitness witness([&](int cpu, double from, double to) {
        std::lock_guard lock(writing);
        std::fprintf(out, "%d %.6f %.6f\n", cpu, from, to);
        std::fflush(out);
        ++count;
        longestMs = std::max(longestMs, (to - from) * 1000);
    });
    while (!stopped) sigsuspend(&old);
    witness.stop();
    std::fclose(out);
    std::printf("the machine stood still %d times (a CPU for over %.0f ms), the longest %.1f ms\n", count,
                tone_analysis::StallWitness::kLateS * 1000, longestMs);
    return 0;
}
