// Brak::JLODGroup: a group that carries a list of level-of-detail entries.
// It updates, draws and answers queries as a group; the entries are only
// stored and copied here (their use is the renderer's).
#pragma once

#include "engine/core/scene/Group.h"

#include <cstdint>
#include <vector>

namespace Brak {

class JLODGroup : public JGroup {
public:
    explicit JLODGroup(JAbstractValue<CMatrix>* transform = nullptr) : JGroup(transform) {}
    explicit JLODGroup(const CMatrix& m) : JGroup(m) {}
    // The group copy, then a copy of the entries.
    JLODGroup(const JLODGroup& source, CloneMap* cloneMap);

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    std::vector<std::uint32_t>& getEntries() { return entries; }
    const std::vector<std::uint32_t>& getEntries() const { return entries; }

private:
    std::vector<std::uint32_t> entries;
};

} // namespace Brak
