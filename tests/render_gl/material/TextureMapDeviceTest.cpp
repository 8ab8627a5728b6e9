#include "render_gl/core/RenderFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/render/material/ModelTextureMap.h"

#include <functional>
#include <string>

using namespace Brak;
using rendertest::RenderFixture;

namespace {

using Texture = _com_ptr_t<IDirect3DBaseTexture9>;
constexpr DWORD kMarker = 0x77;

class TextureMapDeviceTest : public RenderFixture {
protected:
    // Replaces the fixture's device by one created under a caps edit.
    void recreateDevice(std::function<void(D3DCAPS9&)> edit)
    {
        setDevice(nullptr);
        ASSERT_EQ(device->Release(), 0u);
        device = nullptr;
        d3d9test::setCapsEdit(std::move(edit));
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK);
        d3d9test::setCapsEdit({});
    }

    // What block sets on stage: each of the seven states the maps record,
    // "-" when the block leaves it alone. "none" without a block.
    std::string recorded(IDirect3DStateBlock9* block, DWORD stage)
    {
        if (!block)
            return "none";
        const D3DSAMPLERSTATETYPE samplers[] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU,
                                                D3DSAMP_ADDRESSV};
        const D3DTEXTURESTAGESTATETYPE stages[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
        for (auto type : samplers)
            device->SetSamplerState(stage, type, kMarker);
        for (auto type : stages)
            device->SetTextureStageState(stage, type, kMarker);
        EXPECT_EQ(block->Apply(), D3D_OK);
        std::string text;
        auto add = [&](DWORD value) {
            if (!text.empty())
                text += ' ';
            text += value == kMarker ? std::string("-") : std::to_string(value);
        };
        for (auto type : samplers) {
            DWORD value = 0;
            device->GetSamplerState(stage, type, &value);
            add(value);
        }
        for (auto type : stages) {
            DWORD value = 0;
            device->GetTextureStageState(stage, type, &value);
            add(value);
        }
        return text;
    }

    CMatrix transformOf(DWORD stage)
    {
        D3DMATRIX m{};
        device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m);
        return CMatrix(m);
    }
    void setTransformOf(DWORD stage, const CMatrix& m)
    {
        device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m);
    }
};

// Caps with and without the anisotropic filter, whatever the driver has.
constexpr DWORD kAnisotropicFilters = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
void withAnisotropy(D3DCAPS9& caps)
{
    caps.TextureFilterCaps |= kAnisotropicFilters;
    caps.MaxAnisotropy = 16;
}
void withoutAnisotropy(D3DCAPS9& caps)
{
    caps.TextureFilterCaps &= ~kAnisotropicFilters;
    caps.MaxAnisotropy = 1;
}

CMatrix scaling(float s) { return CMatrix::createScaling(CVector3<float>(s, s, s)); }

CMatrix translated(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

struct MapCase {
    const char* what;
    std::function<void(JModelTextureMap&)> setup;
    DWORD stage;
    const char* apply;
    const char* restore;
};

// Fields: mag min mip addressU addressV coordIndex transformFlags.
TEST_F(TextureMapDeviceTest, BlocksRecordOnlyWhatDiffersFromTheDeviceDefaults)
{
    recreateDevice(withAnisotropy);
    startDevice();
    ASSERT_EQ(getDefaultMagFilter(), D3DTEXF_ANISOTROPIC);
    ASSERT_EQ(getDefaultMipFilter(), D3DTEXF_LINEAR);
    const MapCase cases[] = {
        {"defaults on stage 0", [](JModelTextureMap&) {}, 0, "- - - - - - -", "none"},
        {"defaults on stage 1", [](JModelTextureMap&) {}, 1, "- - - - - 0 -", "- - - - - 1 -"},
        {"lower filters", [](JModelTextureMap& m) { m.setFilters(2, 1, 1); }, 0, "2 1 1 - - - -", "3 3 2 - - - -"},
        {"filters at the defaults", [](JModelTextureMap& m) { m.setFilters(3, 3, 2); }, 2, "- - - - - 0 -",
         "- - - - - 2 -"},
        {"clamp and mirror",
         [](JModelTextureMap& m) {
             m.setWrapModeU(3);
             m.setWrapModeV(2);
         },
         0, "- - - 3 2 - -", "- - - 1 1 - -"},
        {"generated transform without flags", [](JModelTextureMap& m) { m.setCoordSource(0x01000000); }, 0,
         "- - - - - - 3", "- - - - - - 0"},
        {"coordinate generation and flags",
         [](JModelTextureMap& m) {
             m.setCoordSource(D3DTSS_TCI_CAMERASPACEPOSITION | 3);
             m.setCoordTransformFlags(D3DTTFF_COUNT2);
         },
         3, "- - - - - 131075 2", "- - - - - 3 0"},
        {"coordinate set equal to the stage", [](JModelTextureMap& m) { m.setCoordSource(5); }, 5, "- - - - - - -",
         "none"},
    };
    for (const MapCase& c : cases) {
        CRefPtr<JModelTextureMap> map(new JModelTextureMap());
        c.setup(*map);
        JModelTextureMap::applyStage(map.get(), c.stage, false);
        EXPECT_EQ(recorded(map->getApplyBlock(c.stage), c.stage), c.apply) << c.what;
        EXPECT_EQ(recorded(map->getRestoreBlock(c.stage), c.stage), c.restore) << c.what;
    }
}

TEST_F(TextureMapDeviceTest, FiltersAreLoweredNeverRaised)
{
    struct Case {
        DWORD mag, min, mip;
        const char* anisotropic;
        const char* linear;
    } cases[] = {
        {3, 3, 2, "- - - - - - -", "- - - - - - -"},
        {2, 2, 1, "2 2 1 - - - -", "- - 1 - - - -"},
        {1, 1, 0, "1 1 0 - - - -", "1 1 0 - - - -"},
        {2, 3, 2, "2 - - - - - -", "- - - - - - -"},
    };
    for (const bool anisotropic : {true, false}) {
        recreateDevice(anisotropic ? withAnisotropy : withoutAnisotropy);
        startDevice();
        ASSERT_EQ(getDefaultMagFilter(), anisotropic ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR);
        for (const Case& c : cases) {
            CRefPtr<JModelTextureMap> map(new JModelTextureMap());
            map->setFilters(c.mag, c.min, c.mip);
            JModelTextureMap::applyStage(map.get(), 0, false);
            EXPECT_EQ(recorded(map->getApplyBlock(0), 0), anisotropic ? c.anisotropic : c.linear)
                << c.mag << c.min << c.mip << (anisotropic ? " anisotropic" : " linear");
        }
    }
    // The restore block of a linear device puts its own defaults back.
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    map->setFilters(1, 1, 0);
    JModelTextureMap::applyStage(map.get(), 0, false);
    EXPECT_EQ(recorded(map->getRestoreBlock(0), 0), "2 2 2 - - - -");
}

TEST_F(TextureMapDeviceTest, GeneratedTransformsFollowTheDrawnNodeInCameraSpace)
{
    startDevice();
    CRefPtr<JGroup> rig(new JGroup(translated(0, 0, -10)));
    CRefPtr<JCamera> camera(new JCamera(1.0f, 1, 100));
    rig->addChild(camera.get());
    rig->attachChild(*camera);
    camera->makeCurrent();
    CMatrix placed = scaling(2);
    placed._41 = 1;
    placed._42 = 2;
    placed._43 = 3;
    CRefPtr<JNode> node(new JNode(placed));

    CMatrix kept = scaling(0.5f);
    kept._41 = -0.5f;
    kept._42 = -1;
    kept._43 = -6.5f;
    CMatrix keptScaled = kept * scaling(3);
    struct Case {
        std::uint32_t source;
        std::uint32_t flags;
        JNode* drawn;
        CMatrix expected;
    } cases[] = {
        {0x01000000, 0, node.get(), kept},
        {0x02000000, 0, node.get(), scaling(0.5f)},
        {0x0F000000, 0, node.get(), scaling(0.5f)},
        {0x11000000, 0, node.get(), CMatrix::identity()},
        {0x01000000, 0, rig.get(), CMatrix::identity()}, // the camera's own frame
        {0x01000000, 2, node.get(), keptScaled},
        {0x10000001, 2, node.get(), scaling(3)},
    };
    for (const Case& c : cases) {
        CRefPtr<JModelTextureMap> map(new JModelTextureMap());
        map->setCoordSource(c.source);
        map->setCoordTransformFlags(c.flags);
        map->setTransform(scaling(3));
        setTransformOf(1, scaling(7));
        JModelTextureMap::applyStage(map.get(), 1, false);
        EXPECT_EQ(transformOf(1), scaling(7)) << "no static transform with a generated one";
        JModelTextureMap::applyTransform(map.get(), 1, c.drawn);
        const CMatrix m = transformOf(1);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&m._11)[i], (&c.expected._11)[i], 1e-5f) << std::hex << c.source << " element " << i;
    }
    rig->removeChildAt(0);
}

TEST_F(TextureMapDeviceTest, AStaticTransformSurvivesApplyTransform)
{
    startDevice();
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    map->setCoordTransformFlags(D3DTTFF_COUNT2);
    map->setTransform(scaling(3));
    JModelTextureMap::applyStage(map.get(), 2, false);
    EXPECT_EQ(transformOf(2), scaling(3));
    JModelTextureMap::applyTransform(map.get(), 2, nullptr);
    EXPECT_EQ(transformOf(2), scaling(3));

    // Without flags no static transform is set.
    CRefPtr<JModelTextureMap> plain(new JModelTextureMap());
    plain->setTransform(scaling(5));
    JModelTextureMap::applyStage(plain.get(), 2, false);
    EXPECT_EQ(transformOf(2), scaling(3));
}

TEST_F(TextureMapDeviceTest, ChangesAndDeviceLossDropTheBlocks)
{
    startDevice();
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    JModelTextureMap::applyStage(map.get(), 1, false);
    ASSERT_NE(map->getApplyBlock(1), nullptr);
    ASSERT_NE(map->getRestoreBlock(1), nullptr);

    map->setWrapModeU(3);
    EXPECT_EQ(map->getApplyBlock(1), nullptr);
    EXPECT_EQ(map->getRestoreBlock(1), nullptr);
    JModelTextureMap::applyStage(map.get(), 1, false);
    EXPECT_EQ(recorded(map->getApplyBlock(1), 1), "- - - 3 - 0 -") << "the new value recorded";

    restoreDevice(false);
    EXPECT_EQ(map->getApplyBlock(1), nullptr);
    restoreDevice(true);
    map->setCoordSource(1);
    JModelTextureMap::applyStage(map.get(), 1, false);
    EXPECT_EQ(recorded(map->getApplyBlock(1), 1), "- - - 3 - - -");
}

TEST_F(TextureMapDeviceTest, BindingRestoringAndNullMaps)
{
    startDevice();
    IDirect3DTexture9* created = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &created, nullptr), D3D_OK);
    const Texture texture(created, false);
    CRefPtr<JValue<Texture>> value(new JValue<Texture>(texture));
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(value.get()));
    map->setWrapModeV(3);

    auto bound = [&](DWORD stage) {
        IDirect3DBaseTexture9* t = nullptr;
        device->GetTexture(stage, &t);
        if (t)
            t->Release();
        return t;
    };
    const int sets = getRenderStats().textureSets;
    JModelTextureMap::applyStage(map.get(), 4, false);
    EXPECT_EQ(bound(4), nullptr);
    JModelTextureMap::applyStage(map.get(), 4, true);
    EXPECT_EQ(bound(4), texture);
    EXPECT_EQ(getRenderStats().textureSets, sets + 1);
    DWORD address = 0;
    device->GetSamplerState(4, D3DSAMP_ADDRESSV, &address);
    EXPECT_EQ(address, 3u);
    JModelTextureMap::restoreStage(map.get(), 4);
    device->GetSamplerState(4, D3DSAMP_ADDRESSV, &address);
    EXPECT_EQ(address, 1u);

    JModelTextureMap::restoreStage(nullptr, 4);
    JModelTextureMap::applyStage(nullptr, 4, false);
    EXPECT_EQ(bound(4), nullptr) << "a null map unbinds the stage";

    // The value's own stage state binds through the render core.
    value->getStageState(6).apply();
    EXPECT_EQ(bound(6), texture);
    EXPECT_EQ(getRenderStats().textureSets, sets + 2);
    device->SetTexture(6, nullptr);
}

} // namespace
