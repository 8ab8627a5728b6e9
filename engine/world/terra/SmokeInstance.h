// Brak::JSmokeInstance: one smoke column of a named smoke group of the
// terrain ("terra/smokes.txt"). The loaded instances are templates; every
// placement among a surface's object models is a copy whose transform
// carries the instance's size and the place of the model child it replaced.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Node.h"
#include "engine/core/scene/RenderCore.h"

#include <cstdint>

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

    // Builds the frame's shared column when needed, then hands the column
    // to context as an ordered batch when its box is in view.
    void render(bool effectPass, IRenderContext& context) override;
    // Draws the shared column with the terrain's smoke material in this
    // column's colour and place.
    void draw() override;

    // ---- the shared column of puffs ----
    static constexpr int puffCount = 20;
    struct CPuff {
        float x = 0, y = 0, z = 0;
        float key = 0;
        std::int32_t age = 0;
    };
    struct CPuffVertex {
        float x, y, z;
        std::uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(CPuffVertex) == 24);
    // Age of puff i at time t (ms) and its place in column space.
    static std::int32_t puffAge(std::uint32_t t, int i);
    static CVector3<float> puffPosition(int i, std::int32_t age);
    static float puffAlpha(std::int32_t age);
    // Alpha in the top byte of a colour word, the colour bits zero.
    static std::uint32_t puffColourWord(float alpha);
    static float puffHalfSize(std::int32_t age);
    // Four corners of a puff: centre + sA, - sB, - sA, + sB, uv (0,0),
    // (1,0), (1,1), (0,1); the colour word in each.
    static void puffCorners(const CVector3<float>& centre, float halfSize, const CVector3<float>& a,
                            const CVector3<float>& b, std::uint32_t colour, CPuffVertex out[4]);
    // The matrix the draw multiplies with a column's fade matrix (set by the
    // terrain's render each frame).
    static void setSharedMatrix(const CMatrix& m);
    static const CMatrix& getSharedMatrix();
    // Releases the shared buffer and clears the built flag.
    static void dropSharedColumn();
    static bool isSharedColumnBuilt();
    // The shared column's puffs (record order) and its box.
    static const CPuff* getSharedPuffs();
    static const CBoundingBox<float>& getSharedBox();
    // ---- end of the shared column ----

    const CMatrix& getFadeMatrix() const { return fadeMatrix; }
    void setFadeMatrix(const CMatrix& m) { fadeMatrix = m; }
    const CVector3<float>& getColour() const { return colour; }
    float getSize() const { return size; }

private:
    CMatrix fadeMatrix = CMatrix::identity();
    CVector3<float> colour;
    float size = 1.0f;
};

// Sorts puffs by key, largest first: quicksort on an explicit stack,
// selection sort for runs of 8 or fewer.
void sortPuffs(JSmokeInstance::CPuff** puffs, int count);

} // namespace Brak
