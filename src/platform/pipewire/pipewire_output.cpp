#include "platform/pipewire/pipewire_output.h"

#include "platform/pipewire/square_wave.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace pipewire {

namespace {

constexpr int kPollMs = 5;  // while connecting: how often the stop flag and the time limit are looked at

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               PipeWireOutput::Clock::now().time_since_epoch())
        .count();
}

std::int64_t Ns(PipeWireOutput::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::int64_t FramesToNs(std::int64_t frames) { return frames * 1'000'000'000 / PipeWireOutput::kRate; }

// Frames in a stretch of time, rounded up: a tone is never laid before its place.
std::int64_t NsToFramesUp(std::int64_t ns)
{
    const std::int64_t scaled = ns * PipeWireOutput::kRate;
    return scaled >= 0 ? (scaled + 999'999'999) / 1'000'000'000 : -(-scaled / 1'000'000'000);
}

}  // namespace

PipeWireOutput::PipeWireOutput(int runGapMs, int idleAfterMs)
    : pw_(PipeWireLibrary::Get()),
      runGapNs_(std::int64_t(runGapMs) * 1'000'000),
      idleAfterNs_(std::int64_t(idleAfterMs) * 1'000'000)
{
    coreEvents_.version = PW_VERSION_CORE_EVENTS;
    coreEvents_.done = &PipeWireOutput::OnCoreDone;
    coreEvents_.error = &PipeWireOutput::OnCoreError;
    registryEvents_.version = PW_VERSION_REGISTRY_EVENTS;
    registryEvents_.global = &PipeWireOutput::OnGlobal;
    streamEvents_.version = PW_VERSION_STREAM_EVENTS;
    streamEvents_.process = &PipeWireOutput::OnProcess;
    streamEvents_.state_changed = &PipeWireOutput::OnStateChanged;
}

PipeWireOutput::~PipeWireOutput()
{
    if (!loop_) return;
    pw_.pw_thread_loop_stop(loop_);
    if (registry_) pw_.pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    if (stream_) pw_.pw_stream_destroy(stream_);
    if (core_) pw_.pw_core_disconnect(core_);
    if (context_) pw_.pw_context_destroy(context_);
    pw_.pw_thread_loop_destroy(loop_);
}

std::string PipeWireOutput::why() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

bool PipeWireOutput::good() const { return !failed_.load(); }

void PipeWireOutput::failWith(std::string why)
{
    std::lock_guard lock(mutex_);
    if (failed_.load()) return;
    error_ = "PipeWire: " + std::move(why);
    failed_ = true;
}

bool PipeWireOutput::waitFor(const std::function<bool()>& done, Clock::time_point until,
                             const std::function<bool()>& stop)
{
    for (;;) {
        if (done()) return true;
        if (failed_.load()) return false;
        if (stop() || Clock::now() >= until) return false;
        pw_.pw_thread_loop_unlock(loop_);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        pw_.pw_thread_loop_lock(loop_);
    }
}

bool PipeWireOutput::open(const std::string& sinkName, Clock::time_point until,
                          const std::function<bool()>& stop)
{
    if (!pw_.ok) {
        failWith(pw_.error);
        return false;
    }
    sinkName_ = sinkName;
    loop_ = pw_.pw_thread_loop_new("belmora-tones", nullptr);
    if (!loop_) {
        failWith("no loop");
        return false;
    }
    pw_loop* loop = pw_.pw_thread_loop_get_loop(loop_);
    // client-rt.conf: the data thread asks for real-time scheduling
    // (libpipewire-module-rt, directly or through RTKit) where the system allows.
    context_ =
        pw_.pw_context_new(loop, pw_.pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context_) {
        failWith("no context");
        return false;
    }
    wake_ = pw_loop_add_event(loop, &PipeWireOutput::OnWake, this);
    if (pw_.pw_thread_loop_start(loop_) < 0) {
        failWith("the loop did not start");
        return false;
    }
    pw_.pw_thread_loop_lock(loop_);
    const auto unlockAnd = [&](bool result) {
        pw_.pw_thread_loop_unlock(loop_);
        return result;
    };
    core_ = pw_.pw_context_connect(context_, nullptr, 0);
    if (!core_) {
        failWith(std::string("no server (") + std::strerror(errno) + ")");
        return unlockAnd(false);
    }
    pw_core_add_listener(core_, &coreListener_, &coreEvents_, this);
    // Is the sink the session's pulse server names one of this graph's nodes?
    // Then this is the session's sound server, and the stream goes there.
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents_, this);
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    if (!waitFor([&] { return synced_; }, until, stop)) {
        if (!failed_.load()) failWith("no answer");
        return unlockAnd(false);
    }
    spa_hook_remove(&registryListener_);
    pw_.pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    registry_ = nullptr;
    if (!sinkFound_) {
        failWith(sinkName.empty() ? "no audio sink" : "no sink named " + sinkName);
        return unlockAnd(false);
    }

    const std::string latency = std::to_string(kQuantum) + "/" + std::to_string(kRate);
    pw_properties* props = pw_.pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Notification",
        PW_KEY_APP_NAME, "Belmora", PW_KEY_NODE_NAME, "belmora", PW_KEY_NODE_DESCRIPTION, "Belmora",
        // One quantum of the graph at 48 kHz: the graph runs in cycles this
        // short while the stream plays, as long as nothing asks for longer.
        PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    stream_ = pw_.pw_stream_new(core_, "toni", props);
    if (!stream_) {
        failWith("no stream");
        return unlockAnd(false);
    }
    pw_.pw_stream_add_listener(stream_, &streamListener_, &streamEvents_, this);
    std::uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = kRate;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags =
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_.pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        failWith("the stream did not connect");
        return unlockAnd(false);
    }
    // Warm: the graph has run the stream once (the sink may take its time to wake).
    if (!waitFor([&] { return cycled_.load(); }, until, stop)) {
        if (!failed_.load()) failWith("the stream was not played");
        return unlockAnd(false);
    }
    return unlockAnd(true);
}

void PipeWireOutput::OnGlobal(void* self, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                              const spa_dict* props)
{
    auto* out = static_cast<PipeWireOutput*>(self);
    if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
    if (!mediaClass || std::strcmp(mediaClass, "Audio/Sink") != 0) return;
    if (out->sinkName_.empty() || (name && out->sinkName_ == name)) out->sinkFound_ = true;
}

void PipeWireOutput::OnCoreDone(void* self, std::uint32_t id, int seq)
{
    auto* out = static_cast<PipeWireOutput*>(self);
    if (id == PW_ID_CORE && seq == out->syncSeq_) out->synced_ = true;
}

void PipeWireOutput::OnCoreError(void* self, std::uint32_t id, int, int res, const char* message)
{
    // Errors on the core itself (the connection) end the output; those of
    // other objects come to their own listeners.
    if (id == PW_ID_CORE)
        static_cast<PipeWireOutput*>(self)->failWith(std::string(message ? message : spa_strerror(res)));
}

void PipeWireOutput::OnStateChanged(void* self, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* out = static_cast<PipeWireOutput*>(self);
    if (state == PW_STREAM_STATE_ERROR) out->failWith(std::string("stream: ") + (error ? error : "error"));
    if (state == PW_STREAM_STATE_UNCONNECTED && out->cycled_.load()) out->failWith("the stream was closed");
}

void PipeWireOutput::add(Tone tone)
{
    {
        std::lock_guard lock(mutex_);
        if (pending_.count == kMaxTones) ++laidCount_;  // the oldest gives way: never to be laid
        pending_.push(tone);
        busy_ = true;
    }
    ++added_;
    if (!active_.load() && loop_) pw_loop_signal_event(pw_.pw_thread_loop_get_loop(loop_), wake_);
}

void PipeWireOutput::OnWake(void* self, std::uint64_t) { static_cast<PipeWireOutput*>(self)->setActive(); }

void PipeWireOutput::setActive()
{
    if (!stream_) return;
    const bool want = busy_.load();
    if (want == active_.load()) return;
    active_ = want;
    pw_.pw_stream_set_active(stream_, want);
}

void PipeWireOutput::OnProcess(void* self) { static_cast<PipeWireOutput*>(self)->process(); }

void PipeWireOutput::process()
{
    pw_buffer* b = pw_.pw_stream_dequeue_buffer(stream_);
    if (!b) return;
    spa_data& data = b->buffer->datas[0];
    auto* out = static_cast<std::int16_t*>(data.data);
    if (!out) {
        pw_.pw_stream_queue_buffer(stream_, b);
        return;
    }
    const std::int64_t room = std::int64_t(data.maxsize / sizeof(std::int16_t));
    const std::int64_t frames =
        std::min<std::int64_t>(room, b->requested ? std::int64_t(b->requested) : kQuantum);

    // When the first frame of this buffer is heard, on the monotonic clock.
    pw_time time{};
    pw_.pw_stream_get_time_n(stream_, &time, sizeof time);
    const std::int64_t cycleNs = time.now ? time.now : NowNs();
    std::int64_t delayNs = 0;
    if (time.rate.denom)
        delayNs = time.delay * 1'000'000'000 * std::int64_t(time.rate.num) / std::int64_t(time.rate.denom);
    delayNs += FramesToNs(std::int64_t(time.buffered) + std::int64_t(time.queued));
    const std::int64_t heardNs = cycleNs + delayNs;

    // A cycle skipped while tones came: the run ends, the next tone starts its own.
    if (haveTicks_ && running_ && time.ticks > lastTicks_ + lastFrames_ + lastFrames_ / 2) {
        ++underruns_;
        running_ = false;
    }
    lastTicks_ = time.ticks;
    lastFrames_ = std::uint64_t(frames);
    haveTicks_ = true;

    // Never waits for the thread that hands tones over (it may be held up
    // while it holds the lock): tones it is handing over now are taken at the
    // next cycle.
    Ring<Tone> batch;
    if (mutex_.try_lock()) {
        batch = pending_;
        pending_ = {};
        mutex_.unlock();
    }
    const std::size_t taken = batch.count;
    for (; !batch.empty(); batch.pop()) {
        const Tone& tone = batch.front();
        const std::int64_t calledNs = Ns(tone.called);
        if (running_ && laid_.empty() && calledNs - lastCallEndNs_ > runGapNs_) running_ = false;
        if (!running_) {
            // A call made just after a cycle began is taken at the next one:
            // the run's latency is never less than a cycle and the delay, and
            // more when this call came later than that (the stream woken first).
            const std::int64_t least = FramesToNs(frames) + delayNs + std::int64_t(kMarginUs) * 1000;
            runLatencyNs_ = std::max(least, heardNs - calledNs);
            runLatencyUs_ = runLatencyNs_ / 1000;
            running_ = true;
        }
        const std::int64_t place = position_ + NsToFramesUp(calledNs + runLatencyNs_ - heardNs);
        const std::int64_t at = std::max({place, position_, lastEnd_ + 1});
        lastEnd_ = at + tone.frames;
        lastCallEndNs_ = std::max(lastCallEndNs_, Ns(tone.ends));
        laid_.push({at, tone.frequencyHz, tone.frames});
    }

    std::fill(out, out + frames, std::int16_t(0));
    const std::int64_t end = position_ + frames;
    // Tones never overlap: the first laid is the first heard.
    while (!laid_.empty()) {
        const Laid& tone = laid_.front();
        const std::int64_t toneEnd = tone.start + tone.frames;
        if (tone.start >= end) break;
        const std::int64_t from = std::max(tone.start, position_), to = std::min(toneEnd, end);
        for (std::int64_t f = from; f < to; ++f)
            out[f - position_] = tones::SquareSample(tone.frequencyHz, std::uint64_t(f - tone.start), kRate);
        if (toneEnd > end) break;
        laid_.pop();
    }
    if (lastEnd_ > position_) heardAllNs_ = heardNs + FramesToNs(lastEnd_ - position_);
    laidCount_ += std::int64_t(taken);
    position_ = end;

    data.chunk->offset = 0;
    data.chunk->stride = sizeof(std::int16_t);
    data.chunk->size = std::uint32_t(frames * sizeof(std::int16_t));
    b->size = std::uint64_t(frames);
    pw_.pw_stream_queue_buffer(stream_, b);
    cycled_ = true;

    // Idle: nothing laid is left, and no tone came for a while. The stream
    // leaves the graph's cycles until the next tone wakes it.
    if (laid_.empty() && taken == 0 && cycleNs - lastCallEndNs_ > idleAfterNs_) {
        running_ = false;
        bool idle = false;
        if (mutex_.try_lock()) {
            idle = pending_.empty();
            if (idle) busy_ = false;
            mutex_.unlock();
        }
        if (idle && active_.load()) pw_loop_signal_event(pw_.pw_thread_loop_get_loop(loop_), wake_);
    }
}

void PipeWireOutput::drain(Clock::time_point until)
{
    // Every tone handed over is laid, and the last frame laid has been heard.
    const auto heardAll = [&] { return laidCount_.load() == added_.load() && heardAllNs_.load() <= NowNs(); };
    while (!failed_.load() && Clock::now() < until && !heardAll())
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

}  // namespace pipewire
