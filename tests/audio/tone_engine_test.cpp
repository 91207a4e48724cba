// The tone engine of the Qt build, heard from a private sound server's null
// sink (run through tests/platform/qt/run_in_session.sh --pulse): tones keep
// the rhythm of the calls that made them (longer pauses only where the machine
// itself stood still), two calls are two tones even at one
// frequency, and the last tones are heard whole when the engine goes; and with
// two busy loops on the machine, every tone still comes whole, and
// back-to-back growls never come closer than their calls did. How soon they
// come under load is printed (scripts/bench.sh measures it too).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <atomic>

#include "clocked_recording.h"
#include "platform/pulse/pulse_tone.h"
#include "stall_witness.h"
#include "tone_analysis.h"

namespace {

using pulse::PulseTone;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// Records the null sink's monitor while it lives.
class Recorder {
public:
    Recorder() : path_("/tmp/belmora-engine-" + std::to_string(getpid()) + ".raw")
    {
        const std::string monitor = std::string(std::getenv("BELMORA_TEST_SINK")) + ".monitor";
        pid_ = fork();
        if (pid_ == 0) {
            execlp("parecord", "parecord", "-d", monitor.c_str(), "--format=s16le", "--rate=48000",
                   "--channels=1", "--raw", "--latency-msec=20", path_.c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    ~Recorder()
    {
        if (pid_ > 0) stop();
        std::remove(path_.c_str());
    }
    std::vector<std::int16_t> stop()
    {
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::ifstream in(path_, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

private:
    std::string path_;
    pid_t pid_ = -1;
};

// A silence heard longer or shorter than the calls' pause, by more than a
// rounding, is the machine's doing only where it stood still (a virtual
// machine whose host stopped it) around the call that ended the pause, for at
// least as long as the difference: a stream that runs dry meanwhile adds the
// sink's own silence, and a sink that catches up afterwards plays what it
// missed at once.
void ExpectStoodStillFor(const tone_analysis::StallWitness& witness, Clock::time_point call,
                         double differenceMs, const std::string& what)
{
    if (differenceMs <= 0) return;
    const double at = Seconds(call);
    const double stood = tone_analysis::StalledMs(witness.stalls(), at - 0.25, at + 0.1);
    EXPECT_GE(stood, differenceMs) << what;
    std::printf("  off by %.1f ms: the machine stood still %.1f ms then\n", differenceMs + 1.0, stood);
}

// A call to the engine as the test saw it: just before play() and just after
// it returned. The engine's own pause between two calls (from the end of the
// first's tone to the second's call) lies between `Least` and `Most`: a busy
// machine can hold the test's thread up on either side of play().
struct Call {
    int hz, ms;
    Clock::time_point before, after;
    static double Least(const Call& a, const Call& b) { return Ms(b.before - a.after); }
    static double Most(const Call& a, const Call& b) { return Ms(b.after - a.before) - a.ms - b.ms; }
};

class ToneEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER") || !std::getenv("BELMORA_TEST_SINK"))
            GTEST_SKIP() << "no private sound server (run through run_in_session.sh --pulse)";
    }
};

TEST_F(ToneEngine, KeepsTheRhythmOfTheCallsAndPlaysTheLastToneWhole)
{
    Recorder recorder;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // an idle null sink wakes up

    // A counted key: back to back, one pitch; growls, the fourth a tick after
    // the third; the end of the closing tones.
    std::vector<Call> calls;
    for (const auto& [hz, ms] :
         {std::pair{400, 300}, {400, 200}, {70, 10}, {70, 10}, {70, 10}, {70, 10}, {800, 100}, {500, 100}})
        calls.push_back({hz, ms, {}, {}});
    const std::size_t pauseAfter = 4;  // the program's own pause of 10 ms before this call
    tone_analysis::StallWitness witness;
    {
        PulseTone tone;
        ASSERT_TRUE(tone.ready());
        for (std::size_t k = 0; k < calls.size(); ++k) {
            if (k == pauseAfter) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            calls[k].before = Clock::now();
            tone.play(calls[k].hz, calls[k].ms);
            calls[k].after = Clock::now();
        }
    }  // the program ends right after its last tone
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto heard = tone_analysis::FindTones(recorder.stop());

    ASSERT_EQ(heard.size(), calls.size()) << [&] {
        std::string all;
        for (const auto& t : heard) all += tone_analysis::Describe(t) + "\n";
        return all;
    }();
    for (std::size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE("tone " + std::to_string(k + 1) + ": " + tone_analysis::Describe(heard[k]));
        EXPECT_NEAR(heard[k].frequencyHz, calls[k].hz, calls[k].hz * 0.01);
        EXPECT_NEAR(heard[k].lengthMs(kRate), calls[k].ms, 0.1) << "whole, the last one too";
        EXPECT_TRUE(heard[k].fullFirstHalf);
        if (k + 1 == calls.size()) break;
        // The silence after a tone is the time from its end to the next call,
        // as the program lived it; and never nothing.
        const double least = std::max(Call::Least(calls[k], calls[k + 1]), 1000.0 / kRate);
        const double most = std::max(Call::Most(calls[k], calls[k + 1]), 1000.0 / kRate);
        const double silence =
            (double(heard[k + 1].start) - double(heard[k].start + heard[k].frames)) * 1000.0 / kRate;
        std::printf("tone %zu: %s; then %.3f ms of silence (the calls paused %.3f to %.3f ms)\n", k + 1,
                    tone_analysis::Describe(heard[k]).c_str(), silence, least, most);
        EXPECT_GT(silence, 0.0);
        const std::string what = "the calls paused " + std::to_string(least) + " to " + std::to_string(most);
        ExpectStoodStillFor(witness, calls[k + 1].before, least - 1.0 - silence, what);
        ExpectStoodStillFor(witness, calls[k + 1].before, silence - most - 1.0, what);
    }
}

// Two processes that only spin, one per core of the test machine, stopped by PID.
class BusyLoops {
public:
    BusyLoops()
    {
        for (pid_t& pid : pids_)
            if ((pid = fork()) == 0) Spin();
    }
    ~BusyLoops()
    {
        for (pid_t pid : pids_)
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
    }

private:
    // An atomic counter: the loop cannot be optimised away, and needs no
    // volatile (whose assignments C++20 deprecates in places).
    [[noreturn]] static void Spin()
    {
        std::atomic<unsigned long> n{0};
        for (;;) n.fetch_add(1, std::memory_order_relaxed);
    }

    pid_t pids_[2] = {-1, -1};
};

TEST_F(ToneEngine, UnderLoadEveryToneComesWholeAndKeepsItsPause)
{
    PulseTone tone;
    ASSERT_TRUE(tone.ready());
    tone_analysis::ClockedRecording recorder(std::string(std::getenv("BELMORA_TEST_SINK")) + ".monitor",
                                             "belmora-test");
    ASSERT_TRUE(recorder.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // an idle null sink wakes up

    // Twenty times a key's tone after a pause, then growls back to back.
    std::vector<Call> calls;
    tone_analysis::StallWitness witness;
    {
        BusyLoops busy;
        for (int k = 0; k < 20; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            calls.push_back({400, 50, Clock::now(), {}});
            tone.play(400, 50);
            calls.back().after = Clock::now();
            for (int g = 0; g < 5; ++g) {
                calls.push_back({70, 10, Clock::now(), {}});
                tone.play(70, 10);
                calls.back().after = Clock::now();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    recorder.stop();
    const auto heard = tone_analysis::FindTones(recorder.samples());

    ASSERT_EQ(heard.size(), calls.size());
    std::vector<double> latencies;
    int stretched = 0;
    double longestStretch = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE("tone " + std::to_string(k + 1) + ": " + tone_analysis::Describe(heard[k]));
        EXPECT_NEAR(heard[k].frequencyHz, calls[k].hz, calls[k].hz * 0.01);
        EXPECT_NEAR(heard[k].lengthMs(kRate), calls[k].ms, 0.1);
        EXPECT_TRUE(heard[k].fullFirstHalf);
        latencies.push_back(Ms(recorder.timeOf(heard[k].start) - calls[k].before));
        if (k + 1 == calls.size() || calls[k + 1].hz != 70) continue;
        // Back to back: the silence is at least the calls' own pause, never
        // less (unless the machine stood still). How much longer it comes
        // depends on how long a busy machine holds up the sound server
        // (PulseAudio's main thread, here, now and then for longer than the
        // stream's buffer): that is printed, with the latency, as a figure of
        // the machine, not checked.
        const double pause = std::max(Call::Least(calls[k], calls[k + 1]), 1000.0 / kRate);
        const double silence =
            (double(heard[k + 1].start) - double(heard[k].start + heard[k].frames)) * 1000.0 / kRate;
        ExpectStoodStillFor(witness, calls[k + 1].before, pause - 1.0 - silence,
                            "the calls paused at least " + std::to_string(pause) + " ms");
        if (silence > pause + 1.0) {
            ++stretched;
            longestStretch = std::max(longestStretch, silence - pause);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("call to sound under load: median %.1f ms, p95 %.1f ms, longest %.1f ms; %d underruns\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 95 / 100], latencies.back(),
                tone.underruns());
    std::printf("pauses between growls stretched: %d, the longest by %.1f ms\n", stretched, longestStretch);
}

}  // namespace
