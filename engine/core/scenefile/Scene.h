// Brak::JScene: the root of every loaded scene. A group that also keeps the
// file's named nodes, named texture maps, animation alpha, transform
// channels and named word pairs, and finds its parts by name.
#pragma once

#include "engine/core/files/ResourceName.h"
#include "engine/core/scene/Group.h"
#include "platform/win32/PrintableText.h"

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace Brak {

// Orders names without regard to ASCII case ("Gun" and "gun" are one key).
struct CSceneNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return lessNoCase(a, b); }
};

class JScene;

// A scene may list itself among its named nodes (the file format allows
// it), and then owns itself. Erases such entries from every scene in the
// tree of root, its named nodes included, so that a scene that is being
// given up can be freed. The second form walks several trees at once.
void dropSceneSelfReferences(JNode& root);
void dropSceneSelfReferences(const std::vector<JNode*>& roots);

// The class name of a type as the code spells it, namespace-qualified and
// without compiler decoration ("Brak::JModelGroup").
std::string getTypeName(const std::type_info& type);

class JScene : public JGroup {
public:
    // The error of the typed lookups; it carries only its message.
    class exception : public std::exception {
    public:
        // Names in the text may come from a file.
        explicit exception(const std::string& text) : message(platform::printableText(text)) {}
        const char* what() const noexcept override { return message.c_str(); }

    private:
        std::string message;
    };

    // Four values per channel; each may be null.
    struct CTransformChannel {
        CRefPtr<JAbstractValue<CVector3<float>>> position;
        CRefPtr<JAbstractValue<CQuaternion<float>>> rotation;
        CRefPtr<JAbstractValue<CVector3<float>>> scale;
        CRefPtr<JAbstractValue<CVector3<float>>> shear;
    };
    struct CWordPair {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
    };

    // An empty group without Transform: empty maps, no channels, no alpha.
    JScene();
    // The copy made by clone: the group part by the group's rules; named
    // nodes, texture maps, alpha and channel values become their copies
    // when the map holds one, else stay the source's objects; word pairs
    // are copied as they stand.
    JScene(const JScene& source, CloneMap* cloneMap);
    ~JScene() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // The named node as a T. Throws JScene::exception: "No such object -
    // "<name>"" when absent, "Object "<name>" is NULL" when registered
    // without a node, "Can't cast object "<name>" to "<class>"" when the
    // node is not a T.
    template <class T>
    CRefPtr<T>& find(const char* name, CRefPtr<T>& out) const
    {
        JNode* node = findNamed(name);
        T* typed = dynamic_cast<T*>(node);
        if (!typed)
            throwCastError(name, typeid(T));
        out = typed;
        return out;
    }
    CRefPtr<JNode>& findNode(const char* name, CRefPtr<JNode>& out) const { return find<JNode>(name, out); }

    std::vector<CTransformChannel> transformChannels;
    std::map<std::string, CWordPair, CSceneNameLess> namedWordPairs;
    std::map<std::string, CRefPtr<JNode>, CSceneNameLess> namedNodes;
    // Texture maps of the effect materials (the renderer's class).
    std::map<std::string, CRefPtr<JNodeComponent>, CSceneNameLess> namedTextureMaps;
    // The float value that drives the scene's animation; null by default.
    CRefPtr<JAbstractValue<float>> alpha;
    // For a copy of another scene file (an XREF chunk): that file's name as
    // the chunk gave it; empty otherwise. Kept by copies.
    std::string externalName;

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;

private:
    // The node registered under name; throws the absent and NULL errors.
    JNode* findNamed(const char* name) const;
    [[noreturn]] static void throwCastError(const char* name, const std::type_info& type);
};

} // namespace Brak
