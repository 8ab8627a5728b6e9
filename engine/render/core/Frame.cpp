/*
 * Runs one engine frame in two halves. The move advances the clock, invalidates the queued values
 * and updates the scene root; the render draws the root's tree and closes the scene. Both share
 * one state record, in which values queued by addDirtyValue wait for a later move.
 */
#include "engine/render/core/Frame.h"

#include "engine/core/scene/Node.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3d9/PassProfile.h"

#include <vector>

namespace Brak {

namespace {

struct CFrameState {
    int elapsed = -1;
    std::vector<CDependentObject*> dirty;
    bool dirtyWalkEnabled = false;
    bool drawingSkipped = false;
};

CFrameState& frame()
{
    static CFrameState s;
    return s;
}

} // namespace

void frameMove(std::uint32_t ms)
{
    d3d9::CPassScope pass("game update");
    CFrameState& f = frame();
    advanceClock(ms);
    f.elapsed = int(ms);
    // False on the first move after start or resetFrameState, so values queued before that move
    // wait for the second one.
    if (f.dirtyWalkEnabled) {
        f.dirtyWalkEnabled = false;
        std::vector<CDependentObject*> values;
        // The swap empties the shared list first, so a value queued again during the loop waits
        // for the next move and does not disturb the iteration.
        values.swap(f.dirty);
        for (CDependentObject* value : values)
            value->invalidate();
    }
    f.dirtyWalkEnabled = true;

    // The flag raised at the start of every frame move: the root is updated
    // once, then again for every new root its update installs.
    takeSceneRootChanged();
    bool changed = true;
    while (changed) {
        CRefPtr<JNode> root = getSceneRoot();
        if (!root)
            break;
        // Cleared just before the update, so that only a root installed from here on causes
        // another round.
        takeSceneRootChanged();
        root->update();
        root = nullptr;
        changed = takeSceneRootChanged();
    }
    f.elapsed = -1;
}

int getFrameElapsed() { return frame().elapsed; }

void renderFrame()
{
    const CRenderCoreHooks& hooks = getRenderCoreHooks();
    if (hooks.renderEnvironmentMaps) {
        d3d9::CPassScope pass("reflection (environment map)", true);
        hooks.renderEnvironmentMaps();
    }
    if (hooks.prepareSoundListener)
        hooks.prepareSoundListener();
    if (CRefPtr<JNode> root = getSceneRoot()) {
        // No sorting renderer above the root: ordered work draws at once.
        IRenderContext none;
        root->render(true, none);
    }
    if (isSceneOpen())
        endScene();
    if (hooks.updateSounds)
        hooks.updateSounds();
    advanceRenderFrame();
    forgetWorldTransform();
}

void addDirtyValue(CDependentObject& value)
{
    std::vector<CDependentObject*>& dirty = frame().dirty;
    // The scan keeps entries unique, so a value marked twice is invalidated once per move.
    for (CDependentObject* held : dirty)
        if (held == &value)
            return;
    dirty.push_back(&value);
}

void removeDirtyValue(CDependentObject& value)
{
    std::vector<CDependentObject*>& dirty = frame().dirty;
    std::erase(dirty, &value);
}

void setDrawingSkipped(bool skipped) { frame().drawingSkipped = skipped; }
bool isDrawingSkipped() { return frame().drawingSkipped; }

void resetFrameState() { frame() = CFrameState(); }

} // namespace Brak
