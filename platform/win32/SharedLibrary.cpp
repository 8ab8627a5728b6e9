#include "platform/win32/SharedLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <set>

namespace platform {

CSharedLibrary::CSharedLibrary(const char* soname) : soname_(soname ? soname : "")
{
    if (soname_.empty()) {
        error_ = "cannot load a library: no name was configured";
        return;
    }
    // Never closed: the functions bound from it live as long as the program.
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* reason = ::dlerror();
        error_ = "cannot load " + soname_ + ": " + (reason ? reason : "not found");
    }
}

void* CSharedLibrary::find(const char* name)
{
    if (!handle_)
        return nullptr;
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address && error_.empty())
        error_ = "cannot load " + soname_ + ": it has no function " + name;
    return address;
}

void reportLibraryError(const std::string& error)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(error).second)
        std::fprintf(stderr, "%s\n", error.c_str());
}

} // namespace platform
