// Skinned models drawn at 160 x 120 and read back: the bent chain through
// palettes, plain blending and software skinning against one reference
// image, the one-influence mesh against its software drawing, materials by
// attribute id, and the device's world transform after a bone in the
// camera's frame.
#include "SkinFixture.h"

#include "engine/render/core/RenderDevice.h"

#include <gtest/gtest.h>

using namespace Brak;
using namespace skinbytes;
using namespace skintest;

namespace {

class SkinnedRender : public SkinFixture {
protected:
    std::vector<std::uint32_t> drawChain(std::function<void(D3DCAPS9&)> caps, bool sorting)
    {
        recreateDevice(std::move(caps));
        CRefPtr<JSkinnedModel> model =
            skinnedModel("skins/chain.skn", chain(), boneNodes(bentChain(kBend)), {fixedMaterial()});
        renderFrame(*model, kBackground, sorting);
        return readBack();
    }

    static constexpr float kBend = 1.04719755f; // 60 degrees
};

} // namespace

TEST_F(SkinnedRender, TheBentChainLooksTheSameWhateverSkinsIt)
{
    const auto palettes = drawChain({}, false);
    writeReference("chain.png");
    const auto plain = drawChain(plainBlending, false);
    const auto software = drawChain(noBlending, false);
    const auto sortedPalettes = drawChain({}, true);
    const int covered = coverage(palettes);
    EXPECT_GT(covered, 800) << "the chain is in view";
    EXPECT_LT(covered, 6000);
    EXPECT_LE(differing(palettes, plain, 3), 8);
    EXPECT_LE(differing(palettes, software, 3), 8);
    EXPECT_EQ(differing(palettes, sortedPalettes, 0), 0);
    expectEdgesClear(palettes);
    expectEdgesClear(software);

    const auto expected = reference("chain.png");
    ASSERT_EQ(expected.size(), palettes.size()) << "tests/data/render/skin/chain.png is missing";
    EXPECT_LE(differing(palettes, expected, 3), 8);
    EXPECT_LE(differing(software, expected, 3), 8);
}

TEST_F(SkinnedRender, TheBendMovesTheTipAndKeepsTheRoot)
{
    // Unbent, the tip lies on the root's line; bent by 60 degrees upwards,
    // the tip's pixels rise above it while the root's stay.
    auto topOf = [this](const std::vector<std::uint32_t>& pixels, UINT x0, UINT x1) {
        for (UINT y = 0; y < modeltest::kImageHeight; ++y)
            for (UINT x = x0; x < x1; ++x)
                if (!testsupport::colourNear(pixelAt(pixels, x, y), kBackground, 0))
                    return int(y);
        return -1;
    };
    for (bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "palettes");
        recreateDevice(software ? noBlending : std::function<void(D3DCAPS9&)>{});
        const auto bones = boneNodes(bentChain(0));
        CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", chain(), bones, {fixedMaterial()});
        renderFrame(*model, kBackground);
        const auto straight = readBack();
        const std::vector<CMatrix> bent = bentChain(kBend);
        for (std::size_t b = 0; b < 8; ++b)
            bones[b]->setTransform(bent[b]);
        renderFrame(*model, kBackground);
        const auto curved = readBack();
        const int rootStraight = topOf(straight, 0, 40);
        const int rootCurved = topOf(curved, 0, 40);
        ASSERT_GE(rootStraight, 0);
        EXPECT_NEAR(rootCurved, rootStraight, 2);
        int highestStraight = modeltest::kImageHeight;
        int highestCurved = modeltest::kImageHeight;
        for (UINT x = 0; x + 8 <= modeltest::kImageWidth; x += 8) {
            const int s = topOf(straight, x, x + 8);
            const int c = topOf(curved, x, x + 8);
            if (s >= 0)
                highestStraight = std::min(highestStraight, s);
            if (c >= 0)
                highestCurved = std::min(highestCurved, c);
        }
        EXPECT_LT(highestCurved, highestStraight - 20) << "the tip rose";
    }
}

TEST_F(SkinnedRender, OneInfluenceMeshesFollowEachVertexsOwnBone)
{
    // Every quad on its own bone, the bones lifted and turned by different
    // amounts: a palette with one influence a vertex must draw what
    // software skinning draws.
    std::vector<CMatrix> world;
    for (int q = 0; q < 6; ++q)
        world.push_back(rotationZ(0.15f * float(q)) * translation(float(q) * 1.1f - 0.5f, 0.4f * float(q) - 0.5f, 0));
    const CSkin skin = oneInfluence();
    std::vector<std::uint32_t> images[2];
    for (bool software : {false, true}) {
        recreateDevice(software ? noBlending : std::function<void(D3DCAPS9&)>{});
        CRefPtr<JSkinnedModel> model = skinnedModel("skins/one.skn", skin, boneNodes(world), {fixedMaterial()});
        renderFrame(*model, kBackground);
        images[software] = readBack();
        if (!software) {
            EXPECT_EQ(model->getMesh()->getMaxVertexInfluences(), 1u) << "indexed, one influence";
            EXPECT_EQ(model->getMesh()->getBoneCombinations().size(), 1u);
            EXPECT_EQ(model->getMesh()->getBoneCombinations()[0].boneIds.size(), 6u);
        }
    }
    EXPECT_GT(coverage(images[0]), 800);
    EXPECT_LE(differing(images[0], images[1], 3), 8);
    expectEdgesClear(images[0]);
}

TEST_F(SkinnedRender, MaterialsWrapAroundAndMissingOnesDrawNothing)
{
    // Every face with attribute id 5; the colour a central pixel shows.
    CSkin skin = chain();
    skin.attributes.assign(skin.attributes.size(), 5);
    const std::uint32_t red = 0xFFFF0000u;
    const std::uint32_t green = 0xFF00FF00u;
    const struct {
        const char* name;
        std::vector<std::uint32_t> colours; // 0: a null material
        bool drawn;
        std::uint32_t seen;
    } cases[] = {
        {"two materials", {red, green}, true, green},
        {"three materials", {red, green, red}, true, red},
        {"none", {}, false, 0},
        {"a null one", {red, 0}, false, 0},
    };
    for (bool software : {false, true}) {
        recreateDevice(software ? noBlending : std::function<void(D3DCAPS9&)>{});
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (software ? " in software" : " in hardware"));
            std::vector<CRefPtr<JMaterial2>> materials;
            for (std::uint32_t colour : c.colours)
                materials.push_back(colour ? fixedMaterial(colour) : nullptr);
            CRefPtr<JSkinnedModel> model = skinnedModel("skins/five.skn", skin, boneNodes(bentChain(0)), materials);
            renderFrame(*model, kBackground);
            const auto pixels = readBack();
            if (!c.drawn) {
                EXPECT_EQ(coverage(pixels), 0);
                continue;
            }
            int seen = 0;
            for (std::uint32_t p : pixels)
                seen += testsupport::colourNear(p, c.seen, 0);
            EXPECT_EQ(seen, coverage(pixels));
            EXPECT_GT(seen, 200);
        }
    }
}

TEST_F(SkinnedRender, UnweightedTrianglesWithoutBlendMatricesAreNotDrawn)
{
    // The chain skinned in software and a quad no bone moves, which stays
    // in the hardware part as a combination without bones.
    recreateDevice(noBlending);
    CSkin skin = chain();
    const std::uint16_t a = skin.addVertex(2, 2, 0);
    const std::uint16_t b = skin.addVertex(2, 3, 0);
    const std::uint16_t c = skin.addVertex(3, 3, 0);
    const std::uint16_t d = skin.addVertex(3, 2, 0);
    skin.addFace(a, b, c);
    skin.addFace(a, c, d);
    CRefPtr<JSkinnedModel> alone = skinnedModel("skins/chain.skn", chain(), boneNodes(bentChain(0)), {fixedMaterial()});
    renderFrame(*alone, kBackground);
    const auto expected = readBack();
    CRefPtr<JSkinnedModel> model = skinnedModel("skins/mixed.skn", skin, boneNodes(bentChain(0)), {fixedMaterial()});
    renderFrame(*model, kBackground);
    const auto pixels = readBack();
    JSkinnedMesh& mesh = *model->getMesh();
    ASSERT_TRUE(mesh.getHardwareMesh());
    ASSERT_TRUE(mesh.getSoftwareMesh());
    for (const auto& combination : mesh.getBoneCombinations())
        EXPECT_TRUE(combination.boneIds.empty());
    EXPECT_EQ(differing(pixels, expected, 0), 0);
}

TEST_F(SkinnedRender, ABoneInTheCameraFrameLeavesTheWorldTransformToBeSetAgain)
{
    // Every bone is the camera's frame, and every offset a shift: world
    // matrix 0 ends as an offset while the cache would claim the camera's
    // frame.
    CSkin skin = oneInfluence();
    for (std::size_t q = 0; q < skin.bones.size(); ++q)
        skin.bones[q].bind = translationMatrix(float(q) + 1, 0, -4);
    std::vector<CRefPtr<JNode>> bones(6, camera);
    CRefPtr<JSkinnedModel> model = skinnedModel("skins/one.skn", skin, bones, {fixedMaterial()});
    renderFrame(*model, kBackground);
    ASSERT_TRUE(model->getMesh()->getHardwareMesh());
    EXPECT_EQ(getAppliedFrame(), nullptr);
    // The next draw in the camera's frame sets the identity again.
    applyWorldTransform(camera.get());
    D3DMATRIX world{};
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), D3D_OK);
    const D3DMATRIX identity = CMatrix::identity();
    EXPECT_EQ(std::memcmp(&world, &identity, sizeof(world)), 0);
}

namespace {

// An ordered batch that notes the draw count when it is drawn.
struct CNotingBatch : IRenderContext::COrderedBatch {
    void draw() override { drawCallsSeen = getRenderStats().drawCalls; }
    int drawCallsSeen = -1;
};

} // namespace

TEST_F(SkinnedRender, BlendedSubsetsDrawAsOneBatchAfterFartherOnes)
{
    // Half-transparent green over the background: (0, 128, 32) or so.
    const std::uint32_t mixed = 0xFF008020u;
    for (bool software : {false, true}) {
        recreateDevice(software ? noBlending : std::function<void(D3DCAPS9&)>{});
        CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", chain(), boneNodes(bentChain(kBend)),
            {fixedMaterial(0x8000FF00u, true)});
        for (bool sorting : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (software ? "software" : "hardware")
                                              << (sorting ? ", sorted" : ", drawn at once"));
            renderFrame(*model, kBackground, sorting);
            const auto pixels = readBack();
            int blended = 0;
            for (std::uint32_t p : pixels)
                blended += testsupport::colourNear(p, mixed, 3);
            EXPECT_GT(blended, 800);
            EXPECT_EQ(blended, coverage(pixels));
        }
        // In an ordering context with farther work, the model comes last.
        CNotingBatch far;
        CNotingBatch near;
        COrderSorter ordered;
        ordered.addBatch(CVector3<float>(0, 0, 50), far);
        advanceRenderFrame();
        beginScene();
        model->render(true, ordered);
        ordered.addBatch(CVector3<float>(0, 0, 0.5f), near);
        getRenderStats() = CRenderStats();
        ordered.drawOrderedBatches();
        endScene();
        EXPECT_EQ(far.drawCallsSeen, 0);
        EXPECT_EQ(near.drawCallsSeen, 0);
        EXPECT_GT(getRenderStats().drawCalls, 0);
    }
}
