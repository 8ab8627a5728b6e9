/*
 * Copies scenes, finds their named nodes and frees scenes that hold themselves. A copy is steered
 * by the clone map: whatever the map has a copy of is replaced, and the rest stays shared with the
 * source. Lookups end in a scene exception that quotes the name asked for. The cleanup walks
 * children and named nodes from the given roots, visiting each node once, so cycles and shared
 * parts do no harm.
 */
#include "engine/core/scenefile/Scene.h"

#include "engine/core/text/FormatString.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Brak {

namespace {

// The copy of object recorded in the map, else object itself.
template <class T>
CRefPtr<T> copiedOrSame(const CRefPtr<T>& object, const CloneMap* cloneMap)
{
    if (!object || !cloneMap)
        return object;
    const auto it = cloneMap->find(object.get());
    if (it == cloneMap->end())
        return object;
    // A recorded copy that is not a T counts as no copy, and the source's object is shared
    // instead.
    T* copy = dynamic_cast<T*>(it->second.get());
    return copy ? CRefPtr<T>(copy) : object;
}

} // namespace

void dropSceneSelfReferences(JNode& root) { dropSceneSelfReferences(std::vector<JNode*>{&root}); }

void dropSceneSelfReferences(const std::vector<JNode*>& roots)
{
    std::unordered_set<const JNode*> seen;
    std::vector<CRefPtr<JNode>> pending;
    const auto visit = [&](JNode* node) {
        if (node && seen.insert(node).second)
            pending.emplace_back(node);
    };
    for (JNode* root : roots)
        visit(root);
    while (!pending.empty()) {
        // This counted reference keeps the scene alive while its own entries are erased. Where
        // they were the last owners, the scene is freed at the end of this pass and not in the
        // middle of the loop over its map.
        const CRefPtr<JNode> node = pending.back();
        pending.pop_back();
        if (auto* scene = dynamic_cast<JScene*>(node.get())) {
            for (auto it = scene->namedNodes.begin(); it != scene->namedNodes.end();) {
                if (it->second.get() == scene) {
                    it = scene->namedNodes.erase(it);
                } else {
                    visit(it->second.get());
                    ++it;
                }
            }
        }
        if (auto* group = dynamic_cast<JGroup*>(node.get()))
            for (const auto& child : group->getChildren())
                visit(child.get());
    }
}

std::string getTypeName(const std::type_info& type)
{
    int status = 0;
    // The demangler returns a malloc buffer, hence std::free as the deleter. When it fails, the
    // raw type name is returned.
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(type.name());
}

JScene::JScene() : JGroup(static_cast<JAbstractValue<CMatrix>*>(nullptr)) {}

JScene::JScene(const JScene& source, CloneMap* cloneMap) : JGroup(source, cloneMap)
{
    // The group part is copied first, so copies it records in the map are found by the lookups
    // here.
    for (const auto& [name, node] : source.namedNodes)
        namedNodes.emplace(name, copiedOrSame(node, cloneMap));
    for (const auto& [name, map] : source.namedTextureMaps)
        namedTextureMaps.emplace(name, copiedOrSame(map, cloneMap));
    alpha = copiedOrSame(source.alpha, cloneMap);
    namedWordPairs = source.namedWordPairs;
    externalName = source.externalName;
    transformChannels.resize(source.transformChannels.size());
    for (std::size_t i = 0; i < source.transformChannels.size(); ++i) {
        const CTransformChannel& from = source.transformChannels[i];
        CTransformChannel& to = transformChannels[i];
        to.position = copiedOrSame(from.position, cloneMap);
        to.rotation = copiedOrSame(from.rotation, cloneMap);
        to.scale = copiedOrSame(from.scale, cloneMap);
        to.shear = copiedOrSame(from.shear, cloneMap);
    }
}

JScene::~JScene() = default;

void JScene::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

JNode* JScene::findNamed(const char* name) const
{
    // A null name looks up the empty key, so it gives the ordinary lookup errors.
    const std::string key = name ? name : "";
    const auto it = namedNodes.find(key);
    if (it == namedNodes.end())
        throw exception(formatString("No such object - \"%s\"", key.c_str()));
    if (!it->second)
        throw exception(formatString("Object \"%s\" is NULL", key.c_str()));
    return it->second.get();
}

void JScene::throwCastError(const char* name, const std::type_info& type)
{
    throw exception(formatString("Can't cast object \"%s\" to \"%s\"", name ? name : "", getTypeName(type).c_str()));
}

} // namespace Brak
