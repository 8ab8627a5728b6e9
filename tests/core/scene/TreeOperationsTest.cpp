#include "engine/core/scene/TreeOperations.h"

#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/core/values/Value.h"

#include <gtest/gtest.h>

using namespace Brak;
using V3 = CVector3<float>;
using Q = CQuaternion<float>;

namespace {

// A subtree with an interpolator of each kind of input: an animation alpha
// (JAlpha) at 0, another value, the interpolator's own alpha, and another value on
// a rotation below a child group.
struct CTree {
    CRefPtr<JGroup> root;
    CRefPtr<JAlpha> animation{new JAlpha(0, 1000, 0)};
    CRefPtr<JValue<float>> fixed{new JValue<float>(0.25f)};
    CRefPtr<JValue<float>> nestedFixed{new JValue<float>(0.5f)};
    CRefPtr<JPathInterpolator<V3>> byAnimation, byValue, own;
    CRefPtr<JPathInterpolator<Q>> nested;

    CTree()
    {
        const JPath<V3>::CKey keys[] = {{0.0f, V3(0, 0, 0)}, {1.0f, V3(0, 10, 0)}};
        CRefPtr<JPath<V3>> path(new JPath<V3>(keys, 2));
        byAnimation = new JPathInterpolator<V3>(animation.get(), path.get());
        byValue = new JPathInterpolator<V3>(fixed.get(), path.get());
        own = new JPathInterpolator<V3>();
        const JPath<Q>::CKey turns[] = {{0.0f, Q(0, 0, 0, 1)}, {1.0f, Q(0, 1, 0, 0)}};
        CRefPtr<JPath<Q>> turn(new JPath<Q>(turns, 2));
        nested = new JPathInterpolator<Q>(nestedFixed.get(), turn.get());

        root = new JGroup(CMatrix::identity());
        const auto moved = [](JAbstractValue<V3>* position) {
            CRefPtr<JPRSTransform> prs(new JPRSTransform());
            prs->connectPosition(position);
            return CRefPtr<JGroup>(new JGroup(prs.get()));
        };
        for (JAbstractValue<V3>* position : {static_cast<JAbstractValue<V3>*>(byAnimation.get()),
                                             static_cast<JAbstractValue<V3>*>(byValue.get()),
                                             static_cast<JAbstractValue<V3>*>(own.get())}) {
            CRefPtr<JGroup> g = moved(position);
            root->addChild(g.get());
        }
        CRefPtr<JGroup> child(new JGroup(CMatrix::identity()));
        CRefPtr<JPRSTransform> turned(new JPRSTransform());
        turned->connectRotation(nested.get());
        CRefPtr<JGroup> leaf(new JGroup(turned.get()));
        child->addChild(leaf.get());
        root->addChild(child.get());
    }
};

} // namespace

TEST(TreeOperations, ConnectTreeAlphaReplacesEveryAlphaOrOnlyThoseThatAreNoAnimationAlpha)
{
    for (const bool onlyReplace : {true, false}) {
        SCOPED_TRACE(onlyReplace);
        CTree tree;
        CRefPtr<JValue<float>> driver(new JValue<float>(0.75f));
        connectTreeAlpha(*tree.root, driver.get(), onlyReplace);
        // Inputs that are no animation alpha (another value, the
        // interpolator's own) are replaced in both modes, below a child
        // group and on rotations too.
        EXPECT_EQ(tree.byValue->getAlpha(), driver.get());
        EXPECT_EQ(tree.nested->getAlpha(), driver.get());
        EXPECT_EQ(tree.own->getAlpha(), driver.get());
        EXPECT_TRUE(tree.own->isAlphaConnected());
        // An animation alpha only without the flag.
        EXPECT_EQ(tree.byAnimation->getAlpha(), onlyReplace ? static_cast<JAbstractValue<float>*>(tree.animation.get())
                                                            : driver.get());
        EXPECT_EQ(tree.byAnimation->getValue().y, onlyReplace ? 0.0f : 7.5f) << "the position follows its input";
    }
}
