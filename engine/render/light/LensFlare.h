// Lens flares: while a viewport renders, each directional light with flare
// elements that the traversal reaches queues one record per visible element
// (its source in front of the camera and not hidden by the scene); after the
// scene the viewport draws the queue in one additive pass, grouped by
// texture. Records live for one frame. Main thread only.
#pragma once

#include "engine/core/scene/Light.h"
#include "engine/render/core/Sorters.h"
#include "platform/d3d9/D3D9.h"

#include <deque>

namespace Brak {

// One flare element on screen: a square of halfSize around centre (camera
// space, always at depth 30) turned by angle about the view axis.
class CLensFlareBatch final : public CStateSorter::IBatch {
public:
    CLensFlareBatch(const CVector3<float>& centre, float halfSize, float angle, D3DCOLOR colour)
        : centre(centre), halfSize(halfSize), angle(angle), colour(colour)
    {
    }
    // A fan of 2 triangles from 4 vertices in the dynamic ring.
    void draw() override;

    CVector3<float> centre;
    float halfSize;
    float angle;
    D3DCOLOR colour;
};

// The depth of every flare in camera space.
constexpr float kFlareDepth = 30.0f;

// The records of one viewport's frame and the sorter that groups them by
// the stage-0 state of their element textures.
class CLensFlareQueue : public ILensFlareQueue {
public:
    // occluders: the node whose segment query hides a light's source.
    explicit CLensFlareQueue(JNode* occluders) : occluders(occluders) {}
    CLensFlareQueue(const CLensFlareQueue&) = delete;
    CLensFlareQueue& operator=(const CLensFlareQueue&) = delete;

    void queueFlares(JDirectionalLight& light) override;

    const std::deque<CLensFlareBatch>& getRecords() const { return records; }
    bool isEmpty() const { return records.empty(); }

private:
    friend void drawLensFlares(CLensFlareQueue& queue);

    JNode* occluders;
    // A deque: the sorter holds pointers to the records.
    std::deque<CLensFlareBatch> records;
    CStateSorter sorter;
};

// Draws the queued records (nothing when there are none) and empties the
// queue. Sets the blend and stage states it draws with itself (the scene
// may leave anything there) and puts back the depth-test, fog, blend and
// stage states it found.
void drawLensFlares(CLensFlareQueue& queue);

} // namespace Brak
