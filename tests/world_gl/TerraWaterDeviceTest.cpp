// The terrain's water resources on a headless device: what creation builds
// for each bump source, the texels it writes, the parameters it binds, and
// how destruction and creation again release and rebuild them; the Fresnel
// reflection map's textures.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Interpolator.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/core/values/Value.h"
#include "engine/render/material/ImageSequence.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/ModelGroupData.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace Brak;
namespace tf = testsupport::texturefiles;

namespace {

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
const char* const waterNames[5] = {"noiseMap", "reflectionMap", "bumpMap", "reflectionTex2", "fresnelTex"};

// Level 0 of a 2D texture, as 32-bit or 16-bit or 8-bit texels row by row.
template <class T>
std::vector<T> readLevel0(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<T> out(std::size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&out[std::size_t(y) * desc.Width], static_cast<const std::uint8_t*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch,
                    desc.Width * sizeof(T));
    texture->UnlockRect(0);
    return out;
}

IDirect3DTexture9* asTexture(TextureValue* value)
{
    return value ? static_cast<IDirect3DTexture9*>(value->getValue().GetInterfacePtr()) : nullptr;
}

class TerraWaterDevice : public rendertest::RenderFixture {
protected:
    // Caps of the device made by SetUp: volume filtering unless taken away.
    virtual bool volumeFiltering() const { return true; }

    void SetUp() override
    {
        RenderFixture::SetUp();
        if (!volumeFiltering()) {
            // The same device again, made while the caps edit is installed.
            ASSERT_EQ(device->Release(), 0u);
            device = nullptr;
            d3d9test::setCapsEdit([](D3DCAPS9& caps) { caps.VolumeTextureFilterCaps = 0; });
            const HRESULT made = d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
            d3d9test::setCapsEdit({});
            ASSERT_EQ(made, D3D_OK);
        }
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        registerRenderSceneTypes();
        std::string elevation(32, '\0'), eco(16, '\0');
        dir.write("Terra/elevmap/m.raw", elevation);
        dir.write("Terra/ecomap/e_m.raw", eco);
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        terrain = new JTerra();
        terrain->setBounds(0, 0, 4, 4);
        terrain->setElevationMapFile("Terra/elevmap/m.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_m.raw");
        water = new JMaterial2(static_cast<EffectValue*>(nullptr));
        JTerra::CSurface s;
        s.type = -1;
        s.material = water;
        terrain->getSurfaces().push_back(s);
    }
    void TearDown() override
    {
        terrain = nullptr;
        water = nullptr;
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        clearResourceCaches();
        RenderFixture::TearDown();
        setSceneFileTypes(nullptr);
        shutdownResourceSystem();
    }
    void writeVolume()
    {
        tf::DdsShape shape;
        shape.width = shape.height = 4;
        shape.depth = 2;
        shape.format = tf::DdsFormat::X8R8G8B8;
        dir.write("Terra/waterNMap.dds", tf::dds(shape, [](unsigned, unsigned, unsigned, unsigned) { return 0xFF8080FFu; }));
    }
    bool bound(const char* name) const
    {
        return water->getTextureParameters().find(name) != water->getTextureParameters().end();
    }

    testsupport::TempDir dir;
    CRefPtr<JTerra> terrain;
    CRefPtr<JMaterial2> water;
};

class TerraWaterWithoutVolumes : public TerraWaterDevice {
protected:
    bool volumeFiltering() const override { return false; }
};

TEST_F(TerraWaterWithoutVolumes, CreationDestructionAndCreationAgainWithGeneratedWaves)
{
    // Validated before the device: creation waits for it.
    terrain->makeCurrent();
    EXPECT_EQ(terrain->getNoiseMap(), nullptr);
    const std::array<float, 128 * 128> before[3] = {JTerra::waveTable(0), JTerra::waveTable(1), JTerra::waveTable(2)};
    startDevice();

    // Noise colours: 1024 x 1024 with a full chain, stored transposed.
    IDirect3DTexture9* noise = asTexture(terrain->getNoiseMap()->getTextureSlot().get());
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->GetLevelCount(), 11u);
    {
        std::vector<float> H;
        JTerra::buildNoiseField(H);
        const std::vector<std::uint32_t> texels = readLevel0<std::uint32_t>(noise);
        const int points[][2] = {{3, 5}, {5, 3}, {0, 1023}, {1023, 17}, {700, 511}};
        for (const auto& [x, z] : points) {
            SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
            EXPECT_EQ(texels[std::size_t(x) * 1024 + std::size_t(z)], JTerra::noiseColour(H[std::size_t(z) * 1024 + std::size_t(x)]));
        }
    }

    // The generated bump texture, stepped once at creation.
    IDirect3DTexture9* bump = terrain->getGeneratedBumpTexture();
    ASSERT_NE(bump, nullptr);
    D3DSURFACE_DESC desc{};
    bump->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 128u);
    EXPECT_EQ(desc.Format, D3DFMT_V8U8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(JTerra::wavePhase(), 0);
    {
        const std::array<float, 128 * 128> after[3] = {JTerra::waveTable(0), JTerra::waveTable(1), JTerra::waveTable(2)};
        for (int t = 0; t < 3; ++t)
            JTerra::waveTable(t) = before[t];
        JTerra::wavePhase() = 2;
        std::vector<std::uint16_t> reference(128 * 128);
        JTerra::stepWaveTables(reference.data());
        EXPECT_EQ(readLevel0<std::uint16_t>(bump), reference);
        for (int t = 0; t < 3; ++t)
            JTerra::waveTable(t) = after[t];
    }
    JModelTextureMap* bumpMap = terrain->getBumpMap();
    ASSERT_NE(bumpMap, nullptr);
    EXPECT_EQ(bumpMap->getCoordTransformFlags(), 2u);
    EXPECT_FLOAT_EQ(bumpMap->getTransform()._11, 40.0f);
    EXPECT_FLOAT_EQ(bumpMap->getTransform()._33, 40.0f);
    terrain->update();
    EXPECT_EQ(JTerra::wavePhase(), 1);

    // The lookup.
    IDirect3DTexture9* lookup = asTexture(terrain->getFresnelLookup());
    ASSERT_NE(lookup, nullptr);
    const std::vector<std::uint8_t> lookupTexels = readLevel0<std::uint8_t>(lookup);
    ASSERT_EQ(lookupTexels.size(), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lookupTexels[std::size_t(i)], JTerra::fresnelLookupTexel(i)) << i;

    // Crater buffers.
    ASSERT_NE(terrain->getCraterVertexBuffer(), nullptr);
    ASSERT_NE(terrain->getCraterIndexBuffer(), nullptr);
    D3DVERTEXBUFFER_DESC vertices{};
    terrain->getCraterVertexBuffer()->GetDesc(&vertices);
    EXPECT_EQ(vertices.Size, 25600u);
    EXPECT_EQ(vertices.FVF, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(vertices.Pool, D3DPOOL_MANAGED);
    D3DINDEXBUFFER_DESC indices{};
    terrain->getCraterIndexBuffer()->GetDesc(&indices);
    EXPECT_EQ(indices.Size, 2400u);
    EXPECT_EQ(indices.Format, D3DFMT_INDEX16);
    EXPECT_EQ(indices.Usage & D3DUSAGE_WRITEONLY, DWORD(D3DUSAGE_WRITEONLY));

    // The five parameters; no environment map, so the reflections are null.
    for (const char* name : waterNames)
        EXPECT_TRUE(bound(name)) << name;
    EXPECT_EQ(water->getTextureParameters().find("noiseMap")->second.get(), terrain->getNoiseMap()->getTextureSlot().get());
    EXPECT_EQ(water->getTextureParameters().find("fresnelTex")->second.get(), terrain->getFresnelLookup());
    EXPECT_EQ(asTexture(water->getTextureParameters().find("reflectionMap")->second.get()), nullptr);
    EXPECT_EQ(asTexture(water->getTextureParameters().find("reflectionTex2")->second.get()), nullptr);
    // The box of the surfaces' objects: none here, so empty.
    EXPECT_EQ(terrain->getTerrainBox().min.x, FLT_MAX);
    EXPECT_EQ(terrain->getTerrainBox().max.y, -FLT_MAX);

    // Destruction releases everything and unbinds the parameters; waves stop.
    terrain->getCraterRing().vertexPosition = 7;
    terrain->getCraterRing().indexPosition = 9;
    terrain->getCraterRing().changed = true;
    setDevice(nullptr);
    EXPECT_EQ(terrain->getNoiseMap(), nullptr);
    EXPECT_EQ(terrain->getBumpMap(), nullptr);
    EXPECT_EQ(terrain->getGeneratedBumpTexture(), nullptr);
    EXPECT_EQ(terrain->getFresnelLookup(), nullptr);
    EXPECT_EQ(terrain->getCraterVertexBuffer(), nullptr);
    EXPECT_EQ(terrain->getCraterIndexBuffer(), nullptr);
    for (const char* name : waterNames)
        EXPECT_FALSE(bound(name)) << name;
    terrain->update();
    EXPECT_EQ(JTerra::wavePhase(), 1);

    // Created again: rebuilt, rebound, the rings back at 0.
    startDevice();
    EXPECT_NE(terrain->getNoiseMap(), nullptr);
    EXPECT_NE(terrain->getGeneratedBumpTexture(), nullptr);
    EXPECT_NE(terrain->getCraterVertexBuffer(), nullptr);
    EXPECT_EQ(terrain->getCraterRing().vertexPosition, 0u);
    EXPECT_EQ(terrain->getCraterRing().indexPosition, 0u);
    EXPECT_FALSE(terrain->getCraterRing().changed);
    for (const char* name : waterNames)
        EXPECT_TRUE(bound(name)) << name;
}

TEST_F(TerraWaterWithoutVolumes, CreationRebuildsTheBoxesFromTheSurfacesModelGroups)
{
    startDevice();
    // Two models: a quad up to y = 4, and one reaching x = 6 and down to -2.
    auto modelOf = [&](const char* name, float x0, float y0, float x1, float y1) {
        modelbytes::CBlock block;
        block.parts.resize(1);
        modelbytes::addQuad(block.parts[0], x0, y0, x1, y1, 0, 0);
        block.subsets.resize(1);
        dir.write(name, modelbytes::buildBlock(block));
        CRefPtr<JMappedMemory> file;
        openResourceFile(file, name, nullptr);
        CRefPtr<JModelGroupData> data(new JModelGroupData(file.get()));
        data->ensureValid();
        return CRefPtr<JNode>(new JModelGroup(data.get()));
    };
    JTerra::CSurface& water = terrain->getSurfaces()[0];
    water.objects.push_back(modelOf("a.blk", -1, -0.5f, 1, 4));
    JTerra::CSurface land;
    land.ID = 1;
    land.objects.push_back(modelOf("b.blk", 2, -2, 6, 1));
    JTerra::CSurface bare;
    bare.ID = 2;
    terrain->getSurfaces().push_back(land);
    terrain->getSurfaces().push_back(bare);
    terrain->makeCurrent();
    EXPECT_EQ(terrain->getSurfaces()[0].objectBox, CBoundingBox<float>({-1, -0.5f, 0}, {1, 4, 0}));
    EXPECT_EQ(terrain->getSurfaces()[1].objectBox, CBoundingBox<float>({2, -2, 0}, {6, 1, 0}));
    EXPECT_EQ(terrain->getSurfaces()[2].objectBox, CBoundingBox<float>());
    EXPECT_EQ(terrain->getTerrainBox(), CBoundingBox<float>({-1, -2, 0}, {6, 4, 0}));
}

TEST_F(TerraWaterWithoutVolumes, FrameSequenceFromTheWaterDescription)
{
    // 4 x 4 grey frames: luminance 10 x column in the first, flat in the second.
    dir.write("terra/waves/w01.tga", tf::tga(4, 4, 8, [](unsigned x, unsigned, unsigned, unsigned) {
                  const std::uint32_t l = 10 * x;
                  return 0xFF000000u | l << 16 | l << 8 | l;
              }));
    dir.write("terra/waves/w02.tga", tf::tga(4, 4, 8, [](unsigned, unsigned, unsigned, unsigned) { return 0xFF404040u; }));
    dir.write("terra/water.txt", "firstFrame 1\nlastFrame 2\nFPS 8\nfileName \"waves/w%02d.tga\"\n");
    startDevice();
    terrain->makeCurrent();
    EXPECT_EQ(terrain->getGeneratedBumpTexture(), nullptr);
    JModelTextureMap* bumpMap = terrain->getBumpMap();
    ASSERT_NE(bumpMap, nullptr);
    auto* sequence = dynamic_cast<JImageSequence*>(bumpMap->getTextureSlot().get());
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->getFrames().size(), 2u);
    auto* alpha = dynamic_cast<JAlpha*>(sequence->getAlphaSlot().get());
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 250);
    EXPECT_EQ(alpha->getLoopCount(), -1);
    EXPECT_EQ(bumpMap->getCoordTransformFlags(), 2u);
    EXPECT_FLOAT_EQ(bumpMap->getTransform()._22, 40.0f);
    IDirect3DTexture9* first = asTexture(sequence->getFrames()[0].get());
    ASSERT_NE(first, nullptr);
    D3DSURFACE_DESC desc{};
    first->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_V8U8);
    EXPECT_EQ(desc.Width, 4u);
    const std::vector<std::uint16_t> texels = readLevel0<std::uint16_t>(first);
    // du = (L(c + 1) - L(c - 1)) / 2 wrapping: column 0 (10 - 30) / 2, column 1 (20 - 0) / 2.
    EXPECT_EQ(std::int8_t(texels[0] & 0xFF), -10);
    EXPECT_EQ(std::int8_t(texels[1] & 0xFF), 10);
    EXPECT_EQ(std::int8_t(texels[1] >> 8), 0);
}

TEST_F(TerraWaterWithoutVolumes, BadFrameDescriptionsFailCreation)
{
    startDevice();
    const std::pair<const char*, const char*> cases[] = {
        // Each at the value refused.
        {"firstFrame 2\nlastFrame 1\nFPS 8\nfileName \"w%d.tga\"\n",
         "water.txt\", line 2, column 12 - Number of frames is < 1 in terra/water.txt"},
        {"firstFrame 1\nlastFrame 1\nFPS 0\nfileName \"w%d.tga\"\n",
         "water.txt\", line 3, column 6 - FPS must be positive in terra/water.txt"},
        {"firstFrame 1\nlastFrame 1\nFPS 8\nfileName \"w%s.tga\"\n",
         "water.txt\", line 4, column 19 - Invalid fileName pattern \"w%s.tga\" in terra/water.txt"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        clearOpenResourceFiles();
        dir.write("terra/water.txt", text);
        CRefPtr<JTerra> t(new JTerra());
        t->setBounds(0, 0, 4, 4);
        t->setElevationMapFile("Terra/elevmap/m.raw");
        t->setEcoMapFile("Terra/ecomap/e_m.raw");
        try {
            t->onCreateDevice();
            ADD_FAILURE() << "created";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("File \"", 0), 0u) << what;
            EXPECT_TRUE(what.ends_with(error)) << what;
        }
    }
}

TEST_F(TerraWaterDevice, VolumeNormalsWithTheirMovingTransform)
{
    writeVolume();
    startDevice();
    terrain->makeCurrent();
    JModelTextureMap* bumpMap = terrain->getBumpMap();
    ASSERT_NE(bumpMap, nullptr);
    EXPECT_EQ(bumpMap->getTextureSlot().get(), loadImage("waterNMap.dds", "Terra").get());
    EXPECT_EQ(terrain->getGeneratedBumpTexture(), nullptr);
    EXPECT_EQ(bumpMap->getCoordSource(), 1u);
    EXPECT_EQ(bumpMap->getCoordTransformFlags(), 3u);
    EXPECT_EQ(bumpMap->getMagFilter(), 2u);
    EXPECT_EQ(bumpMap->getMinFilter(), 2u);
    EXPECT_EQ(bumpMap->getMipFilter(), 2u);
    auto* transform = dynamic_cast<JPRSTransform*>(bumpMap->getTransformSlot().get());
    ASSERT_NE(transform, nullptr);
    auto* position = dynamic_cast<JInterpolator<CVector3<float>>*>(transform->getPositionSlot().get());
    ASSERT_NE(position, nullptr);
    auto* alpha = dynamic_cast<JAlpha*>(position->getAlpha());
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->getLoopCount(), -1);
    EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 512000);
    EXPECT_EQ(alpha->getTime(), 0);
    const CQuaternion<float>* rotation = transform->getRotationSlot().getValuePtr();
    ASSERT_NE(rotation, nullptr);
    EXPECT_NEAR(rotation->x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(rotation->w, std::sqrt(0.5f), 1e-6f);
    const CVector3<float>* scale = transform->getScaleSlot().getValuePtr();
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(*scale, CVector3<float>(0.00390625f, 0.0f, 0.00390625f));
    EXPECT_TRUE(bound("bumpMap"));
}

TEST_F(TerraWaterDevice, AMissingVolumeFailsCreationNamingTheFile)
{
    startDevice();
    try {
        terrain->onCreateDevice();
        ADD_FAILURE() << "created";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("waterNMap.dds"), std::string::npos) << e.what();
    }
}

TEST_F(TerraWaterDevice, ReflectionMapsFollowTheEnvironmentMapAndAreBound)
{
    writeVolume();
    startDevice();
    IDirect3DTexture9* skyTexture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &skyTexture), D3D_OK);
    CRefPtr<TextureValue> sky(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(skyTexture)));
    skyTexture->Release();
    terrain->connectEnvMap(sky.get());
    terrain->makeCurrent();
    ASSERT_NE(terrain->getReflectionMap(), nullptr);
    EXPECT_EQ(water->getTextureParameters().find("reflectionMap")->second.get(),
              terrain->getReflectionMap()->getTextureSlot().get());
    EXPECT_EQ(water->getTextureParameters().find("reflectionTex2")->second.get(), terrain->getReflectionTexture2());
    // Mode 1: an A8R8G8B8 128 x 128 map.
    IDirect3DTexture9* second = asTexture(terrain->getReflectionTexture2());
    ASSERT_NE(second, nullptr);
    D3DSURFACE_DESC desc{};
    second->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
}

class FresnelMapDevice : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        startDevice();
    }
    CRefPtr<TextureValue> value(IDirect3DBaseTexture9* texture)
    {
        CRefPtr<TextureValue> v(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(texture)));
        texture->Release();
        return v;
    }
    CRefPtr<TextureValue> flat2D(UINT size, std::uint32_t colour)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTexture(device, size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT locked{};
        t->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = colour;
        t->UnlockRect(0);
        return value(t);
    }
};

TEST_F(FresnelMapDevice, TwoDimensionalMapsByMode)
{
    CRefPtr<TextureValue> sky = flat2D(8, 0xFF6080A0u);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        CRefPtr<JFresnelReflectionMap> map(new JFresnelReflectionMap(mode, 16, sky.get()));
        IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(map->getValue().GetInterfacePtr());
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 16u);
        EXPECT_EQ(texture->GetLevelCount(), 1u);
        EXPECT_EQ(desc.Format, mode == 2 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        const std::vector<std::uint32_t> texels = readLevel0<std::uint32_t>(texture);
        // Corners, edges and the centre; no light, so no glint.
        const int at[][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}, {8, 8}, {8, 0}, {3, 11}};
        for (const auto& [c, r] : at) {
            SCOPED_TRACE(testing::Message() << c << ", " << r);
            const std::uint32_t expected =
                JFresnelReflectionMap::computeTexel(mode, 16, c, r, 0xFF6080A0u, CVector3<float>(), CVector3<float>());
            if (mode == 2)
                EXPECT_EQ(texels[std::size_t(r) * 16 + std::size_t(c)] & 0xFFFFFF, expected & 0xFFFFFF);
            else
                EXPECT_EQ(texels[std::size_t(r) * 16 + std::size_t(c)], expected);
        }
    }
}

TEST_F(FresnelMapDevice, CubeSourcesAreCopiedFaceByFaceAndOtherSourcesMakeNothing)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(device, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    0xFF000000u | std::uint32_t(40 * face);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    CRefPtr<TextureValue> source = value(cube);
    CRefPtr<JFresnelReflectionMap> map(new JFresnelReflectionMap(0, 8, source.get()));
    IDirect3DBaseTexture9* made = map->getValue().GetInterfacePtr();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetType(), D3DRTYPE_CUBETEXTURE);
    auto* result = static_cast<IDirect3DCubeTexture9*>(made);
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(result->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y : {0u, 7u})
            for (UINT x : {0u, 7u})
                EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x],
                          0xFF000000u | std::uint32_t(40 * face))
                    << face;
        result->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    CRefPtr<TextureValue> other = value(volume);
    CRefPtr<JFresnelReflectionMap> none(new JFresnelReflectionMap(0, 8, other.get()));
    EXPECT_EQ(none->getValue().GetInterfacePtr(), nullptr);
}

TEST_F(FresnelMapDevice, ASourceOrLightChangeMakesTheMapComputeAgain)
{
    CRefPtr<TextureValue> sky = flat2D(4, 0xFF000000u);
    CRefPtr<JFresnelReflectionMap> map(new JFresnelReflectionMap(2, 4, sky.get()));
    EXPECT_TRUE(map->isSourceConnected());
    auto firstTexel = [&] {
        return readLevel0<std::uint32_t>(static_cast<IDirect3DTexture9*>(map->getValue().GetInterfacePtr()))[0] & 0xFFFFFF;
    };
    EXPECT_EQ(firstTexel(), 0u);
    // The source's new texture reaches the map through the dependency.
    CRefPtr<TextureValue> white = flat2D(4, 0xFFFFFFFFu);
    sky->setComValue(white->getValue());
    EXPECT_FALSE(map->isValid());
    EXPECT_EQ(firstTexel(), 0xFFFFFFu);
    // An own source after setSourceTexture.
    CRefPtr<TextureValue> grey = flat2D(4, 0xFF808080u);
    map->setSourceTexture(grey->getValue());
    EXPECT_FALSE(map->isSourceConnected());
    EXPECT_NE(map->getSource(), sky.get());
    EXPECT_EQ(firstTexel(), 0x808080u);
    // The device's end drops the texture.
    map->onDestroyDevice();
    EXPECT_EQ(map->getValue().GetInterfacePtr(), nullptr);
}

} // namespace

namespace {

class TerraSmokeEffect : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        registerRenderSceneTypes();
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
        startDevice();
    }
    void TearDown() override
    {
        clearResourceCaches();
        RenderFixture::TearDown();
        setSceneFileTypes(nullptr);
        shutdownResourceSystem();
    }
};

TEST_F(TerraSmokeEffect, DemoSmokeEffectIsOneFixedFunctionPassOverThePuffAndTheFade)
{
    CRefPtr<EffectValue> value = loadShader("smoke.fx", "terra/shaders");
    ID3DXEffect* effect = value->getValue();
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(value->getTechniqueRecords().size(), 1u);
    const auto& record = value->getTechniqueRecords()[0];
    ASSERT_EQ(record.pipeMaps.size(), 2u);
    EXPECT_EQ(record.pipeMaps[0].name, "mainMap");
    EXPECT_EQ(record.pipeMaps[0].stage, 0u);
    EXPECT_EQ(record.pipeMaps[1].name, "fadeMap");
    EXPECT_EQ(record.pipeMaps[1].stage, 1u);
    ASSERT_EQ(effect->SetTechnique(record.technique), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    auto rs = [&](D3DRENDERSTATETYPE s) {
        DWORD v = 0;
        device->GetRenderState(s, &v);
        return v;
    };
    auto ts = [&](DWORD stage, D3DTEXTURESTAGESTATETYPE s) {
        DWORD v = 0;
        device->GetTextureStageState(stage, s, &v);
        return v;
    };
    EXPECT_EQ(rs(D3DRS_LIGHTING), DWORD(TRUE));
    EXPECT_EQ(rs(D3DRS_COLORVERTEX), DWORD(TRUE));
    EXPECT_EQ(rs(D3DRS_DIFFUSEMATERIALSOURCE), DWORD(D3DMCS_COLOR1));
    EXPECT_EQ(rs(D3DRS_AMBIENTMATERIALSOURCE), DWORD(D3DMCS_MATERIAL));
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(rs(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(rs(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(ts(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE2X)) << "the halved material colour doubled back";
    EXPECT_EQ(ts(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(ts(0, D3DTSS_COLORARG1), DWORD(D3DTA_TEXTURE));
    EXPECT_EQ(ts(0, D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE));
    EXPECT_EQ(ts(1, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(ts(1, D3DTSS_COLORARG2), DWORD(D3DTA_CURRENT));
    EXPECT_EQ(ts(1, D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(ts(1, D3DTSS_ALPHAARG1), DWORD(D3DTA_TEXTURE));
    EXPECT_EQ(ts(1, D3DTSS_ALPHAARG2), DWORD(D3DTA_CURRENT));
    effect->EndPass();
    effect->End();
}

} // namespace
