// Skinned meshes on a device: the split by the device's blending caps, the
// software part skinned against a CPU reference, the lifetimes of mesh and
// model objects, and the model's hand-over of batches and light scopes.
#include "SkinFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace Brak;
using namespace skinbytes;
using namespace skintest;

namespace {

// Records the ordered batches handed over and the light scopes around
// them; sorts when asked to.
class CRecordingContext : public IRenderContext, public ILightScope {
public:
    explicit CRecordingContext(bool sorting) : sorting(sorting) {}
    // Keeps the batch's address and nothing more, so a recorded pointer is good only while the
    // object behind it lives. positions and batches grow together: entry i of one belongs to entry
    // i of the other.
    void addBatch(const CVector3<float>& position, COrderedBatch& batch) override
    {
        positions.push_back(position);
        batches.push_back(&batch);
        log.push_back("batch");
    }
    // The model's answer to this decides its path: with true it hands its blended work over
    // through addBatch, with false it draws that work itself and addBatch is not called.
    bool sorts() const override { return sorting; }
    void pushEffectLights(JNode&) override { log.push_back("push"); }
    void popEffectLights(JNode&) override { log.push_back("pop"); }
    void enableDeviceLights(JNode&) override { log.push_back("enable"); }
    void disableDeviceLights(JNode&) override { log.push_back("disable"); }
    bool sorting;
    std::vector<CVector3<float>> positions;
    std::vector<COrderedBatch*> batches;
    std::vector<std::string> log;
};

// The layout read back from the vertex buffers: 12 bytes of position, 12 of normal and 4 of
// colour. These 28 bytes match the seven floats a chain vertex takes in CSkin::vertices.
struct CVertex {
    CVector3<float> position;
    CVector3<float> normal;
    std::uint32_t colour;
};

// Copies field by field because p is a plain byte address; reading through a cast pointer would
// lean on alignment and aliasing rules that a byte buffer does not promise.
CVertex vertexAt(const std::uint8_t* p)
{
    CVertex v;
    std::memcpy(&v.position, p, 12);
    std::memcpy(&v.normal, p + 12, 12);
    std::memcpy(&v.colour, p + 24, 4);
    return v;
}

// The chain with normals that differ from vertex to vertex, and a
// triangle whose third corner (vertex 30) no bone moves.
CSkin variedChain()
{
    CSkin skin = chain();
    for (std::size_t v = 0; v < 30; ++v) {
        // Seven floats a vertex, the normal at offset 3. Vertex 7 gets (0.3, 0.8, -1), as 7 % 3 is
        // 1 and 7 % 5 is 2. The normals are not of unit length, so a normalisation during skinning
        // would show up in the comparison.
        float* n = &skin.vertices[v * 7 + 3];
        n[0] = 0.3f * float(v % 3);
        n[1] = 1.0f - 0.1f * float(v % 5);
        n[2] = -1;
    }
    // Becomes vertex 30 because chain() fills 0 to 29; the face added next relies on that number.
    skin.addVertex(3.5f, 1.5f, 0, 0xFF808080u);
    skin.addFace(28, 29, 30, 1);
    return skin;
}

// Camera-space bone matrices: the bones' world matrices through the view;
// an empty entry stands for the camera's frame (the identity).
struct CReference {
    // A reference, not a copy: the skin has to outlive this object.
    const CSkin& skin;
    // One entry for each bone of the skin. at() indexes this by bone number without a check, so a
    // shorter vector would be read past its end.
    std::vector<std::optional<CMatrix>> bones;

    // Searches the bones' vertex lists for v; each hit moves the source vertex by that bone's
    // matrix and adds the result times its weight. With weights 0.25 and 0.75 the vertex lands
    // three quarters of the way from the first bone's result to the second's. The weights are used
    // as they stand, not scaled to a sum of 1.
    CVertex at(std::uint32_t v) const
    {
        const float* f = &skin.vertices[std::size_t(v) * skin.floatsPerVertex];
        const CVector3<float> p(f[0], f[1], f[2]);
        const CVector3<float> n(f[3], f[4], f[5]);
        CVertex out{};
        // The colour sits in a float slot as raw bits; converting the float to an integer would
        // change them, copying the bytes does not.
        std::memcpy(&out.colour, &f[6], 4);
        bool influenced = false;
        for (std::uint32_t b = 0; b < skin.bones.size(); ++b) {
            const CBone& bone = skin.bones[b];
            for (std::size_t i = 0; i < bone.vertices.size(); ++i) {
                if (bone.vertices[i] != v)
                    continue;
                influenced = true;
                CMatrix bind;
                std::memcpy(static_cast<void*>(&bind), bone.bind.data(), 64);
                // Vectors are rows, so the leftmost matrix acts first: the inverse bind matrix
                // takes the vertex into the bone's space, then the bone's matrix takes it into the
                // camera's.
                CMatrix t = bind.getInverse();
                if (bones[b])
                    t = t * *bones[b];
                // The normal through the transposed inverse of the whole
                // transform (its 3 x 3 part).
                const CMatrix inverse = t.getInverse();
                // For a scale of 2 along x, inverse._11 is 0.5 and the normal (1, 0, 0) becomes
                // (0.5, 0, 0). The result is not normalised.
                const CVector3<float> tn(n.x * inverse._11 + n.y * inverse._12 + n.z * inverse._13,
                    n.x * inverse._21 + n.y * inverse._22 + n.z * inverse._23,
                    n.x * inverse._31 + n.y * inverse._32 + n.z * inverse._33);
                out.position = out.position + p.transformCoord(t) * bone.weights[i];
                out.normal = out.normal + tn * bone.weights[i];
            }
        }
        // A vertex that no bone lists keeps its source values, without any camera transform. out
        // starts at zero, so without this branch the vertex would be expected at the origin.
        if (!influenced) {
            out.position = p;
            out.normal = n;
        }
        return out;
    }
};

// Compares what the model skinned with what CReference computes. expectSkinned reads source and
// result in pairs through softwareVertices, traces each pair back to its vertex in the block with
// blockVertex, and asks the reference for the expected values. A test has to render first, since
// rendering does the skinning.
class SkinnedMesh : public SkinFixture {
protected:
    // The software part's source vertices (after the mesh's optimisation)
    // and the skinned vertices, one pair per vertex.
    std::vector<std::pair<CVertex, CVertex>> softwareVertices(JSkinnedModel& model)
    {
        std::vector<std::pair<CVertex, CVertex>> out;
        ID3DXMesh* software = model.getMesh()->getSoftwareMesh();
        IDirect3DVertexBuffer9* skinned = model.getSkinnedVertices();
        // Without a software part the list stays empty, and expectSkinned reports a wrong count
        // instead of a null pointer being read.
        if (!software || !skinned)
            return out;
        // One stride serves both buffers, and pairs are formed by index, so the skinned buffer
        // must keep the layout and order of the software mesh.
        const DWORD stride = software->GetNumBytesPerVertex();
        void* from = nullptr;
        void* to = nullptr;
        EXPECT_EQ(software->LockVertexBuffer(D3DLOCK_READONLY, &from), D3D_OK);
        EXPECT_EQ(skinned->Lock(0, 0, &to, D3DLOCK_READONLY), D3D_OK);
        for (DWORD v = 0; v < software->GetNumVertices(); ++v)
            out.emplace_back(vertexAt(static_cast<const std::uint8_t*>(from) + v * stride),
                vertexAt(static_cast<const std::uint8_t*>(to) + v * stride));
        skinned->Unlock();
        software->UnlockVertexBuffer();
        return out;
    }

    // The block vertex whose position a source vertex holds.
    static std::uint32_t blockVertex(const CSkin& skin, const CVertex& v)
    {
        // Exact comparison works because reordering moves positions without recomputing them. The
        // first match wins, so a skin used here needs distinct positions: two vertices in one
        // place would both give the lower index.
        for (std::uint32_t i = 0; i < skin.vertexCountOut(); ++i) {
            const float* f = &skin.vertices[std::size_t(i) * skin.floatsPerVertex];
            if (f[0] == v.position.x && f[1] == v.position.y && f[2] == v.position.z)
                return i;
        }
        // Records the failure without ending the test; 0 is a valid index, so the caller can go on
        // to the next vertices.
        ADD_FAILURE() << "no block vertex at " << v.position.x << ", " << v.position.y;
        return 0;
    }

    // Compares every skinned vertex with the reference; the number of
    // vertices the optimisation moved.
    int expectSkinned(JSkinnedModel& model, const CReference& reference)
    {
        const auto vertices = softwareVertices(model);
        EXPECT_EQ(vertices.size(), reference.skin.vertexCountOut());
        int moved = 0;
        for (std::size_t j = 0; j < vertices.size(); ++j) {
            const std::uint32_t v = blockVertex(reference.skin, vertices[j].first);
            // Adds 1 when place j holds another vertex than block vertex j. A total of 0 means the
            // order was kept, and the comparison then says nothing about whether the skin follows
            // a reordering.
            moved += v != j;
            const CVertex expected = reference.at(v);
            const CVertex& got = vertices[j].second;
            SCOPED_TRACE(::testing::Message() << "vertex " << v);
            EXPECT_NEAR(got.position.x, expected.position.x, 1e-4);
            EXPECT_NEAR(got.position.y, expected.position.y, 1e-4);
            EXPECT_NEAR(got.position.z, expected.position.z, 1e-4);
            EXPECT_NEAR(got.normal.x, expected.normal.x, 1e-4);
            EXPECT_NEAR(got.normal.y, expected.normal.y, 1e-4);
            EXPECT_NEAR(got.normal.z, expected.normal.z, 1e-4);
            EXPECT_EQ(got.colour, expected.colour);
        }
        return moved;
    }

    // World to camera space. It goes to the right of a bone's world matrix, as in w * view(), so
    // that the bone acts first.
    CMatrix view() { return camera->getWorldMatrix().getInverse(); }

    // Bones with rotations about every axis and unequal scales.
    static std::vector<CMatrix> twistedPose()
    {
        std::vector<CMatrix> world;
        for (int b = 0; b < 8; ++b) {
            CMatrix turn;
            D3DXMatrixRotationYawPitchRoll(&turn, 0.1f * float(b), 0.2f - 0.05f * float(b), 0.15f * float(b));
            // Scale, then turn, then shift. Bone 2 is scaled by (1.2, 0.9, 1.4) and placed at (2,
            // 0.6, 0.2). The smallest scale is 0.65, along y for bone 7, so no scale reaches zero
            // and the matrices stay invertible.
            world.push_back(scaling(1 + 0.1f * float(b), 1 - 0.05f * float(b), 1 + 0.2f * float(b)) * turn *
                translation(float(b), 0.3f * float(b), 0.1f * float(b)));
        }
        return world;
    }
};

} // namespace

TEST_F(SkinnedMesh, SoftwareVerticesMatchTheReferenceAfterTheOptimisation)
{
    recreateDevice(noBlending);
    const CSkin skin = variedChain();
    const std::vector<CMatrix> world = twistedPose();
    const auto bones = boneNodes(world);
    CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", skin, bones, {fixedMaterial()});
    renderFrame(*model);
    ASSERT_TRUE(model->getMesh()->getSoftwareMesh());
    CReference reference{skin, {}};
    for (const CMatrix& w : world)
        reference.bones.emplace_back(w * view());
    // The attribute sort reorders the vertices: the skin followed them.
    EXPECT_GT(expectSkinned(*model, reference), 0);
}

TEST_F(SkinnedMesh, MissingBonesAndBonesInTheCameraFrameCountAsTheIdentity)
{
    recreateDevice(noBlending);
    const CSkin skin = variedChain();
    const std::vector<CMatrix> world = twistedPose();
    // Bone 1 null, bone 2 the camera, bones 4 to 7 past the vector.
    auto bones = boneNodes(world);
    bones.resize(4);
    bones[1] = nullptr;
    bones[2] = camera;
    CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", skin, bones, {fixedMaterial()});
    renderFrame(*model);
    // Eight entries although the model has four nodes, because the reference counts the block's
    // bones. The camera's own world matrix times the view is the identity, so bone 2 can be left
    // empty like the missing ones.
    CReference reference{skin, {world[0] * view(), {}, {}, world[3] * view(), {}, {}, {}, {}}};
    expectSkinned(*model, reference);
}

TEST_F(SkinnedMesh, EveryRenderSkinsEvenWithoutMaterials)
{
    recreateDevice(noBlending);
    const CSkin skin = variedChain();
    std::vector<CMatrix> world = bentChain(1.0f);
    const auto bones = boneNodes(world);
    CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", skin, bones, {});
    // The second bend is what proves the point: if a render without materials skipped the
    // skinning, the buffer would still hold the first pose.
    for (float bend : {1.0f, -0.5f}) {
        world = bentChain(bend);
        for (std::size_t b = 0; b < 8; ++b)
            bones[b]->setTransform(world[b]);
        renderFrame(*model, kBackground);
        EXPECT_EQ(coverage(readBack()), 0) << "nothing drawn";
        CReference reference{skin, {}};
        for (const CMatrix& w : world)
            reference.bones.emplace_back(w * view());
        expectSkinned(*model, reference);
    }
}

TEST_F(SkinnedMesh, TheSplitFollowsTheCaps)
{
    const CSkin skin = chain();
    // influences is expected to be 0 wherever no palette is used, also with plain blending in
    // hardware. mostBones is an upper limit for a single combination, not an exact count.
    const struct {
        const char* name;
        std::function<void(D3DCAPS9&)> caps;
        bool hardware;
        std::uint32_t influences;
        std::size_t mostBones;
    } cases[] = {
        {"palettes", {}, true, 2, 8},
        {"plain blending", plainBlending, true, 0, 3},
        {"no blending", noBlending, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recreateDevice(c.caps);
        CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", skin, boneNodes(bentChain(1)), {fixedMaterial()});
        renderFrame(*model);
        JSkinnedMesh& mesh = *model->getMesh();
        EXPECT_EQ(mesh.getBoneCount(), 8u);
        EXPECT_EQ(bool(mesh.getHardwareMesh()), c.hardware);
        EXPECT_EQ(bool(mesh.getSoftwareMesh()), !c.hardware);
        EXPECT_EQ(bool(mesh.getSoftwareSkin()), !c.hardware);
        EXPECT_EQ(mesh.getMaxVertexInfluences(), c.influences);
        EXPECT_EQ(mesh.getBoneCombinations().empty(), !c.hardware);
        EXPECT_EQ(model->getHardwareBatches().size(), mesh.getBoneCombinations().size());
        // Stays 0 when there are no combinations, so the limit of 0 in the last case holds without
        // a special branch.
        std::size_t most = 0;
        for (const auto& combination : mesh.getBoneCombinations()) {
            most = std::max(most, combination.boneIds.size());
            for (std::uint32_t id : combination.boneIds)
                EXPECT_LT(id, 8u);
        }
        EXPECT_LE(most, c.mostBones);
        // The software part: one batch a range (attribute ids 0 and 1), the
        // skinned vertices and the 2 x 8 matrices; none without it.
        EXPECT_EQ(model->getSoftwareBatches().size(), c.hardware ? 0u : 2u);
        EXPECT_EQ(bool(model->getSkinnedVertices()), !c.hardware);
        EXPECT_EQ(model->getSoftwareMatrices().size(), c.hardware ? 0u : 16u);
        EXPECT_EQ(mesh.getSoftwareBones().size(), c.hardware ? 0u : 8u);
    }
}

TEST_F(SkinnedMesh, MeshObjectsLiveWithTheDeviceAndModelObjectsWithItsReset)
{
    recreateDevice(noBlending);
    CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", chain(), boneNodes(bentChain(1)), {fixedMaterial()});
    renderFrame(*model);
    JSkinnedMesh& mesh = *model->getMesh();
    ASSERT_TRUE(mesh.getSoftwareMesh());
    // Makes sure there is something to lose; otherwise the emptiness checked after the loss would
    // prove nothing.
    ASSERT_FALSE(model->getSoftwareBatches().empty());

    restoreDevice(false);
    EXPECT_TRUE(mesh.getSoftwareMesh()) << "kept over a loss";
    EXPECT_TRUE(model->getSoftwareBatches().empty());
    EXPECT_FALSE(model->getSkinnedVertices());
    EXPECT_TRUE(model->getSoftwareMatrices().empty());
    restoreDevice(true);
    // No frame is rendered in between, so the batches have to come back with the device's return
    // and not with the next draw.
    EXPECT_EQ(model->getSoftwareBatches().size(), 2u);
    EXPECT_TRUE(model->getSkinnedVertices());

    // Taking the device away altogether goes further than a loss: the mesh drops its own objects
    // too, and its bone count falls to 0.
    setDevice(nullptr);
    EXPECT_FALSE(mesh.getSoftwareMesh());
    EXPECT_FALSE(mesh.getSoftwareSkin());
    EXPECT_EQ(mesh.getBoneCount(), 0u);
    EXPECT_TRUE(model->getSoftwareBatches().empty());
    startDevice();
    EXPECT_TRUE(mesh.getSoftwareMesh());
    EXPECT_EQ(model->getSoftwareBatches().size(), 2u);

    // A new source rebuilds the mesh and the model's batches.
    CSkin single = chain();
    // With all faces on attribute id 0 there is one range instead of two, so the software batches
    // must go from 2 to 1.
    single.attributes.assign(single.attributes.size(), 0);
    mesh.setSource(skinFile("skins/single.skn", single).get());
    renderFrame(*model);
    EXPECT_EQ(model->getSoftwareBatches().size(), 1u);
}

TEST_F(SkinnedMesh, BadBlocksAreRefusedWithTheFileName)
{
    CSkin skin = chain();
    // Index 7 is the second corner of face 2 (7 / 3 = 2), and 40 lies beyond the 30 vertices; the
    // message must name both.
    skin.indices[7] = 40;
    CRefPtr<JSkinnedModel> model = skinnedModel("skins/bad.skn", skin, {}, {fixedMaterial()});
    try {
        renderFrame(*model);
        FAIL() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Bad skin data in \""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bad.skn\": face 2 names vertex 40 of 30"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(model->getMesh()->getHardwareMesh());
    // The exception left renderFrame before its end, so the current sorter is cleared and the
    // scene closed here, or both would carry over into later tests.
    setCurrentStateSorter(nullptr);
    endScene();
}

TEST_F(SkinnedMesh, OpaqueWorkGoesToTheSorterAndBlendedWorkIsOneBatchAtTheOrigin)
{
    for (bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "hardware");
        recreateDevice(software ? noBlending : std::function<void(D3DCAPS9&)>{});
        // Attribute 0 opaque, attribute 1 blended.
        CRefPtr<JSkinnedModel> model = skinnedModel("skins/chain.skn", chain(), boneNodes(bentChain(1)),
            {fixedMaterial(), fixedMaterial(0xFF00FF00u, true)});
        for (bool sorting : {true, false}) {
            CRecordingContext context(sorting);
            setLightScope(&context);
            CStateSorter sorter;
            setCurrentStateSorter(&sorter);
            advanceRenderFrame();
            beginScene();
            model->render(true, context);
            // The scope goes back to the engine's lights as soon as render returns, since context
            // is a local of this loop and must not stay set after it is gone.
            setLightScope(&getEngineLights());
            if (sorting) {
                EXPECT_FALSE(sorter.isEmpty()) << "opaque work waits in the sorter";
                EXPECT_EQ(context.log, (std::vector<std::string>{"push", "batch", "pop"}));
                // Ends the test on a wrong count, because the next checks read element 0.
                ASSERT_EQ(context.batches.size(), 1u);
                // The model itself is the batch, one for all its blended work. The cast gives the
                // address of its COrderedBatch base, which can differ from the address of the
                // whole object.
                EXPECT_EQ(context.batches[0], static_cast<IRenderContext::COrderedBatch*>(model.get()));
                EXPECT_EQ(context.positions[0], CVector3<float>(0, 0, 0));
                sorter.flush();
            } else {
                // Into the plain context the model flushes both at once.
                EXPECT_TRUE(sorter.isEmpty());
                EXPECT_EQ(context.log, (std::vector<std::string>{"push", "pop"}));
            }
            setCurrentStateSorter(nullptr);
            endScene();
        }
    }
}
