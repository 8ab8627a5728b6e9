/*
 * Holds started sounds by reference until a sweep finds them finished, then takes them out of the
 * scene graph. Both the sweep and the full clear move the queue aside before they detach anything,
 * so the member queue stays free to take nodes scheduled meanwhile.
 */
#include "game/mission/runtime/OneShotSounds.h"

#include "engine/core/scene/Group.h"
#include "game/objects/sound/GameSound3D.h"

#include <algorithm>

bool COneShotSounds::isSoundPlaying(Brak::JNode& node)
{
    auto* sound = dynamic_cast<JGameSound3D*>(&node);
    return sound && sound->isPlaying();
}

void COneShotSounds::scheduleRemoval(Brak::JNode* node)
{
    if (!node)
        return;
    const bool queued = std::any_of(queue.begin(), queue.end(),
                                    [node](const Brak::CRefPtr<Brak::JNode>& held) { return held.get() == node; });
    if (!queued)
        queue.emplace_back(node);
}

void COneShotSounds::sweep()
{
    std::vector<Brak::CRefPtr<Brak::JNode>> kept;
    kept.reserve(queue.size());
    // Taken out first: a detached node may release others of the queue.
    std::vector<Brak::CRefPtr<Brak::JNode>> visit;
    visit.swap(queue);
    for (Brak::CRefPtr<Brak::JNode>& node : visit) {
        if (playing(*node))
            kept.push_back(std::move(node));
        else
            detach(*node);
    }
    // Nodes queued during the sweep come after the kept ones.
    kept.insert(kept.end(), queue.begin(), queue.end());
    queue.swap(kept);
}

void COneShotSounds::removeAllSounds()
{
    std::vector<Brak::CRefPtr<Brak::JNode>> visit;
    // A node scheduled while these are being detached lands in the emptied queue and waits there
    // for the next sweep.
    visit.swap(queue);
    for (const Brak::CRefPtr<Brak::JNode>& node : visit)
        detach(*node);
}

void COneShotSounds::detach(Brak::JNode& node)
{
    // The caller's reference keeps the node alive when its parent lets go.
    if (Brak::JGroup* parent = node.getParent())
        parent->removeChild(&node);
}
