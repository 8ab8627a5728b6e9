/*
 * Fills the global GL function pointers through SDL, then puts counting wrappers in front of the
 * calls that make and delete objects. Callers keep using the same pointers: a wrapper runs the
 * driver's call saved in real, then adds or removes the names in one set per kind. load has to run
 * with a context current before the pointers are used. liveObjects reports the size of a set, and
 * forgetObjects empties them all.
 */
#include "platform/d3d9/GlApi.h"

#include <SDL2/SDL.h>

#include <array>
#include <unordered_set>

namespace Brak::gl {
#define BRAK_GL_DEFINE(type, name) type name = nullptr;
BRAK_GL_FUNCTIONS(BRAK_GL_DEFINE)
#undef BRAK_GL_DEFINE
PFNGLCLIPCONTROLPROC ClipControl = nullptr;

namespace {

// The names made and not deleted yet, per kind.
std::array<std::unordered_set<GLuint>, kObjectKinds>& liveNames()
{
    static std::array<std::unordered_set<GLuint>, kObjectKinds> names;
    return names;
}

void made(ObjectKind kind, GLuint name)
{
    // Zero is no object: glCreateShader and glCreateProgram return it on failure, so it must not
    // count as live.
    if (name)
        liveNames()[std::size_t(kind)].insert(name);
}

void dropped(ObjectKind kind, GLuint name) { liveNames()[std::size_t(kind)].erase(name); }

// The driver's entry points behind the counting ones.
namespace real {
#define BRAK_GL_REAL(kind, make, drop) decltype(gl::make) make = nullptr; decltype(gl::drop) drop = nullptr;
BRAK_GL_OBJECT_KINDS(BRAK_GL_REAL)
#undef BRAK_GL_REAL
} // namespace real

// A counting entry point for each signature of the making and deleting calls.
template <ObjectKind K, auto* Real, class F>
struct Counting;

// Real is the address of a pointer in real, not its value, because a template argument must be
// constant and the driver's function is known only at run time. K separates kinds whose calls
// share a signature, such as GenBuffers and GenTextures.
template <ObjectKind K, auto* Real>
struct Counting<K, Real, void(APIENTRYP)(GLsizei, GLuint*)> {
    static void APIENTRY call(GLsizei n, GLuint* names)
    {
        (*Real)(n, names);
        for (GLsizei i = 0; names && i < n; ++i)
            made(K, names[i]);
    }
};
template <ObjectKind K, auto* Real>
struct Counting<K, Real, void(APIENTRYP)(GLsizei, const GLuint*)> {
    static void APIENTRY call(GLsizei n, const GLuint* names)
    {
        (*Real)(n, names);
        for (GLsizei i = 0; names && i < n; ++i)
            dropped(K, names[i]);
    }
};
template <ObjectKind K, auto* Real>
struct Counting<K, Real, GLuint(APIENTRYP)(GLenum)> {
    static GLuint APIENTRY call(GLenum type)
    {
        const GLuint name = (*Real)(type);
        made(K, name);
        return name;
    }
};
template <ObjectKind K, auto* Real>
struct Counting<K, Real, GLuint(APIENTRYP)()> {
    static GLuint APIENTRY call()
    {
        const GLuint name = (*Real)();
        made(K, name);
        return name;
    }
};
template <ObjectKind K, auto* Real>
struct Counting<K, Real, void(APIENTRYP)(GLuint)> {
    static void APIENTRY call(GLuint name)
    {
        (*Real)(name);
        // GL may keep an attached shader or a program in use for longer, but its name leaves the
        // count at once.
        dropped(K, name);
    }
};

} // namespace

bool load(const char** missing)
{
#define BRAK_GL_LOAD(type, name) \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)); \
    if (!name) { \
        if (missing) \
            *missing = "gl" #name; \
        return false; \
    }
    BRAK_GL_FUNCTIONS(BRAK_GL_LOAD)
#undef BRAK_GL_LOAD
    ClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
// Runs after the lookups above have stored the driver's addresses again, so a second load saves
// those in real and not a wrapper that would call itself.
#define BRAK_GL_COUNT(kind, make, drop) \
    real::make = make; \
    real::drop = drop; \
    make = &Counting<ObjectKind::kind, &real::make, decltype(real::make)>::call; \
    drop = &Counting<ObjectKind::kind, &real::drop, decltype(real::drop)>::call;
    BRAK_GL_OBJECT_KINDS(BRAK_GL_COUNT)
#undef BRAK_GL_COUNT
    return true;
}

std::size_t liveObjects(ObjectKind kind) { return liveNames()[std::size_t(kind)].size(); }

const char* objectKindName(ObjectKind kind)
{
    switch (kind) {
#define BRAK_GL_NAME(kind, make, drop) \
    case ObjectKind::kind: return #kind;
        BRAK_GL_OBJECT_KINDS(BRAK_GL_NAME)
#undef BRAK_GL_NAME
    }
    return "";
}

void forgetObjects()
{
    for (auto& names : liveNames())
        names.clear();
}

} // namespace Brak::gl
