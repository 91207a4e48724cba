/*
 * Fills the PulseAudio function pointers on the first Get(); ok and error report whether libpulse
 * opened and every name was found.
 */
#include "platform/pulse/pulse_library.h"

#include "platform/posix/run_time_library.h"

namespace pulse {

const PulseLibrary& PulseLibrary::Get()
{
    static const PulseLibrary library;
    return library;
}

PulseLibrary::PulseLibrary()
{
    // A function-local static, so the loader and its handle outlive the constructor.
    static platform::RunTimeLibrary library("libpulse.so.0");
#define BELMORA_PULSE_FIND(name) library.find(name, #name);
    BELMORA_PULSE_FUNCTIONS(BELMORA_PULSE_FIND)
#undef BELMORA_PULSE_FIND
    ok = library.ok();
    if (!ok) error = "libpulse: " + library.error();
}

}  // namespace pulse
