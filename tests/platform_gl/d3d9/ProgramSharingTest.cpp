// Fixed-function state combinations whose generated code is the same draw
// with one GL program.
#include "DeviceFixture.h"
#include "platform/d3d9/DeviceImpl.h"

namespace {

using testsupport::colourNear;

struct ColourVertex {
    float x, y, z, rhw;
    DWORD colour;
};
constexpr DWORD kColourFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class ProgramSharing : public testsupport::DeviceFixture {
protected:
    // The cast is unchecked, so it holds only while the fixture's device really is a
    // Brak::d3d9::Device; it is needed to reach the key and program counters, which the Direct3D
    // interface lacks.
    Brak::d3d9::Device& impl() { return *static_cast<Brak::d3d9::Device*>(device); }

    // Draws a quad of one colour over the whole target, in a scene of its own. A failed ASSERT
    // here leaves only this helper, and the calling test runs on.
    void drawQuad(DWORD colour)
    {
        const float w = float(kWidth), h = float(kHeight);
        const ColourVertex quad[4] = {{0, 0, 0.5f, 1, colour}, {w, 0, 0.5f, 1, colour}, {0, h, 0.5f, 1, colour},
                                      {w, h, 0.5f, 1, colour}};
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, kColourFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, quad, sizeof(quad));
        vb->Unlock();
        device->SetFVF(kColourFvf);
        device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }
};

TEST_F(ProgramSharing, StatesThatLeaveTheCodeAloneShareOneProgram)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    drawQuad(0xFF204080);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x204080));
    // Both counts are taken after the first draw, so the checks below measure growth and don't
    // depend on what was generated earlier.
    const std::size_t keys = impl().fixedFunctionKeys(), programs = impl().fixedFunctionPrograms();

    // Unlit vertices take their colour either way: a new combination, the
    // same code.
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    drawQuad(0xFF80C010);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x80C010));
    EXPECT_EQ(impl().fixedFunctionKeys(), keys + 1);
    EXPECT_EQ(impl().fixedFunctionPrograms(), programs);

    // Back to the first combination, and on to one that changes the code.
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // This combination has been drawn before, so it must add no key; the later check for keys + 2,
    // not keys + 3, depends on that.
    drawQuad(0xFF102030);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x102030));
    // Stage 0 now outputs the texture factor alone, so a quad with vertex colour 0x102030 must
    // come out as 0x00FF00. That needs different code, hence one more program as well as one more
    // key.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    drawQuad(0xFF102030);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x00FF00));
    EXPECT_EQ(impl().fixedFunctionKeys(), keys + 2);
    EXPECT_EQ(impl().fixedFunctionPrograms(), programs + 1);
}

} // namespace
