#pragma once
// The PipeWire client library (libpipewire-0.3.so.0), opened at run time
// rather than linked, like libpulse: the program starts and runs without it
// (tones then go through PulseAudio's protocol, or are silent). Only the
// functions the tone output calls are looked up; the registry, core and loop
// calls it also makes are inline dispatches through PipeWire's interfaces and
// need no symbol.
#include <pipewire/pipewire.h>

#include <string>

namespace pipewire {

#define BELMORA_PIPEWIRE_FUNCTIONS(X) \
    X(pw_init)                        \
    X(pw_thread_loop_new)             \
    X(pw_thread_loop_get_loop)        \
    X(pw_thread_loop_start)           \
    X(pw_thread_loop_stop)            \
    X(pw_thread_loop_destroy)         \
    X(pw_thread_loop_lock)            \
    X(pw_thread_loop_unlock)          \
    X(pw_context_new)                 \
    X(pw_context_connect)             \
    X(pw_context_destroy)             \
    X(pw_core_disconnect)             \
    X(pw_proxy_destroy)               \
    X(pw_properties_new)              \
    X(pw_stream_new)                  \
    X(pw_stream_add_listener)         \
    X(pw_stream_connect)              \
    X(pw_stream_set_active)           \
    X(pw_stream_get_state)            \
    X(pw_stream_get_time_n)           \
    X(pw_stream_dequeue_buffer)       \
    X(pw_stream_queue_buffer)         \
    X(pw_stream_destroy)

struct PipeWireLibrary {
#define BELMORA_PIPEWIRE_MEMBER(name) decltype(&::name) name = nullptr;
    BELMORA_PIPEWIRE_FUNCTIONS(BELMORA_PIPEWIRE_MEMBER)
#undef BELMORA_PIPEWIRE_MEMBER
    bool ok = false;
    std::string error;  // why it could not be opened

    // Opened (and pw_init called) once, on first use, and never closed:
    // unloading PipeWire is not safe.
    static const PipeWireLibrary& Get();

private:
    PipeWireLibrary();
};

}  // namespace pipewire
