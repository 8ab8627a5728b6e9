// Skinned models on a headless 160 x 120 device: skin blocks written as
// files into the mounted folder, bone nodes posed by hand, fixed-function
// materials (vertex colours or one colour each), and the device made again
// under other blending caps.
#pragma once

#include "ModelFixture.h"
#include "render/model/SkinBlockBytes.h"

#include "engine/render/model/SkinnedModel.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace skintest {

constexpr std::uint32_t kBackground = 0xFF000040u;

inline Brak::CMatrix rotationX(float angle)
{
    Brak::CMatrix m;
    D3DXMatrixRotationX(&m, angle);
    return m;
}
inline Brak::CMatrix rotationZ(float angle)
{
    Brak::CMatrix m;
    D3DXMatrixRotationZ(&m, angle);
    return m;
}
inline Brak::CMatrix translation(float x, float y, float z)
{
    return Brak::CMatrix::createTranslation(Brak::CVector3<float>(x, y, z));
}
inline Brak::CMatrix scaling(float x, float y, float z)
{
    return Brak::CMatrix::createScaling(Brak::CVector3<float>(x, y, z));
}

// The chain's bones bent by `bend` radians in all, spread evenly over its
// seven joints: bone b is bone b - 1's frame turned about z and moved one
// unit along its x. Unbent, each bone sits at its bind matrix.
inline std::vector<Brak::CMatrix> bentChain(float bend)
{
    std::vector<Brak::CMatrix> world{Brak::CMatrix::identity()};
    for (int b = 1; b < 8; ++b)
        world.push_back(rotationZ(bend / 7) * translation(1, 0, 0) * world.back());
    return world;
}

class SkinFixture : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        placeCamera();
    }
    // The chain in view: the camera orbits the bent chain's middle, tilted
    // down a little. A new camera, so that its transforms reach the device.
    void placeCamera()
    {
        cameraHolder = new Brak::JGroup(translation(0, 0, -6.5f) * rotationX(0.3f) * translation(2.9f, 1.3f, 0));
        camera = new Brak::JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();
    }
    void TearDown() override
    {
        Brak::d3d9test::setCapsEdit({});
        ModelFixture::TearDown();
    }

    // The device released and made again under caps edit (empty: the
    // device's own caps), then handed to the renderer as the framework does.
    void recreateDevice(std::function<void(D3DCAPS9&)> edit)
    {
        Brak::setDevice(nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        ASSERT_EQ(device->Release(), 0u);
        device = nullptr;
        Brak::d3d9test::setCapsEdit(std::move(edit));
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
            D3D_OK);
        startDevice();
        placeCamera();
    }
    static void plainBlending(D3DCAPS9& caps) { caps.MaxVertexBlendMatrixIndex = 0; }
    static void noBlending(D3DCAPS9& caps) { caps.MaxVertexBlendMatrices = 0; }

    Brak::CRefPtr<JMappedMemory> skinFile(const std::string& name, const skinbytes::CSkin& skin)
    {
        dir.write(name, skinbytes::buildSkin(skin));
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, nullptr);
        return file;
    }

    // A fixed-function material: the vertex colours, or colour argb for
    // every pixel; blend mode 1 (alpha) when asked.
    Brak::CRefPtr<Brak::JMaterial2> fixedMaterial(std::uint32_t argb = 0, bool blended = false)
    {
        std::ostringstream text;
        text << "technique F { pass P0 { Lighting = FALSE; CullMode = None; ";
        if (argb == 0)
            text << "ColorOp[0] = SelectArg2; ColorArg2[0] = Diffuse; AlphaOp[0] = SelectArg2; AlphaArg2[0] = Diffuse; ";
        else
            text << "TextureFactor = " << argb << "; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; "
                 << "AlphaOp[0] = SelectArg1; AlphaArg1[0] = TFactor; ";
        text << "} }\n";
        const std::string name = "Shaders/fixed" + std::to_string(effects.size()) + ".fx";
        dir.write(name, text.str());
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, nullptr);
        effects.emplace_back(new Brak::JMappedShader(file.get(), ""));
        Brak::CRefPtr<Brak::JMaterial2> m(new Brak::JMaterial2(effects.back().get()));
        m->setModeWord(Brak::JMaterial2::CullMode, D3DCULL_NONE);
        if (blended)
            m->setModeWord(Brak::JMaterial2::BlendMode, 1);
        return m;
    }

    // Bone nodes (in no group) at the given world matrices.
    static std::vector<Brak::CRefPtr<Brak::JNode>> boneNodes(const std::vector<Brak::CMatrix>& world)
    {
        std::vector<Brak::CRefPtr<Brak::JNode>> out;
        for (const Brak::CMatrix& m : world)
            out.emplace_back(new Brak::JNode(m));
        return out;
    }

    Brak::CRefPtr<Brak::JSkinnedModel> skinnedModel(const std::string& file, const skinbytes::CSkin& skin,
        const std::vector<Brak::CRefPtr<Brak::JNode>>& bones, std::vector<Brak::CRefPtr<Brak::JMaterial2>> materials)
    {
        Brak::CRefPtr<Brak::JSkinnedModel> model(new Brak::JSkinnedModel());
        model->changeBones() = bones;
        model->changeMaterials() = std::move(materials);
        model->setMesh(new Brak::JSkinnedMesh(skinFile(file, skin).get()));
        return model;
    }

    // The pixels that are not the background.
    int coverage(const std::vector<std::uint32_t>& pixels) const
    {
        int n = 0;
        for (std::uint32_t p : pixels)
            n += !testsupport::colourNear(p, kBackground, 0);
        return n;
    }

    void expectEdgesClear(const std::vector<std::uint32_t>& pixels)
    {
        for (UINT x = 0; x < modeltest::kImageWidth; ++x) {
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, 0), kBackground, 0)) << "top row at " << x;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, modeltest::kImageHeight - 1), kBackground, 0))
                << "bottom row at " << x;
        }
        for (UINT y = 0; y < modeltest::kImageHeight; ++y) {
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 0, y), kBackground, 0)) << "left column at " << y;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, modeltest::kImageWidth - 1, y), kBackground, 0))
                << "right column at " << y;
        }
    }

    // Pixels further apart than tolerance in some channel.
    static int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int tolerance)
    {
        int n = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += !testsupport::colourNear(a[i], b[i], tolerance);
        return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }

    // Writes the back buffer as a reference PNG into $BRAK_WRITE_REFERENCES.
    void writeReference(const std::string& name)
    {
        const char* folder = std::getenv("BRAK_WRITE_REFERENCES");
        if (!folder || !*folder)
            return;
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        std::filesystem::create_directories(folder);
        EXPECT_EQ(D3DXSaveSurfaceToFileA((std::string(folder) + "/" + name).c_str(), D3DXIFF_PNG, back, nullptr, nullptr),
            D3D_OK);
        back->Release();
    }

    // Pixels of the reference PNG tests/data/render/skin/<name>, or empty.
    std::vector<std::uint32_t> reference(const std::string& name)
    {
        const std::string path = std::string(BRAK_TEST_DATA_DIR) + "/render/skin/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {};
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const UINT w = modeltest::kImageWidth;
        const UINT h = modeltest::kImageHeight;
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr), D3D_OK);
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                      D3DX_FILTER_NONE, 0, nullptr),
            D3D_OK);
        std::vector<std::uint32_t> pixels(std::size_t(w) * h);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(&pixels[std::size_t(y) * w], static_cast<const BYTE*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch,
                w * 4);
        surface->UnlockRect();
        surface->Release();
        return pixels;
    }
};

} // namespace skintest
