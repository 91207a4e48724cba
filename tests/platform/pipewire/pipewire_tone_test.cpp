// The tone engine on a private PipeWire with its pulse server (run through
// run_with_pipewire.sh): tones go through a PipeWire stream of its own, every
// one exact and in the calls' rhythm, also with two busy loops on the
// machine; the stream leaves the graph once idle; and where PipeWire's own
// protocol cannot be had, the pulse protocol plays the same tones.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clocked_recording.h"
#include "platform/pipewire/pipewire_output.h"
#include "platform/pulse/pulse_tone.h"
#include "tone_analysis.h"

namespace {

using pulse::PulseTone;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Call {
    int hz, ms;
    Clock::time_point at;
};

// Two processes that only spin, one per core of the test machine, stopped by PID.
class BusyLoops {
public:
    BusyLoops()
    {
        for (pid_t& pid : pids_)
            if ((pid = fork()) == 0)
                for (volatile unsigned long n = 0;; n += 1) {}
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
    pid_t pids_[2] = {-1, -1};
};

// Voluntary context switches of every thread of this process: its wake-ups.
long WakeUps()
{
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* task = tasks ? readdir(tasks) : nullptr) {
        if (task->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
    if (tasks) closedir(tasks);
    return total;
}

class PipeWireTone : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PIPEWIRE_RUNTIME_DIR") || !std::getenv("BELMORA_TEST_SINK"))
            GTEST_SKIP() << "no private PipeWire (run through run_with_pipewire.sh)";
        monitor_ = std::string(std::getenv("BELMORA_TEST_SINK")) + ".monitor";
    }

    // Plays the calls (each `pauseMs` after the last one's end) while recording
    // the sink, and checks that every tone is heard whole, at its pitch, with
    // the calls' own pauses between them.
    void PlayAndCheck(PulseTone& tone, const std::vector<std::pair<int, int>>& tones,
                      const std::vector<int>& pausesMs, bool busy)
    {
        tone_analysis::ClockedRecording recorder(monitor_, "belmora-test");
        ASSERT_TRUE(recorder.ok()) << recorder.why();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the recording settles
        std::vector<Call> calls;
        {
            std::unique_ptr<BusyLoops> loops(busy ? new BusyLoops : nullptr);
            for (std::size_t k = 0; k < tones.size(); ++k) {
                if (pausesMs[k]) std::this_thread::sleep_for(std::chrono::milliseconds(pausesMs[k]));
                calls.push_back({tones[k].first, tones[k].second, Clock::now()});
                tone.play(tones[k].first, tones[k].second);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        recorder.stop();
        const auto heard = tone_analysis::FindTones(recorder.samples());
        ASSERT_EQ(heard.size(), calls.size()) << [&] {
            std::string all;
            for (const auto& t : heard) all += tone_analysis::Describe(t) + "\n";
            return all;
        }();
        std::vector<double> latencies;
        for (std::size_t k = 0; k < calls.size(); ++k) {
            SCOPED_TRACE("tone " + std::to_string(k + 1) + ": " + tone_analysis::Describe(heard[k]));
            EXPECT_NEAR(heard[k].frequencyHz, calls[k].hz, calls[k].hz * 0.01);
            EXPECT_NEAR(heard[k].lengthMs(kRate), calls[k].ms, 0.1) << "whole";
            EXPECT_TRUE(heard[k].fullFirstHalf);
            latencies.push_back(Ms(recorder.timeOf(heard[k].start) - calls[k].at));
            if (k + 1 == calls.size()) break;
            // The silence after a tone is the calls' own pause, never nothing;
            // a graph cycle skipped on a busy machine may lengthen it, by no
            // more than a tone.
            const double pause = Ms(calls[k + 1].at - calls[k].at) - calls[k].ms;
            const double silence =
                (double(heard[k + 1].start) - double(heard[k].start + heard[k].frames)) * 1000.0 / kRate;
            // A pause longer than a run's gap starts a new run, whose latency
            // may differ from the last one's by up to a cycle or two; on a
            // busy machine by as much as the graph or the call was held up
            // at the start of either.
            const double slack = pause <= PulseTone::kIdleAfterMs ? 1.0 : busy ? 60.0 : 12.0;
            EXPECT_GE(silence, std::max(pause, 1000.0 / kRate) - slack) << "pause of the calls " << pause;
            if (busy)
                EXPECT_LE(silence, pause + 30.0) << "pause of the calls " << pause;
            else
                EXPECT_NEAR(silence, std::max(pause, 1000.0 / kRate), slack)
                    << "pause of the calls " << pause;
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("%s: call to sound median %.1f ms, longest %.1f ms (recorded); %d underruns\n",
                    busy ? "two busy loops" : "idle machine", latencies[latencies.size() / 2],
                    latencies.back(), tone.underruns());
    }

    std::string monitor_;
};

// The tones of a run: a key's two, growls back to back and a tick apart, a chime.
const std::vector<std::pair<int, int>> kTones = {{400, 300},  {400, 200}, {70, 10},   {70, 10},
                                                 {70, 10},    {70, 10},   {800, 100}, {1300, 100},
                                                 {1000, 100}, {3000, 50}};
const std::vector<int> kPauses = {0, 0, 0, 0, 10, 10, 300, 0, 0, 700};

TEST_F(PipeWireTone, GoesThroughItsOwnStreamAndKeepsEveryToneExact)
{
    PulseTone tone;
    ASSERT_TRUE(tone.ready());
    EXPECT_TRUE(tone.native()) << tone.whyNotNative();
    PlayAndCheck(tone, kTones, kPauses, false);
    EXPECT_EQ(tone.underruns(), 0);
}

TEST_F(PipeWireTone, UnderLoadEveryToneComesWholeInItsPlace)
{
    PulseTone tone;
    ASSERT_TRUE(tone.ready());
    ASSERT_TRUE(tone.native()) << tone.whyNotNative();
    std::vector<std::pair<int, int>> tones;
    std::vector<int> pauses;
    for (int k = 0; k < 10; ++k)
        for (auto t : kTones) tones.push_back(t);
    for (int k = 0; k < 10; ++k)
        for (int p : kPauses) pauses.push_back(p);
    PlayAndCheck(tone, tones, pauses, true);
}

TEST_F(PipeWireTone, PlaysTheLastTonesWholeWhenItGoes)
{
    tone_analysis::ClockedRecording recorder(monitor_, "belmora-test");
    ASSERT_TRUE(recorder.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    {
        PulseTone tone;
        ASSERT_TRUE(tone.ready());
        ASSERT_TRUE(tone.native());
        tone.play(800, 100);
        tone.play(500, 100);
    }  // the program ends right after its last tone
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.stop();
    const auto heard = tone_analysis::FindTones(recorder.samples());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[1].frequencyHz, 500, 5);
    EXPECT_NEAR(heard[1].lengthMs(kRate), 100, 0.1);
}

// At rest the program is no part of the graph: its stream leaves it once no
// tone has come for a while, and no thread of the program wakes any more.
TEST_F(PipeWireTone, LeavesTheGraphWhenIdle)
{
    PulseTone tone;
    ASSERT_TRUE(tone.ready());
    ASSERT_TRUE(tone.native());
    tone.play(70, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long playing = WakeUps();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long whilePlaying = WakeUps() - playing;
    std::this_thread::sleep_for(std::chrono::milliseconds(PulseTone::kNativeIdleAfterMs + 300));
    const long idle = WakeUps();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long whileIdle = WakeUps() - idle;
    std::printf("wake-ups: %ld in 0.5 s in the graph, %ld in 1 s idle\n", whilePlaying, whileIdle);
    EXPECT_GT(whilePlaying, 40) << "a cycle of the graph every 5.3 ms while tones may come";
    EXPECT_LT(whileIdle, 10);
}

// Where PipeWire's own protocol is not reachable (another runtime directory,
// an older or missing library) or not wanted, the pulse server plays them.
TEST_F(PipeWireTone, FallsBackToThePulseProtocol)
{
    const std::string runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    char empty[] = "/tmp/belmora-no-pipewire.XXXXXX";
    ASSERT_TRUE(mkdtemp(empty));
    setenv("PIPEWIRE_RUNTIME_DIR", empty, 1);
    {
        PulseTone tone;
        ASSERT_TRUE(tone.ready());
        EXPECT_FALSE(tone.native());
        EXPECT_NE(tone.whyNotNative().find("PipeWire"), std::string::npos) << tone.whyNotNative();
        PlayAndCheck(tone, {{800, 100}, {1300, 100}, {70, 10}}, {0, 0, 10}, false);
    }
    setenv("PIPEWIRE_RUNTIME_DIR", runtime.c_str(), 1);
    rmdir(empty);

    PulseTone asked({}, PulseTone::kConnectTimeoutMs, false);
    ASSERT_TRUE(asked.ready());
    EXPECT_FALSE(asked.native());
    EXPECT_EQ(asked.whyNotNative(), "");
}

// The output on its own: a sink that is not in this graph (the pulse server
// of another PipeWire) is refused at once, with its name.
TEST_F(PipeWireTone, RefusesAGraphWithoutTheSessionsSink)
{
    pipewire::PipeWireOutput out(100, 100);
    const auto start = Clock::now();
    EXPECT_FALSE(out.open("no_such_sink", start + std::chrono::seconds(5), [] { return false; }));
    EXPECT_NE(out.why().find("no_such_sink"), std::string::npos) << out.why();
    EXPECT_LT(Ms(Clock::now() - start), 1000.0) << "known from one round trip";

    pipewire::PipeWireOutput found(100, 100);
    EXPECT_TRUE(found.open(std::getenv("BELMORA_TEST_SINK"), Clock::now() + std::chrono::seconds(5), [] {
        return false;
    })) << found.why();
}

}  // namespace
