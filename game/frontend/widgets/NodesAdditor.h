// JNodesAdditor: a group that shows any number of copies of a few
// prototype nodes each frame without making nodes every frame (the radar's
// blips). Each prototype has a slot of copies made so far; a frame marks
// them all idle (resetUsage), places the copies it needs (add: reusing idle
// ones, cloning only when the slot runs out) and hides the rest
// (hideUnused). The copies are the group's children, in creation order.
//
// Prototypes are known by address: a prototype must outlive the pool.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Group.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

class JNodesAdditor : public Brak::JGroup {
public:
    // slotCount empty slots; a further prototype adds one.
    explicit JNodesAdditor(std::size_t slotCount = 1);
    ~JNodesAdditor() override;

    // Every copy idle (the start of a frame).
    void resetUsage();
    // The next idle copy of prototype (a new clone when none is idle),
    // made visible and, with a matrix, placed there. Throws
    // std::invalid_argument for a null prototype.
    Brak::JNode* add(Brak::JNode* prototype, const Brak::CMatrix* matrix = nullptr)
    {
        Brak::JNode* instance = takeIdle(prototype);
        if (!instance)
            instance = takeNew(prototype);
        instance->setVisible(true);
        if (matrix)
            instance->setTransform(*matrix);
        return instance;
    }
    // Hides the copies not placed since resetUsage (the end of a frame).
    void hideUnused();
    // Removes every copy from the group; the slots stay, empty and idle.
    void clear();

    std::size_t getSlotCount() const { return instances.size(); }
    const std::vector<Brak::CRefPtr<Brak::JNode>>& getInstances(std::size_t slot) const { return instances.at(slot); }
    std::size_t getUsed(std::size_t slot) const { return used.at(slot); }

private:
    // The next idle copy of a scanned prototype (marked used), or null: an
    // unknown or null prototype, a slot without idle copies, or more
    // prototypes than are scanned. Kept inline: it runs for every blip.
    Brak::JNode* takeIdle(const Brak::JNode* prototype)
    {
        const std::size_t slot = prototypeList.size() <= kScannedPrototypes ? scanSlot(prototype) : kNoSlot;
        if (slot == kNoSlot)
            return nullptr;
        std::vector<Brak::CRefPtr<Brak::JNode>>& copies = instances[slot];
        return used[slot] < copies.size() ? copies[used[slot]++].get() : nullptr;
    }
    // What takeIdle leaves: finds or makes the slot, takes its next idle
    // copy or clones a new one (marked used, not yet shown or placed).
    Brak::JNode* takeNew(Brak::JNode* prototype);

    // The slot of a prototype, or ~0: a scan while there are few, the map
    // beyond them.
    std::size_t findSlot(const Brak::JNode* prototype) const;
    // The slot of a prototype by a scan of the list, or ~0.
    std::size_t scanSlot(const Brak::JNode* prototype) const
    {
        for (std::size_t slot = 0; slot < prototypeList.size(); ++slot)
            if (prototypeList[slot] == prototype)
                return slot;
        return kNoSlot;
    }
    static constexpr std::size_t kScannedPrototypes = 8;
    static constexpr std::size_t kNoSlot = ~std::size_t(0);

    // The prototypes by slot, and the map from prototype to slot (looked
    // up only, never walked).
    std::vector<const Brak::JNode*> prototypeList;
    std::unordered_map<const Brak::JNode*, std::size_t> prototypes;
    std::vector<std::vector<Brak::CRefPtr<Brak::JNode>>> instances;
    std::vector<std::size_t> used;
};
