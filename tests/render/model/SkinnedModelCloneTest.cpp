// Copies of skinned models: bones through the clone map, materials and
// mesh shared unless they ask for duplication.
#include "engine/core/scene/Group.h"
#include "engine/render/model/SkinnedModel.h"

#include <gtest/gtest.h>

using namespace Brak;

// Builds the scene once with the model as child 0 and once with it as child 1, clones the whole
// scene in one call, then compares the copied model's bones by pointer with the nodes found in the
// copied scene.
TEST(SkinnedModelClone, ACopiedSceneFollowsItsCopiedBonesInEitherOrder)
{
    // Bones inside the scene, nested and not, and one defined in place
    // (in no group): the model first or last in the walk.
    for (bool modelFirst : {true, false}) {
        SCOPED_TRACE(modelFirst ? "model first" : "bones first");
        CRefPtr<JGroup> scene(new JGroup());
        CRefPtr<JGroup> arm(new JGroup(CMatrix::identity()));
        CRefPtr<JNode> hand(new JNode(CMatrix::identity()));
        CRefPtr<JNode> loose(new JNode(CMatrix::identity()));
        arm->addChild(hand.get());
        CRefPtr<JSkinnedModel> model(new JSkinnedModel());
        // The null in slot 1 must stay in place in the copy, so that the later bones keep their
        // numbers. No group holds loose, so only this list leads to it.
        model->changeBones() = {arm, nullptr, hand, loose};
        if (modelFirst) {
            scene->addChild(model.get());
            scene->addChild(arm.get());
        } else {
            scene->addChild(arm.get());
            scene->addChild(model.get());
        }
        CRefPtr<JNode> copy;
        cloneObject<JNode>(scene.get(), copy, nullptr);
        auto* copiedScene = dynamic_cast<JGroup*>(copy.get());
        ASSERT_TRUE(copiedScene);
        // Children are expected in the order they were added: model first puts the model at 0 and
        // the arm at 1, otherwise the reverse.
        auto* copiedModel = dynamic_cast<JSkinnedModel*>(copiedScene->getChild(modelFirst ? 0 : 1));
        auto* copiedArm = dynamic_cast<JGroup*>(copiedScene->getChild(modelFirst ? 1 : 0));
        ASSERT_TRUE(copiedModel && copiedArm);
        ASSERT_NE(copiedModel, model.get());
        const auto& bones = copiedModel->getBones();
        ASSERT_EQ(bones.size(), 4u);
        EXPECT_EQ(bones[0].get(), copiedArm);
        EXPECT_FALSE(bones[1]);
        // The hand is reachable both through the arm and through the bone list; both ways must end
        // at one copy.
        EXPECT_EQ(bones[2].get(), copiedArm->getChild(0));
        // Checked before the comparison below, which a null bone would also pass.
        ASSERT_TRUE(bones[3]);
        EXPECT_NE(bones[3].get(), loose.get());
        // Without this, the check of bone 0 would also hold if both scenes shared the original
        // arm.
        EXPECT_NE(copiedArm, arm.get());
    }
}

TEST(SkinnedModelClone, MaterialsAndMeshAreSharedUnlessDuplicated)
{
    CRefPtr<JMappedMemory> none;
    CRefPtr<JSkinnedMesh> mesh(new JSkinnedMesh(none.get()));
    CRefPtr<JMaterial2> shared(new JMaterial2(nullptr));
    CRefPtr<JMaterial2> own(new JMaterial2(nullptr));
    own->setDuplicateOnClone(true);
    CRefPtr<JSkinnedModel> model(new JSkinnedModel());
    model->changeMaterials() = {shared, own, nullptr};
    model->setMesh(mesh.get());
    // Both rounds clone the same model; the flag on the mesh must be set before the clone call.
    for (bool duplicateMesh : {false, true}) {
        mesh->setDuplicateOnClone(duplicateMesh);
        CRefPtr<JNode> copy;
        cloneObject<JNode>(model.get(), copy, nullptr);
        auto* m = dynamic_cast<JSkinnedModel*>(copy.get());
        ASSERT_TRUE(m);
        ASSERT_EQ(m->getMaterials().size(), 3u);
        EXPECT_EQ(m->getMaterials()[0], shared);
        // A lost material would also differ from own, so presence is checked first.
        EXPECT_TRUE(m->getMaterials()[1]);
        EXPECT_NE(m->getMaterials()[1], own);
        EXPECT_FALSE(m->getMaterials()[2]);
        // With the flag false the pointers must match; with it true they must differ.
        EXPECT_EQ(m->getMesh() == mesh.get(), !duplicateMesh);
        // A copied mesh shares the block.
        EXPECT_EQ(m->getMesh()->getSource(), mesh->getSource());
    }
}
