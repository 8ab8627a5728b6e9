// Libraries opened at run time. The game's first frame needs none of video
// decoding, sound or font rasterising, so the stand-ins over those libraries
// open them on first use (after the first Present) instead of having the
// loader map them, and everything they pull in, before main.
//
// A library is opened by its runtime name (the soname the build linked
// against, so the headers match), kept open for the program's life, and
// every function the caller binds must be found. Anything missing is an
// error naming the library (and the function), never a crash.
#pragma once

#include <cstring>
#include <string>

namespace platform {

class CSharedLibrary {
public:
    // Opens the library; a failure is kept in error().
    explicit CSharedLibrary(const char* soname);
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // Binds function to the library's symbol of that name; a missing one
    // leaves it null and records the first such error.
    template <class F>
    void bind(F*& function, const char* name)
    {
        void* address = find(name);
        static_assert(sizeof(address) == sizeof(function));
        std::memcpy(&function, &address, sizeof(address));
    }

    // True while the library opened and every bound function was found.
    bool ok() const { return error_.empty(); }
    // Empty, or one line: "cannot load <soname>: <reason>".
    const std::string& error() const { return error_; }
    const std::string& soname() const { return soname_; }

private:
    void* find(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string error_;
};

// Writes error (one line) to standard error once per distinct text; the
// stand-ins call it when a library they need does not load.
void reportLibraryError(const std::string& error);

} // namespace platform
