// Nodes sharing materials under a viewport, drawn directly and state
// sorted: model groups and skinned models flush the viewport's sorter when
// they draw without an ordering context, and a later node's batches of the
// same material must still reach the next flush.
#include "SkinFixture.h"

#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"

#include <gtest/gtest.h>

using namespace Brak;
using namespace modelbytes;
using namespace skinbytes;
using namespace skintest;
using testsupport::colourNear;

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

class SharedMaterialRender : public SkinFixture {
protected:
    void SetUp() override
    {
        SkinFixture::SetUp();
        red = fixedMaterial(kRed);
        green = fixedMaterial(kGreen);
    }
    void TearDown() override
    {
        red = green = nullptr;
        SkinFixture::TearDown();
    }

    CRefPtr<JModelGroup> quadGroup()
    {
        if (!quadFile)
            quadFile = blockFile("quads.blk", modeltest::litPair());
        CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(quadFile.get())));
        group->changeMaterials() = {red, green};
        return group;
    }

    static CRefPtr<JGroup> placed(JNode* node, float x, float y)
    {
        CRefPtr<JGroup> frame(new JGroup(translation(x, y, 0)));
        frame->insertChildAt(node, 0);
        return frame;
    }

    // One frame of a top-level viewport over nodes, as the frame draws it
    // (through the plain context), read back.
    std::vector<std::uint32_t> viewportFrame(const std::vector<CRefPtr<JNode>>& nodes, std::uint32_t mode)
    {
        CRefPtr<JViewport> viewport(new JViewport);
        viewport->setClearColour(CVector4<float>(0, 0, 0.25f, 1));
        viewport->setClearDepth(1.0f);
        viewport->setCamera(camera.get());
        viewport->setRenderMode(mode);
        viewport->insertChildAt(cameraHolder.get(), 0);
        for (const CRefPtr<JNode>& node : nodes)
            viewport->insertChildAt(node.get(), viewport->getChildCount());
        detail::setCurrentCamera(nullptr, CMatrix::identity());
        setViewport(D3DVIEWPORT9{0, 0, modeltest::kImageWidth, modeltest::kImageHeight, 0, 1});
        advanceRenderFrame();
        IRenderContext context;
        viewport->render(true, context);
        endScene();
        while (viewport->getChildCount() != 0)
            viewport->removeChildAt(0);
        return readBack();
    }

    int count(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) const
    {
        int n = 0;
        for (std::uint32_t p : pixels)
            n += colourNear(p, colour, 0);
        return n;
    }

    // Both materials show in the direct picture, which alone covers the
    // frame's drawn pixels and leaves the edges clear; the sorted picture
    // equals it.
    void expectSortedAsDirect(const std::vector<std::uint32_t>& direct, const std::vector<std::uint32_t>& sorted)
    {
        const int reds = count(direct, kRed);
        const int greens = count(direct, kGreen);
        EXPECT_GT(reds, 400);
        EXPECT_GT(greens, 400);
        EXPECT_EQ(reds + greens, coverage(direct));
        expectEdgesClear(direct);
        EXPECT_EQ(count(sorted, kRed), reds);
        EXPECT_EQ(count(sorted, kGreen), greens);
        EXPECT_EQ(differing(sorted, direct, 0), 0);
    }

    CRefPtr<JMaterial2> red;
    CRefPtr<JMaterial2> green;
    CRefPtr<JMappedMemory> quadFile;
};

} // namespace

// Two clones of one group share its materials: the first one's flush must
// not swallow the second one's batches.
TEST_F(SharedMaterialRender, TwoClonesOfAGroupDrawTheSameSortedAsDirect)
{
    CRefPtr<JModelGroup> group = quadGroup();
    CRefPtr<JSceneGraphObject> copy;
    group->clone(copy, nullptr);
    auto* clone = dynamic_cast<JModelGroup*>(copy.get());
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->getMaterials().at(0), red) << "clones share their materials";
    const std::vector<CRefPtr<JNode>> nodes{placed(group.get(), 1.4f, 1.3f), placed(clone, 4.4f, 1.3f)};

    const auto direct = viewportFrame(nodes, JViewport::DrawDirectly);
    writeReference("clones.png");
    const auto sorted = viewportFrame(nodes, JViewport::StateSorted);
    // Each clone shows both quads: two red and two green areas.
    expectSortedAsDirect(direct, sorted);
}

// A group and a skinned model share both materials, each drawn first.
TEST_F(SharedMaterialRender, AGroupAndASkinnedModelDrawTheSameSortedAsDirectEitherWayRound)
{
    CRefPtr<JSkinnedModel> skinned =
        skinnedModel("skins/chain.skn", chain(), boneNodes(bentChain(0.5f)), {red, green});
    CRefPtr<JGroup> group = placed(quadGroup().get(), 2.9f, -1.0f);
    for (bool groupFirst : {true, false}) {
        SCOPED_TRACE(groupFirst ? "group first" : "skinned model first");
        const std::vector<CRefPtr<JNode>> nodes = groupFirst ? std::vector<CRefPtr<JNode>>{group, skinned}
                                                             : std::vector<CRefPtr<JNode>>{skinned, group};
        const auto direct = viewportFrame(nodes, JViewport::DrawDirectly);
        if (groupFirst)
            writeReference("group-and-skin.png");
        const auto sorted = viewportFrame(nodes, JViewport::StateSorted);
        expectSortedAsDirect(direct, sorted);
        // The group's quads below the chain, in their own colours.
        EXPECT_TRUE(colourNear(pixelAt(direct, 70, 95), kRed, 0)) << std::hex << pixelAt(direct, 70, 95);
        EXPECT_TRUE(colourNear(pixelAt(direct, 90, 95), kGreen, 0)) << std::hex << pixelAt(direct, 90, 95);
    }
}
