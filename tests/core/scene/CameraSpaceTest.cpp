#include "SceneTestNodes.h"

#include "engine/core/scene/Camera.h"

#include <gtest/gtest.h>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::JCamera;
using Brak::JGroup;
using Brak::JNode;
using scenetest::translation;

namespace {

struct CameraSpaceTest : scenetest::SceneFixture {
    // A camera on a rig at z = -10, looking along +z; a scene with a node
    // at (1, 2, 3) scaled by 2 and an untransformed child of it.
    CameraSpaceTest()
    {
        rig = new JGroup(translation(0, 0, -10));
        camera = add(*rig, new JCamera(1.0f, 1, 100));
        scene = new JGroup();
        CMatrix placed = CMatrix::createScaling(Brak::CVector3<float>(2, 2, 2));
        placed._41 = 1;
        placed._42 = 2;
        placed._43 = 3;
        auto* group = add(*scene, new JGroup(placed));
        node = group;
        child = add(*group, new JGroup());
        camera->makeCurrent();
    }

    CRefPtr<JGroup> rig;
    CRefPtr<JGroup> scene;
    JCamera* camera = nullptr;
    JGroup* node = nullptr;
    JGroup* child = nullptr;
};

void expectTranslation(const CMatrix* m, float x, float y, float z)
{
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->_41, x);
    EXPECT_FLOAT_EQ(m->_42, y);
    EXPECT_FLOAT_EQ(m->_43, z);
}

TEST_F(CameraSpaceTest, MatricesTakeTheFrameIntoCameraSpaceAndBack)
{
    const CMatrix* toCamera = JNode::getCameraSpaceMatrix(node);
    expectTranslation(toCamera, 1, 2, 13);
    EXPECT_FLOAT_EQ(toCamera->_11, 2);
    const CMatrix* fromCamera = JNode::getInverseCameraSpaceMatrix(node);
    expectTranslation(fromCamera, -0.5f, -1, -6.5f);
    EXPECT_FLOAT_EQ(fromCamera->_11, 0.5f);
    EXPECT_FLOAT_EQ(node->getRenderState().inverseCameraSpace.determinant, 8) << "the determinant of the inverted matrix";

    // A node without transform stands for its frame.
    EXPECT_EQ(JNode::getCameraSpaceMatrix(child), toCamera);
    EXPECT_EQ(JNode::getInverseCameraSpaceMatrix(child), fromCamera);

    // No node: the view matrix and the identity; the camera's own frame:
    // nothing (the identity is implied).
    EXPECT_EQ(JNode::getCameraSpaceMatrix(nullptr), &Brak::getViewMatrix());
    EXPECT_EQ(*JNode::getInverseCameraSpaceMatrix(nullptr), CMatrix::identity());
    EXPECT_EQ(JNode::getCameraSpaceMatrix(camera), nullptr);
    EXPECT_EQ(JNode::getInverseCameraSpaceMatrix(rig.get()), nullptr);
}

TEST_F(CameraSpaceTest, CachesFollowTheFrameStampAndTheCamera)
{
    expectTranslation(JNode::getCameraSpaceMatrix(node), 1, 2, 13);
    expectTranslation(JNode::getInverseCameraSpaceMatrix(node), -0.5f, -1, -6.5f);
    CMatrix moved = CMatrix::identity();
    moved._43 = 5;
    node->setTransform(moved);
    expectTranslation(JNode::getCameraSpaceMatrix(node), 1, 2, 13);
    EXPECT_FLOAT_EQ(JNode::getInverseCameraSpaceMatrix(node)->_11, 0.5f) << "kept for the rest of the frame";

    Brak::advanceRenderFrame();
    expectTranslation(JNode::getCameraSpaceMatrix(node), 0, 0, 15);
    expectTranslation(JNode::getInverseCameraSpaceMatrix(node), 0, 0, -15);
    EXPECT_FLOAT_EQ(node->getRenderState().inverseCameraSpace.determinant, 1);

    // Another camera in the same frame.
    CRefPtr<JGroup> otherRig(new JGroup(translation(0, 0, -20)));
    auto* other = add(*otherRig, new JCamera(1.0f, 1, 100));
    other->makeCurrent();
    expectTranslation(JNode::getInverseCameraSpaceMatrix(node), 0, 0, -25);
    expectTranslation(JNode::getCameraSpaceMatrix(node), 0, 0, 25);
    otherRig->removeChildAt(0);
}

void expectVector(const Brak::CVector3<float>& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(CameraSpaceTest, VelocitiesAccumulateDownTheChainOncePerFrame)
{
    // node's velocity is given in the world frame, child's in node's frame
    // (scaled by 2); both add to the base.
    node->setVelocity({1, 0, 0});
    child->setVelocity({0, 1, 0});
    JNode::setCameraVelocityBase({0, 0, 5});
    expectVector(child->updateVelocity(), 1, 2, 5);
    expectVector(node->updateVelocity(), 1, 0, 5);

    node->setVelocity({3, 0, 0});
    expectVector(child->updateVelocity(), 1, 2, 5); // kept for the rest of the frame
    Brak::advanceRenderFrame();
    // The fresh sum from a zero base stamps nothing: the next update still
    // starts from the base.
    expectVector(child->computeVelocity(), 3, 2, 0);
    JNode::setCameraVelocityBase({0, 0, 9});
    expectVector(child->updateVelocity(), 3, 2, 9);
    JNode::setCameraVelocityBase({});
}

TEST_F(CameraSpaceTest, VelocitiesInTheCamerasFrameStayUnrotated)
{
    // A camera turned a quarter round y: world velocities turn with the
    // view, velocities in the camera's own frame do not.
    CMatrix turn;
    D3DXMatrixRotationY(&turn, 1.5707964f);
    CRefPtr<JGroup> turnedRig(new JGroup(turn));
    auto* turned = add(*turnedRig, new JCamera(1.0f, 1, 100));
    auto* riding = add(*turnedRig, new JGroup());
    riding->setVelocity({0, 0, 4});
    auto* still = add(*scene, new JGroup());
    still->setVelocity({0, 0, 4});
    turned->makeCurrent();
    expectVector(riding->updateVelocity(), 0, 0, 4);
    expectVector(still->updateVelocity(), -4, 0, 0);
    // turnedRig carries the camera and riding: the camera's velocity is the
    // rig's (none here) plus its own.
    turnedRig->setVelocity({0, 0, 4});
    Brak::advanceRenderFrame();
    expectVector(turned->computeVelocity(), -4, 0, 0);
    expectVector(riding->updateVelocity(), -4, 0, 4);
    turnedRig->removeChildAt(1);
    turnedRig->removeChildAt(0);
}

} // namespace
