/*
 * Opens libpipewire once, on the first Get(), and fills each listed member by looking up its own
 * name. The first failure is kept in error, and pw_init runs only when the open and every lookup
 * succeeded.
 */
#include "platform/pipewire/pipewire_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace pipewire {

const PipeWireLibrary& PipeWireLibrary::Get()
{
    static const PipeWireLibrary library;
    return library;
}

PipeWireLibrary::PipeWireLibrary()
{
    void* handle = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = dlerror();
        return;
    }
    const auto find = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        // Only the first missing name is recorded, so later failed lookups leave error unchanged.
        if (!fn && error.empty()) error = std::string("libpipewire: ") + name + " missing";
    };
#define BELMORA_PIPEWIRE_FIND(name) find(name, #name);
    BELMORA_PIPEWIRE_FUNCTIONS(BELMORA_PIPEWIRE_FIND)
#undef BELMORA_PIPEWIRE_FIND
    ok = error.empty();
    if (ok) pw_init(nullptr, nullptr);
}

}  // namespace pipewire
