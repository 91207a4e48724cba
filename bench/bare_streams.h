#pragma once
// The floors of call to sound: a bare stream of each server, with the
// smallest buffer it allows, that plays a click (the tone's own samples) as
// soon as it is called, with nothing else around it: no timeline, no fixed
// latency, no pauses kept. latency_bench records it the way it records the
// tone engine, so the engine's figures can be set against what the server
// itself gives on this machine in the same run.
//
//   BarePulseStream     pa_simple, tlength of one frame (the server raises it
//                       to its least), prebuf as much: it starts with the click
//   BarePipeWireStream  a pw_stream of one graph quantum (node.latency), the
//                       click written in the first cycle after the call, on
//                       the real-time data thread
#include <pipewire/pipewire.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

class BarePulseStream {
public:
    BarePulseStream()
    {
        pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 1};
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = sizeof(std::int16_t);
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        int err = 0;
        stream_ = pa_simple_new(nullptr, "belmora-floor", PA_STREAM_PLAYBACK, nullptr, "click", &format,
                                nullptr, &attr, &err);
        if (!stream_) why_ = pa_strerror(err);
    }
    ~BarePulseStream()
    {
        if (stream_) pa_simple_free(stream_);
    }
    bool ok() const { return stream_ != nullptr; }
    const std::string& why() const { return why_; }
    // Blocks while the server's small buffer is full: about the click's length.
    void play(const std::vector<std::int16_t>& click)
    {
        pa_simple_write(stream_, click.data(), click.size() * sizeof(std::int16_t), nullptr);
    }

private:
    pa_simple* stream_ = nullptr;
    std::string why_;
};

// libpipewire is linked here (the bench only): the program itself opens it at run time.
class BarePipeWireStream {
public:
    explicit BarePipeWireStream(int quantum)
    {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("belmora-floor", nullptr);
        events_.version = PW_VERSION_STREAM_EVENTS;
        events_.process = [](void* self) { static_cast<BarePipeWireStream*>(self)->process(); };
        const std::string latency = std::to_string(quantum) + "/48000";
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                                 "Playback", PW_KEY_NODE_LATENCY, latency.c_str(),
                                                 PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
        pw_thread_loop_lock(loop_);
        stream_ =
            pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "belmora-floor", props, &events_, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_S16;
        info.rate = 48000;
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        ok_ = stream_ &&
              pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                PW_STREAM_FLAG_RT_PROCESS),
                                params, 1) >= 0;
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_start(loop_);
    }
    ~BarePipeWireStream()
    {
        pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        pw_thread_loop_destroy(loop_);
    }
    bool ok() const { return ok_; }
    void play(const std::vector<std::int16_t>& click)
    {
        std::lock_guard lock(mutex_);
        click_ = click;
        at_ = 0;
    }

private:
    void process()
    {
        pw_buffer* b = pw_stream_dequeue_buffer(stream_);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        auto* out = static_cast<std::int16_t*>(d.data);
        const std::size_t room = d.maxsize / sizeof(std::int16_t);
        const std::size_t frames = std::min<std::size_t>(room, b->requested ? b->requested : 256);
        std::fill(out, out + frames, std::int16_t(0));
        if (mutex_.try_lock()) {
            const std::size_t n = std::min(frames, click_.size() - at_);
            std::copy(click_.begin() + at_, click_.begin() + at_ + n, out);
            at_ += n;
            mutex_.unlock();
        }
        d.chunk->offset = 0;
        d.chunk->stride = sizeof(std::int16_t);
        d.chunk->size = std::uint32_t(frames * sizeof(std::int16_t));
        pw_stream_queue_buffer(stream_, b);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_stream_events events_{};
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<std::int16_t> click_;
    std::size_t at_ = 0;
};

}  // namespace bench
