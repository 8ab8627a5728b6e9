// The terrain's smoke groups ("terra/smokes.txt") and their placement among
// a surface's object models.
#include "engine/world/terra/Terra.h"
#include "engine/world/terra/TerraColour.h"

#include "engine/core/scene/Group.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/world/terra/SmokeInstance.h"

namespace Brak {

// Fills smokeGroups, which loadSurfaces later looks up by a surface's texture name. A group name
// that comes twice adds to the same group; an instance name repeated within a group replaces the
// earlier instance.
void JTerra::readSmokes(CStructuredDataText& reader)
{
    // group name { instance-name colour size ... } ...
    while (!reader.atSectionEnd()) {
        const std::string groupName = reader.readString();
        SmokeGroup& group = smokeGroups[groupName];
        reader.enterSection();
        // A "{" in place of a name is refused by readString.
        while (!reader.atSectionEnd()) {
            const std::string instanceName = reader.readString();
            float colour[3] = {};
            float size = 0.0f;
            readTerraColour(reader, colour);
            reader.readFloat(size);
            group[instanceName] = new JSmokeInstance(CVector3<float>(colour[0], colour[1], colour[2]), size);
        }
        reader.leaveSection();
    }
}

// Looks at the direct children of group only, and puts a smoke wherever a child's name matches an
// instance name in smokes.
void JTerra::placeSmokes(JGroup& group, JGroup& parent, const CMatrix& fadeMatrix, const SmokeGroup& smokes)
{
    for (std::size_t i = 0; i < group.getChildCount(); ++i) {
        JNode* child = group.getChild(i);
        if (!child)
            continue;
        auto it = smokes.find(child->getName());
        if (it == smokes.end())
            continue;
        const float s = it->second->getSize();
        CRefPtr<JSmokeInstance> copy;
        // The instance in the group stays a template; each placement gets a copy with its own fade
        // matrix and transform.
        cloneObject<JSmokeInstance>(it->second.get(), copy, nullptr);
        copy->setFadeMatrix(fadeMatrix);
        CVector3<float> p;
        getRelativePosition(p, child, &parent);
        CMatrix scale;
        CMatrix move;
        D3DXMatrixScaling(&scale, s, s, s);
        D3DXMatrixTranslation(&move, p.x, p.y, p.z);
        // Scale comes first, so the position is not scaled: with s = 2 and p = (10, 0, 5), the
        // point (1, 0, 0) lands at (12, 0, 5). The child's rotation is not used.
        copy->setTransform(CMatrix(scale) * CMatrix(move));
        // Replacing in place keeps the index i valid for the loop. With a separate parent the
        // child stays in its group.
        if (&group == &parent) {
            group.replaceChildAt(i, copy.get());
        } else {
            parent.addChild(copy.get());
            parent.attachChild(*copy);
        }
    }
}

} // namespace Brak
