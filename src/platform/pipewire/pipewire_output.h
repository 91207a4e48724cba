#pragma once
// Tones through a PipeWire playback stream of the program's own (mono S16 at
// 48 kHz), rendered in the graph's own cycle: the shortest way from a call to
// a sound on a PipeWire desktop.
//
// Implements
//   - a stream of one quantum (node.latency 256/48000: 5.3 ms), filled on
//     PipeWire's real-time data thread (PW_STREAM_FLAG_RT_PROCESS) just ahead
//     of the graph, from the tones handed over
//   - each tone heard a fixed latency after its call, in the calls' own rhythm
//   - the stream set inactive once no tone has come for a while: an idle
//     program is no part of the graph's cycles and costs no wake-up
// Does not implement
//   - following the graph clock's drift from the system's over a long
//     unbroken run of tones (a run ends after idleAfterMs without a tone)
//
// A run of tones (calls no further than runGapMs after the last tone's end)
// keeps the calls' rhythm exactly; a longer pause starts a new run, with a
// latency of its own, so that a graph held up once does not leave every
// later tone as late. The stream stays in the graph for idleAfterMs after the
// last tone: taking it back in costs the graph a few of its cycles, now and
// then tens of milliseconds.
//
// Where a tone goes: in every cycle the stream tells (pw_stream_get_time_n)
// when the graph's cycle began and the delay from the stream to the sink's
// edge (the graph's delay, what is queued and what the converter holds); so
// the first frame of the buffer being filled is heard at a known time of the
// monotonic clock, the clock of the calls. A run of tones (calls no further
// apart than runGapMs) keeps one latency, fixed by its first tone: no less
// than a cycle plus that delay (a call made just after a cycle began waits
// for the next one), more when the stream had to be woken first. Every tone
// of the run is laid at its call plus that latency, or right after what is
// already laid when it came too late for its place (never over the previous
// tone: at least one frame of silence parts two calls). A cycle the graph
// skipped while tones came is an underrun: the run ends there, so that later
// tones are not all as late as the stall.
#include <pipewire/pipewire.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/pipewire/pipewire_library.h"

namespace pipewire {

class PipeWireOutput {
public:
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as PipeWire's times
    static constexpr int kRate = 48000;
    static constexpr int kQuantum = 256;    // frames: the node.latency the stream asks for
    static constexpr int kMarginUs = 1000;  // a cycle's own wake-up, beside its length and delay

    struct Tone {
        Clock::time_point called;
        Clock::time_point ends;  // called + its length
        int frequencyHz = 0;     // square wave (square_wave.h); silent outside 1..kRate/2
        std::int64_t frames = 0;
    };
    // Tones handed over and not yet heard, at most: a stalled graph must not
    // pile them up (the oldest waiting one gives way).
    static constexpr std::size_t kMaxTones = 16;

    // A call more than runGapMs after the last tone's end starts a new run of
    // tones; the stream leaves the graph once no tone came for idleAfterMs.
    PipeWireOutput(int runGapMs, int idleAfterMs);
    ~PipeWireOutput();  // closes at once: drain() first to hear the last tones
    PipeWireOutput(const PipeWireOutput&) = delete;
    PipeWireOutput& operator=(const PipeWireOutput&) = delete;

    // Connects to the session's PipeWire (PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR,
    // XDG_RUNTIME_DIR, as every PipeWire client), checks that it has the sink
    // named sinkName (empty: any audio sink), opens the stream towards it and
    // waits for the graph's first cycle with it. False, with why(), when any
    // of that failed, stop() turned true or `until` came first.
    bool open(const std::string& sinkName, Clock::time_point until, const std::function<bool()>& stop);
    std::string why() const;
    bool good() const;  // no error since open()

    // Hands a tone over (any thread); it is heard a run's latency after its call.
    void add(Tone tone);
    // Waits until every tone handed over has been heard, or `until`.
    void drain(Clock::time_point until);

    int underruns() const { return underruns_.load(); }
    // The latency of the last run of tones, from a call to its tone heard, in ms.
    double runLatencyMs() const { return runLatencyUs_.load() / 1000.0; }

private:
    struct Laid {
        std::int64_t start = 0;  // frame of the stream's timeline
        int frequencyHz = 0;
        std::int64_t frames = 0;
    };
    // A queue of fixed room: the data thread neither allocates nor frees
    // (either can wait for a lock that a held-up thread holds).
    template <typename T>
    struct Ring {
        T items[kMaxTones];
        std::size_t head = 0, count = 0;
        bool empty() const { return count == 0; }
        T& front() { return items[head]; }
        void pop() { head = (head + 1) % kMaxTones, --count; }
        void push(const T& item)
        {
            if (count == kMaxTones) pop();
            items[(head + count++) % kMaxTones] = item;
        }
    };
    static void OnProcess(void* self);
    static void OnStateChanged(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    static void OnGlobal(void* self, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props);
    static void OnCoreDone(void* self, std::uint32_t id, int seq);
    static void OnCoreError(void* self, std::uint32_t id, int seq, int res, const char* message);
    static void OnWake(void* self, std::uint64_t count);

    void process();
    void setActive();  // on the loop thread: active while tones come, inactive once idle
    // Waits (the loop unlocked) until done() or until/stop; the loop's lock held on return.
    bool waitFor(const std::function<bool()>& done, Clock::time_point until,
                 const std::function<bool()>& stop);
    void failWith(std::string why);

    const PipeWireLibrary& pw_;
    const std::int64_t runGapNs_, idleAfterNs_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_source* wake_ = nullptr;
    spa_hook coreListener_{}, registryListener_{}, streamListener_{};
    pw_core_events coreEvents_{};
    pw_registry_events registryEvents_{};
    pw_stream_events streamEvents_{};

    // Connecting, on the loop thread.
    std::string sinkName_;
    bool sinkFound_ = false;
    int syncSeq_ = -1;
    bool synced_ = false;

    mutable std::mutex mutex_;  // pending_, error_, activity between the threads
    Ring<Tone> pending_;
    std::string error_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> cycled_{false};          // the graph has run the stream once
    std::atomic<bool> active_{true};           // as last set (the loop thread)
    std::atomic<bool> busy_{false};            // tones come or are still to be heard
    std::atomic<std::int64_t> heardAllNs_{0};  // when the last frame laid is heard
    std::atomic<int> underruns_{0};
    std::atomic<std::int64_t> added_{0}, laidCount_{0};  // tones handed over, and laid by the data thread
    std::atomic<std::int64_t> runLatencyUs_{0};

    // The data thread's own (process()).
    Ring<Laid> laid_;
    std::int64_t position_ = 0;  // frames given to the graph so far
    std::int64_t lastEnd_ = -1;  // the frame after the last tone laid
    bool running_ = false;       // a run of tones, with its latency
    std::int64_t runLatencyNs_ = 0;
    std::int64_t lastCallEndNs_ = 0;
    std::uint64_t lastTicks_ = 0, lastFrames_ = 0;  // the last cycle's
    bool haveTicks_ = false;
};

}  // namespace pipewire
