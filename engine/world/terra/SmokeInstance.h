// Brak::JSmokeInstance: one smoke column of a named smoke group of the
// terrain ("terra/smokes.txt"). The loaded instances are templates; every
// placement among a surface's object models is a copy whose transform
// carries the instance's size and the place of the model child it replaced.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Node.h"
#include "engine/core/scene/RenderCore.h"

namespace Brak {

class alignas(16) JSmokeInstance : public JNode, public IRenderContext::COrderedBatch {
public:
    // colour: the three floats after the instance's name; size: its scale.
    JSmokeInstance(const CVector3<float>& colour, float size);
    // Clone-map copy: the node part, the fade matrix and the colour; the
    // size stays 1 (a placed copy has it baked into its transform).
    JSmokeInstance(const JSmokeInstance& source, CloneMap* cloneMap);
    ~JSmokeInstance() override;
    // Through a map: the copy the map already holds, or a new one entered
    // in it. Without a map: a new copy.
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // The column is drawn by the terrain's render; nothing of its own yet.
    void render(bool effectPass, IRenderContext& context) override;
    void draw() override;

    const CMatrix& getFadeMatrix() const { return fadeMatrix; }
    void setFadeMatrix(const CMatrix& m) { fadeMatrix = m; }
    const CVector3<float>& getColour() const { return colour; }
    float getSize() const { return size; }

private:
    CMatrix fadeMatrix = CMatrix::identity();
    CVector3<float> colour;
    float size = 1.0f;
};

} // namespace Brak
