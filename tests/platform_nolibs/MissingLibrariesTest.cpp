// The stand-ins when the libraries they open on first use do not load: this
// program runs with a library path where each of those names is an empty
// file. Every stand-in fails as it does without the service, with one line
// on standard error naming the library; nothing crashes.
#include "platform/com/ComCreate.h"
#include "platform/dshow/DShow.h"
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/gdi/FontBackend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(MissingLibraries, SoundHasNoDeviceAndNamesOpenAl)
{
    testing::internal::CaptureStderr();
    IDirectSound8* sound = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DSERR_NODRIVER);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(said, "cannot load " BRAK_SONAME_OPENAL ": ")) << said;
    EXPECT_EQ(said.find("cannot load", 1), std::string::npos) << "once: " << said;
}

TEST(MissingLibraries, VideoFilesDoNotOpenAndTheErrorNamesFfmpeg)
{
    IGraphBuilder* builder = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                  reinterpret_cast<void**>(&builder)),
        S_OK);
    testing::internal::CaptureStderr();
    IBaseFilter* source = nullptr;
    EXPECT_TRUE(FAILED(builder->AddSourceFilter(u"intro.wmv", u"SOURCE", &source)));
    EXPECT_EQ(source, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(platform::dshow::lastErrorText(), "cannot load " BRAK_SONAME_AVUTIL ": "))
        << platform::dshow::lastErrorText();
    EXPECT_TRUE(contains(said, BRAK_SONAME_AVUTIL)) << said;
    builder->Release();
}

TEST(MissingLibraries, FontsDoNotOpenAndTheErrorNamesFreeType)
{
    testing::internal::CaptureStderr();
    Brak::gdi::CFontRequest request;
    request.family = "Arial";
    request.height = -16;
    EXPECT_EQ(Brak::gdi::openFont(request), nullptr);
    EXPECT_EQ(Brak::gdi::openFont(request), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(said, "cannot load " BRAK_SONAME_FREETYPE ": ")) << said;
}

} // namespace
