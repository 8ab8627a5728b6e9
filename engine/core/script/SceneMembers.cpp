// Script members of the scene-graph base classes.
#include "engine/core/scene/NodeComponent.h"
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/DispatchRules.h"

namespace Brak {

namespace {

// Tells cloning code whether this component is to be duplicated; the handler itself only reads or
// writes the flag.
HRESULT componentDuplicateOnClone(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT*)
{
    auto* component = static_cast<JNodeComponent*>(object);
    return dispatch::property(
        flags, params, result, [&] { return dispatch::boolResult(component->getDuplicateOnClone()); },
        [&](const VARIANT& v) {
            // A script number works too: 2 coerces to VARIANT_TRUE and sets the flag, 0 clears it.
            // A failed coercion throws before the component is touched.
            component->setDuplicateOnClone(dispatch::toBool(v));
            return S_OK;
        });
}

// A single row before the terminating nulls; component classes that supply their own table must
// list duplicateOnClone again to keep it.
const CDispatchMap::CEntry nodeComponentMembers[] = {
    {-1, u"duplicateOnClone", componentDuplicateOnClone},
    {0, nullptr, nullptr},
};

const CDispatchMap nodeComponentMap(nodeComponentMembers);

} // namespace

const CDispatchMap* JNodeComponent::getDispatchMap() const { return &nodeComponentMap; }

} // namespace Brak
