// The procedural texture value: its texture's shape, its device lifecycle
// and its following of the engine clock. The fills themselves are in
// EffectFileTest.cpp, through compiled texture shaders.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/material/ProceduralImage.h"

using namespace Brak;

namespace {

// A texture shader with or without an integer "time"; it records the times set.
class FakeTextureShader final : public ID3DXTextureShader {
public:
    explicit FakeTextureShader(bool time) : hasTime(time) {}

    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetFunction(ID3DXBuffer**) override { return E_NOTIMPL; }
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC*) override { return E_NOTIMPL; }
    HRESULT GetConstantDesc(D3DXHANDLE, D3DXCONSTANT_DESC*, UINT*) override { return E_NOTIMPL; }
    D3DXHANDLE GetConstant(D3DXHANDLE, UINT) override { return nullptr; }
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        ++lookups;
        return !parent && hasTime && std::string(name) == "time" ? timeHandle() : nullptr;
    }
    HRESULT SetDefaults() override { return E_NOTIMPL; }
    HRESULT SetValue(D3DXHANDLE, LPCVOID, UINT) override { return E_NOTIMPL; }
    HRESULT SetBool(D3DXHANDLE, BOOL) override { return E_NOTIMPL; }
    HRESULT SetInt(D3DXHANDLE constant, INT value) override
    {
        if (constant != timeHandle())
            return D3DERR_INVALIDCALL;
        times.push_back(value);
        return D3D_OK;
    }
    HRESULT SetIntArray(D3DXHANDLE, const INT*, UINT) override { return E_NOTIMPL; }
    HRESULT SetFloat(D3DXHANDLE, FLOAT) override { return E_NOTIMPL; }
    HRESULT SetFloatArray(D3DXHANDLE, const FLOAT*, UINT) override { return E_NOTIMPL; }
    HRESULT SetVector(D3DXHANDLE, const D3DXVECTOR4*) override { return E_NOTIMPL; }
    HRESULT SetMatrix(D3DXHANDLE, const D3DXMATRIX*) override { return E_NOTIMPL; }

    static D3DXHANDLE timeHandle() { return reinterpret_cast<D3DXHANDLE>(std::uintptr_t(0x77)); }

    bool hasTime;
    ULONG refs = 1;
    int lookups = 0;
    std::vector<INT> times;
};

// Shows the texture without filling it.
class JPeekImage : public JProceduralImage {
public:
    using JProceduralImage::JProceduralImage;
    IDirect3DBaseTexture9* getValueNoEvaluate() const { return value; }
};

class ProceduralImage : public rendertest::RenderFixture {};

TEST_F(ProceduralImage, TheTextureIsOneManagedLevelMadeWithTheDeviceAndLeftToFill)
{
    FakeTextureShader shader(false);
    CRefPtr<JPeekImage> image(new JPeekImage(D3DFMT_R5G6B5, 16, 8, &shader));
    EXPECT_EQ(shader.refs, 2u);
    image->setInvalid(false);
    EXPECT_EQ(image->getValueNoEvaluate(), nullptr) << "no device, no texture";

    startDevice();
    IDirect3DBaseTexture9* base = image->getValueNoEvaluate();
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(image->isValid()) << "a new texture must be filled by the next read";
    EXPECT_EQ(base->GetLevelCount(), 1u);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture)), S_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    texture->Release();
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 8u);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

    setDevice(nullptr);
    EXPECT_EQ(image->getValueNoEvaluate(), nullptr);
    startDevice();
    EXPECT_NE(image->getValueNoEvaluate(), nullptr);
    EXPECT_FALSE(image->isValid());
    image = nullptr;
    EXPECT_EQ(shader.refs, 1u);
}

TEST_F(ProceduralImage, OnlyAShaderWithTimeFollowsTheClock)
{
    for (bool time : {true, false}) {
        FakeTextureShader shader(time);
        CRefPtr<JProceduralImage> image(new JProceduralImage(D3DFMT_A8R8G8B8, 4, 4, &shader));
        image->setInvalid(false);
        EXPECT_EQ(shader.lookups, 1);
        EXPECT_EQ(image->getTimeConstant(), time ? FakeTextureShader::timeHandle() : nullptr);
        image->setValid(true);
        advanceClock(16);
        EXPECT_EQ(image->isValid(), !time) << (time ? "with" : "without") << " time";

        // Unregistered, the clock lets it be.
        image->setInvalid(true);
        image->setValid(true);
        advanceClock(16);
        EXPECT_TRUE(image->isValid());
    }
}

} // namespace
