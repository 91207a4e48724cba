// Tones: the square wave, the waits without a sound server, and what really
// reaches a (private, null) sink when there is one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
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

#include "platform/pulse/pulse_tone.h"

namespace {

using pulse::PulseTone;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int RisingEdges(const std::vector<std::int16_t>& s)
{
    int edges = 0;
    for (std::size_t i = 1; i < s.size(); ++i) edges += s[i - 1] < 0 && s[i] > 0;
    return edges;
}

TEST(PulseToneWave, HasTheToneFrequencyAndLength)
{
    const auto high = PulseTone::SquareWave(3000, 200);
    ASSERT_EQ(high.size(), 9600u);
    // 48000 / 3000: 8 samples up, 8 down.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(high[i] > 0, i < 8) << i;
    EXPECT_EQ(RisingEdges(high), 599);  // 600 periods, the first starts high

    const auto low = PulseTone::SquareWave(70, 1000);
    ASSERT_EQ(low.size(), 48000u);
    EXPECT_EQ(RisingEdges(low), 69);
    long sum = 0;
    for (auto v : low) sum += v;
    EXPECT_LT(std::labs(sum / long(low.size())), 100) << "no DC offset";

    EXPECT_EQ(PulseTone::SquareWave(70, 10).size(), 480u);
    for (int f : {0, -5, 30000})
        for (auto v : PulseTone::SquareWave(f, 10)) ASSERT_EQ(v, 0) << "frequency " << f << " must be silent";
}

TEST(PulseToneNoServer, WarnsOnceAndWaitsAsLongAsTheTones)
{
    testing::internal::CaptureStderr();
    PulseTone tone("unix:/nonexistent/belmora-test/native");
    EXPECT_FALSE(tone.ready());
    for (int d : {30, 10, 50}) {
        const auto start = Clock::now();
        tone.play(440, d);
        const double took = MsSince(start);
        EXPECT_GE(took, d) << "a silent tone still takes its time";
        EXPECT_LT(took, d + 500) << "loosely: no stall";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one line: " << err;
    EXPECT_EQ(err.rfind(PulseTone::kNoServerWarning, 0), 0u) << err;
}

TEST(PulseToneNoServer, AServerThatNeverAnswersIsGivenUpInTime)
{
    // A socket that takes connections into its backlog and never answers them.
    const std::string path = "/tmp/belmora-tone-test-" + std::to_string(getpid()) + ".socket";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    unlink(path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    double firstTone = 0;
    {
        PulseTone tone("unix:" + path, 400);
        tone.play(440, 20);
        firstTone = MsSince(start);
        EXPECT_FALSE(tone.ready());
    }
    const double took = MsSince(start);
    const std::string err = testing::internal::GetCapturedStderr();
    close(listener);
    unlink(path.c_str());

    EXPECT_GE(firstTone, 20);
    EXPECT_LT(firstTone, 300) << "a tone must not wait for the connection beyond its length";
    EXPECT_LT(took, 1500) << "connecting must be bounded";
    EXPECT_EQ(err.rfind(PulseTone::kNoServerWarning, 0), 0u) << err;
}

// With the private server of run_with_pulse.sh: what the sink plays, read
// back from its monitor.
class PulseToneServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER") || !std::getenv("BELMORA_TEST_SINK"))
            GTEST_SKIP() << "no private sound server (run through run_with_pulse.sh)";
    }

    // Plays the tones while recording the sink; returns the lengths (ms) of the
    // runs of full-level samples heard (a square wave never crosses zero gently).
    std::vector<double> PlayAndListen(PulseTone& tone, const std::vector<int>& lengths)
    {
        const std::string raw = "/tmp/belmora-tone-" + std::to_string(getpid()) + ".raw";
        const std::string monitor = std::string(std::getenv("BELMORA_TEST_SINK")) + ".monitor";
        const pid_t recorder = fork();
        if (recorder == 0) {
            execlp("parec", "parec", "-d", monitor.c_str(), "--format=s16le", "--rate=48000", "--channels=1",
                   "--raw", "--latency-msec=5", raw.c_str(), (char*)nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // recording
        for (int d : lengths) {
            const auto start = Clock::now();
            tone.play(d >= 100 ? 3000 : 70, d);
            EXPECT_GE(MsSince(start), d);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a timer tick
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(recorder, SIGINT);
        waitpid(recorder, nullptr, 0);

        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(raw.c_str());
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        EXPECT_GT(samples.size(), 48000u / 2) << "nothing recorded from " << monitor;

        std::vector<double> runs;
        for (std::size_t i = 0; i < samples.size();) {
            if (std::abs(int(samples[i])) <= 4000) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < samples.size() && std::abs(int(samples[j])) > 4000) ++j;
            runs.push_back((j - i) / 48.0);
            i = j;
        }
        return runs;
    }
};

TEST_F(PulseToneServer, TonesSpacedByPausesReachTheSinkWhole)
{
    testing::internal::CaptureStderr();
    PulseTone tone;
    ASSERT_TRUE(tone.ready());
    // ready(): the stream is open and has played its first data; the first
    // tone below starts a run on it, as the start-up tone does.

    // The start-up tone, then growls spaced as the chase's timer spaces them:
    // none may lose its start in the pauses.
    const std::vector<double> expected{200, 10, 10, 10};
    const std::vector<double> runs = PlayAndListen(tone, {200, 10, 10, 10});
    auto heardWhole = [&] {
        if (runs.size() != expected.size()) return false;
        for (std::size_t k = 0; k < runs.size(); ++k)
            if (std::abs(runs[k] - expected[k]) > 0.5) return false;
        return true;
    };
    EXPECT_TRUE(heardWhole()) << "heard (ms): " << ::testing::PrintToString(runs);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
