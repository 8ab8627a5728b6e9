#include "engine/core/scene/TreeOperations.h"

#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"

#include <functional>

namespace Brak {

namespace {

// Calls visit on each component below a transform value: the value, the
// inputs of a position/rotation/scale transform and the alpha of a path
// interpolator, recursively.
void walkValue(JNodeComponent* value, const std::function<void(JNodeComponent&)>& visit)
{
    if (!value)
        return;
    visit(*value);
    if (auto* prs = dynamic_cast<JPRSTransform*>(value)) {
        walkValue(prs->getPositionSlot().isConnected() ? prs->getPositionSlot().get() : nullptr, visit);
        walkValue(prs->getRotationSlot().isConnected() ? prs->getRotationSlot().get() : nullptr, visit);
        walkValue(prs->getScaleSlot().isConnected() ? prs->getScaleSlot().get() : nullptr, visit);
        return;
    }
    if (auto* path = dynamic_cast<JPathInterpolator<CVector3<float>>*>(value)) {
        walkValue(path->isAlphaConnected() ? path->getAlpha() : nullptr, visit);
        return;
    }
    if (auto* path = dynamic_cast<JPathInterpolator<CQuaternion<float>>*>(value))
        walkValue(path->isAlphaConnected() ? path->getAlpha() : nullptr, visit);
}

void walkTree(JNode& node, const std::function<void(JNodeComponent&)>& visit)
{
    const CValueSlot<CMatrix>& transform = node.getTransformSlot();
    if (transform.isConnected())
        walkValue(transform.get(), visit);
    if (auto* group = dynamic_cast<JGroup*>(&node))
        for (const CRefPtr<JNode>& child : group->getChildren())
            walkTree(*child, visit);
}

template <class T>
void reconnect(JNodeComponent& component, JAbstractValue<float>* value, bool onlyReplace)
{
    auto* path = dynamic_cast<JPathInterpolator<T>*>(&component);
    if (!path)
        return;
    if (onlyReplace) {
        JAbstractValue<float>* alpha = path->getAlpha();
        if (!alpha || dynamic_cast<JAlpha*>(alpha))
            return;
    }
    path->connectAlpha(value);
}

} // namespace

void markTreeComponents(JNode& root)
{
    walkTree(root, [](JNodeComponent& component) { component.setDuplicateOnClone(true); });
}

void connectTreeAlpha(JNode& root, JAbstractValue<float>* value, bool onlyReplace)
{
    walkTree(root, [value, onlyReplace](JNodeComponent& component) {
        reconnect<CVector3<float>>(component, value, onlyReplace);
        reconnect<CQuaternion<float>>(component, value, onlyReplace);
    });
}

void makeVisibilityOwn(JNode& node) { node.setVisible(node.isVisible()); }

} // namespace Brak
