#pragma once
// A shared library opened at run time rather than linked, and the symbols
// looked up in it by name: on a machine without the library (or with an older
// one that lacks a symbol) the program still starts, and leaves out what
// needed it.
//
// A library once opened is never closed: what was found in it stays usable
// for the program's life, and some (PipeWire) cannot be unloaded safely.
#include <dlfcn.h>

#include <string>

namespace platform {

class RunTimeLibrary {
public:
    explicit RunTimeLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_) return;
        const char* why = ::dlerror();
        error_ = why ? why : std::string(soname) + ": cannot be opened";
    }
    RunTimeLibrary(const RunTimeLibrary&) = delete;
    RunTimeLibrary& operator=(const RunTimeLibrary&) = delete;

    // Looks `name` up into `symbol` (a function pointer, or a pointer to the
    // data a library exports); null, with the first missing name kept in
    // error(), when it is not there.
    template <class Pointer>
    bool find(Pointer& symbol, const char* name)
    {
        symbol = handle_ ? reinterpret_cast<Pointer>(::dlsym(handle_, name)) : nullptr;
        if (!symbol && error_.empty()) error_ = std::string(name) + " missing";
        return symbol != nullptr;
    }

    // Opened, and every name looked up so far found.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    void* handle_;
    std::string error_;
};

}  // namespace platform
