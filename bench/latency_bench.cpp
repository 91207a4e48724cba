// Call to sound, measured from outside the tone engine: PulseTone plays tones
// on the server of $PULSE_SERVER while this program records the sink's monitor
// through a stream of its own, and each tone's onset in the recording is set
// against the CLOCK_MONOTONIC time of its call.
//
//   belmora_latency_bench SERVER-LABEL MONITOR-SOURCE [--load] [--tones N]
//       [--pulse-protocol] [--floor pulse|pipewire] [--floor-ms KEY,GROWL]
//       [--goal MEDIAN,P95]
//
// --pulse-protocol: the engine talks the pulse protocol also to PipeWire's
// pulse server (its fallback there). --floor: instead of the engine, a bare
// stream of that server (bare_streams.h) plays the same tones as clicks, as
// soon as called; the rows are the floor's, and a line "FLOOR KEY GROWL" gives
// its two medians in ms. --floor-ms: those medians, printed beside the
// engine's figures with the ratio to them. --goal: the engine's goal on the
// median and the p95 in ms (p95 < 0: none); 40,60 unless told, 60,-1 --load.
//
// Two kinds of tones, as the program makes them: a key's tone after a pause
// (the stream has run dry and starts again) and growls a timer tick apart
// (the stream is running). With --load the rows are named for a machine kept
// busy (scripts/bench.sh runs two busy loops beside it) and their goal is the
// looser one of a loaded machine.
//
// Where a recorded sample was in time: tests/audio/clocked_recording.h. The
// row "recorder delay" prints the median latency the record stream reported,
// which is what the placing takes off; without it every figure would be that
// much larger.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bare_streams.h"
#include "bench_table.h"
#include "clocked_recording.h"
#include "platform/pulse/pulse_tone.h"

namespace {

using Recorder = tone_analysis::ClockedRecording;
using Clock = Recorder::Clock;
constexpr int kRate = Recorder::kRate;
constexpr std::size_t kPiece = Recorder::kPiece;  // 5 ms

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
double SecondsOf(const Recorder& r, std::size_t k) { return Seconds(r.timeOf(k)); }

// The first frames of the tones heard: a sample beyond half the tones' level
// after at least 5 ms of silence.
std::vector<std::size_t> Onsets(const std::vector<std::int16_t>& s)
{
    std::vector<std::size_t> onsets;
    std::size_t quiet = kPiece;  // the recording starts in silence
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(int(s[i])) > 4000) {
            if (quiet >= kPiece) onsets.push_back(i);
            quiet = 0;
        } else if (std::abs(int(s[i])) < 400) {
            ++quiet;
        }
    }
    return onsets;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SERVER-LABEL MONITOR-SOURCE [--load] [--tones N]\n", argv[0]);
        return 2;
    }
    const std::string server = argv[1], monitor = argv[2];
    bool load = false, pulseProtocol = false;
    std::string floorOf;
    double floorKey = -1, floorGrowl = -1, medianGoal = -1, p95Goal = -1;
    int count = 40;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--load")) load = true;
        if (!std::strcmp(argv[i], "--pulse-protocol")) pulseProtocol = true;
        if (!std::strcmp(argv[i], "--tones") && i + 1 < argc) count = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--floor") && i + 1 < argc) floorOf = argv[++i];
        if (!std::strcmp(argv[i], "--floor-ms") && i + 1 < argc)
            std::sscanf(argv[++i], "%lf,%lf", &floorKey, &floorGrowl);
        if (!std::strcmp(argv[i], "--goal") && i + 1 < argc)
            std::sscanf(argv[++i], "%lf,%lf", &medianGoal, &p95Goal);
    }
    if (medianGoal < 0) medianGoal = load ? 60 : 40, p95Goal = load ? -1 : 60;

    // What plays the tones: the engine, or a floor's bare stream.
    std::unique_ptr<pulse::PulseTone> tone;
    std::unique_ptr<bench::BarePulseStream> barePulse;
    std::unique_ptr<bench::BarePipeWireStream> barePipeWire;
    std::function<void(int, int)> play;
    if (floorOf == "pulse") {
        barePulse = std::make_unique<bench::BarePulseStream>();
        if (!barePulse->ok()) {
            std::fprintf(stderr, "latency_bench: no bare stream: %s\n", barePulse->why().c_str());
            return 1;
        }
        play = [&](int hz, int ms) {
            const auto end = Clock::now() + std::chrono::milliseconds(ms);
            barePulse->play(pulse::PulseTone::SquareWave(hz, ms));
            std::this_thread::sleep_until(end);
        };
    } else if (floorOf == "pipewire") {
        barePipeWire = std::make_unique<bench::BarePipeWireStream>(256);
        if (!barePipeWire->ok()) {
            std::fprintf(stderr, "latency_bench: no bare PipeWire stream\n");
            return 1;
        }
        play = [&](int hz, int ms) {
            const auto end = Clock::now() + std::chrono::milliseconds(ms);
            barePipeWire->play(pulse::PulseTone::SquareWave(hz, ms));
            std::this_thread::sleep_until(end);
        };
    } else {
        tone = std::make_unique<pulse::PulseTone>(std::string(), pulse::PulseTone::kConnectTimeoutMs,
                                                  !pulseProtocol);
        if (!tone->ready()) {
            std::fprintf(stderr, "latency_bench: the tone engine found no sound server\n");
            return 1;
        }
        std::fprintf(stderr, "latency_bench: tones through %s%s\n",
                     tone->native() ? "PipeWire's own protocol" : "the pulse protocol",
                     tone->whyNotNative().empty() ? "" : (" (" + tone->whyNotNative() + ")").c_str());
        play = [&](int hz, int ms) { tone->play(hz, ms); };
    }
    Recorder recorder(monitor, "belmora-latency-bench");
    if (!recorder.ok()) {
        std::fprintf(stderr, "latency_bench: %s\n", recorder.why().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // an idle sink takes its time to wake

    struct Call {
        double at;
        bool afterPause;
    };
    std::vector<Call> calls;
    std::vector<double> wallMs;
    for (int k = 0; k < count; ++k) {
        // A key after a pause longer than the engine's idle time: the stream starts again.
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + 37 * (k % 7)));
        auto start = Clock::now();
        calls.push_back({Seconds(start), true});
        play(1000 + 10 * (k % 5), 50);
        wallMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Then growls a tick apart: the stream runs.
        for (int g = 0; g < 5; ++g) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            start = Clock::now();
            calls.push_back({Seconds(start), false});
            play(70, 10);
            wallMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.stop();

    const auto onsets = Onsets(recorder.samples());
    if (const char* dump = std::getenv("BELMORA_LATENCY_DUMP")) {
        // The recording and, per line, each call's sample position in it, for a closer look.
        const std::string base = dump;
        if (FILE* f = std::fopen((base + ".raw").c_str(), "wb")) {
            std::fwrite(recorder.samples().data(), 2, recorder.samples().size(), f);
            std::fclose(f);
        }
        if (FILE* f = std::fopen((base + ".calls").c_str(), "w")) {
            for (const Call& c : calls) std::fprintf(f, "%.1f\n", (c.at - SecondsOf(recorder, 0)) * kRate);
            for (std::size_t on : onsets) std::fprintf(f, "onset %zu\n", on);
            std::fclose(f);
        }
    }
    // Tones and onsets in order; a tone's onset comes after its call and
    // before the next tone's (they never overlap), else the match is off.
    std::vector<double> afterPause, running;
    std::size_t o = 0, unmatched = 0;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        while (o < onsets.size() && SecondsOf(recorder, onsets[o]) < calls[c].at) ++o;
        const double next = c + 1 < calls.size() ? calls[c + 1].at + 0.2 : 1e300;
        if (o == onsets.size() || SecondsOf(recorder, onsets[o]) > next) {
            ++unmatched;
            continue;
        }
        const double ms = (SecondsOf(recorder, onsets[o]) - calls[c].at) * 1000.0;
        (calls[c].afterPause ? afterPause : running).push_back(ms);
        ++o;
    }
    if (unmatched)
        std::fprintf(stderr, "latency_bench: %zu of %zu tones not found in the recording\n", unmatched,
                     calls.size());

    const std::string where = server + (load ? ", two busy loops beside it" : "");
    if (!floorOf.empty()) {
        const std::string bare =
            "  floor: a bare stream's click (" +
            std::string(floorOf == "pulse" ? "tlength 1 frame" : "one 256-frame quantum") + "), " + where;
        bench::MsRow(bare + ": a key's tone after a pause", afterPause, -1, -1);
        bench::MsRow(bare + ": growls a tick apart", running, -1, -1);
        bench::Row(bare + ": clicks missing from the recording", std::to_string(unmatched), "-", "(floor)",
                   "-", calls.size());
        std::printf("FLOOR %.3f %.3f\n", bench::Median(afterPause), bench::Median(running));
        return 0;
    }
    bench::MsRow("call to sound in the sink, " + where + ": a key's tone after a pause", afterPause,
                 medianGoal, p95Goal, floorKey);
    bench::MsRow("call to sound in the sink, " + where + ": growls a tick apart", running, medianGoal,
                 p95Goal, floorGrowl);
    bench::Row("  tones missing from the recording, " + where, std::to_string(unmatched), "-", "0",
               unmatched == 0 ? "ok" : "SHORT", calls.size());
    bench::Row("  underruns while tones came, " + where, std::to_string(tone->underruns()), "-", "0",
               tone->underruns() == 0 ? "ok" : "SHORT", 1);
    bench::MsRow(
        "  Beep wall time less the tone's length, " + where,
        [&] {
            std::vector<double> over;
            for (std::size_t c = 0; c < wallMs.size(); ++c)
                over.push_back(wallMs[c] - (calls[c].afterPause ? 50 : 10));
            return over;
        }(),
        1, -1);  // within 1 ms of its length
    bench::Row("  recorder delay taken off (record stream latency; p95: reads' stray), " + where,
               bench::Ms(recorder.reportedDelayMs()), bench::Ms(recorder.strayMs()), "(calibration)", "-", 1);
    return 0;
}
