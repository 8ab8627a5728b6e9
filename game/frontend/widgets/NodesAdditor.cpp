/*
 * Hands out pooled clones per prototype, growing a slot only when its copies are all in use. The
 * vectors instances and used run in parallel by slot, and used counts the copies taken from the
 * front, so the idle ones are always at the tail.
 */
#include "game/frontend/widgets/NodesAdditor.h"

#include <stdexcept>

JNodesAdditor::JNodesAdditor(std::size_t slotCount) : instances(slotCount), used(slotCount, 0) {}

JNodesAdditor::~JNodesAdditor() { clear(); }

void JNodesAdditor::resetUsage()
{
    for (std::size_t& count : used)
        count = 0;
}

Brak::JNode* JNodesAdditor::takeNew(Brak::JNode* prototype)
{
    if (!prototype)
        throw std::invalid_argument("No prototype node to copy");
    std::size_t slot = findSlot(prototype);
    // A new prototype takes the next unclaimed slot. With slotCount 1, the first gets slot 0 and
    // the second finds slot 1 equal to the size, so both vectors grow together.
    if (slot == kNoSlot) {
        slot = prototypeList.size();
        if (slot == instances.size()) {
            instances.emplace_back();
            used.push_back(0);
        }
        prototypeList.push_back(prototype);
        prototypes.emplace(prototype, slot);
        used[slot] = 0;
    }
    std::vector<Brak::CRefPtr<Brak::JNode>>& copies = instances[slot];
    if (used[slot] >= copies.size()) {
        Brak::CRefPtr<Brak::JNode> copy;
        Brak::cloneObject<Brak::JNode>(prototype, copy, nullptr);
        copies.push_back(copy);
        addChild(copy.get());
        attachChild(*copy);
    }
    return copies[used[slot]++].get();
}

std::size_t JNodesAdditor::findSlot(const Brak::JNode* prototype) const
{
    if (prototypeList.size() <= kScannedPrototypes)
        return scanSlot(prototype);
    // Reached once a ninth prototype is registered; takeIdle then skips its scan, so even reuse of
    // an idle copy comes through takeNew.
    const auto it = prototypes.find(prototype);
    return it == prototypes.end() ? kNoSlot : it->second;
}

void JNodesAdditor::hideUnused()
{
    // With 5 copies and 3 used, copies 3 and 4 are hidden.
    for (std::size_t slot = 0; slot < instances.size(); ++slot)
        for (std::size_t i = used[slot]; i < instances[slot].size(); ++i)
            instances[slot][i]->setVisible(false);
}

void JNodesAdditor::clear()
{
    // prototypeList and the map are kept, so known prototypes find their old slots again.
    for (std::vector<Brak::CRefPtr<Brak::JNode>>& copies : instances) {
        for (const Brak::CRefPtr<Brak::JNode>& copy : copies)
            removeChild(copy.get());
        copies.clear();
    }
    // An add before the next resetUsage starts from an empty slot.
    resetUsage();
}
