// The count of GL objects made and not deleted, per kind, through the
// device's entry points.
#include "DeviceFixture.h"
#include "platform/d3d9/GlApi.h"

#include <set>
#include <string>
#include <string_view>

namespace {

using Brak::gl::ObjectKind;

class LiveObjects : public testsupport::DeviceFixture {};

// Makes count objects of the kind and deletes them again, checking the
// count in between; a name deleted twice is counted once.
void makeAndDelete(ObjectKind kind, int count)
{
    namespace gl = Brak::gl;
    // The count is compared with this starting value, so objects already alive don't disturb the
    // test.
    const std::size_t before = gl::liveObjects(kind);
    // There is room for three names, so count must not exceed 3.
    GLuint names[3] = {};
    // There is no default case: a kind without a case here would make nothing and fail the count
    // check after the switch.
    switch (kind) {
    case ObjectKind::Buffer: gl::GenBuffers(count, names); break;
    case ObjectKind::Texture: gl::GenTextures(count, names); break;
    case ObjectKind::VertexArray: gl::GenVertexArrays(count, names); break;
    case ObjectKind::Framebuffer: gl::GenFramebuffers(count, names); break;
    case ObjectKind::Renderbuffer: gl::GenRenderbuffers(count, names); break;
    case ObjectKind::Sampler: gl::GenSamplers(count, names); break;
    case ObjectKind::Query: gl::GenQueries(count, names); break;
    // GL makes shaders and programs one per call and returns the name, unlike the kinds above,
    // which fill an array.
    case ObjectKind::Shader:
        for (int i = 0; i < count; ++i)
            names[i] = gl::CreateShader(GL_FRAGMENT_SHADER);
        break;
    case ObjectKind::Program:
        for (int i = 0; i < count; ++i)
            names[i] = gl::CreateProgram();
        break;
    }
    EXPECT_EQ(gl::liveObjects(kind), before + std::size_t(count));
    // The second round passes names that are already deleted. The count must stay at its starting
    // value rather than fall by count again.
    for (int twice = 0; twice < 2; ++twice) {
        switch (kind) {
        case ObjectKind::Buffer: gl::DeleteBuffers(count, names); break;
        case ObjectKind::Texture: gl::DeleteTextures(count, names); break;
        case ObjectKind::VertexArray: gl::DeleteVertexArrays(count, names); break;
        case ObjectKind::Framebuffer: gl::DeleteFramebuffers(count, names); break;
        case ObjectKind::Renderbuffer: gl::DeleteRenderbuffers(count, names); break;
        case ObjectKind::Sampler: gl::DeleteSamplers(count, names); break;
        case ObjectKind::Query: gl::DeleteQueries(count, names); break;
        case ObjectKind::Shader:
            for (int i = 0; i < count; ++i)
                gl::DeleteShader(names[i]);
            break;
        case ObjectKind::Program:
            for (int i = 0; i < count; ++i)
                gl::DeleteProgram(names[i]);
            break;
        }
        EXPECT_EQ(gl::liveObjects(kind), before);
    }
}

TEST_F(LiveObjects, EachKindCountsWhatIsMadeUntilItIsDeleted)
{
    // This relies on the kinds being numbered from 0 without gaps, so a new kind is picked up
    // through kObjectKinds but also needs its cases in makeAndDelete.
    for (int k = 0; k < Brak::gl::kObjectKinds; ++k) {
        const auto kind = ObjectKind(k);
        SCOPED_TRACE(Brak::gl::objectKindName(kind));
        makeAndDelete(kind, 3);
    }
}

// Every entry point that makes an object ("Gen…" or "Create…") is the
// making call of a counted kind.
TEST(LiveObjectKinds, EveryMakingEntryPointIsCounted)
{
    // This test compares names only and calls no GL, so it runs without the device fixture.
    std::set<std::string> counted;
// Stringising the make argument collects the name of the call that makes each kind.
#define BRAK_GL_MAKER(kind, make, drop) counted.insert(#make);
    BRAK_GL_OBJECT_KINDS(BRAK_GL_MAKER)
#undef BRAK_GL_MAKER
    std::set<std::string> makers;
// GenerateMipmap starts with "Gen" but fills the levels of an existing texture, so it is left out.
// GenBuffers, for example, passes the first test and is collected.
#define BRAK_GL_ENTRY(type, name) \
    if (std::string_view(#name).starts_with("Gen") && std::string_view(#name) != "GenerateMipmap") \
        makers.insert(#name); \
    if (std::string_view(#name).starts_with("Create")) \
        makers.insert(#name);
    BRAK_GL_FUNCTIONS(BRAK_GL_ENTRY)
#undef BRAK_GL_ENTRY
    EXPECT_EQ(makers, counted);
    // A set drops duplicates, so this size also shows that no two kinds name the same making call.
    EXPECT_EQ(counted.size(), std::size_t(Brak::gl::kObjectKinds));
}

} // namespace
