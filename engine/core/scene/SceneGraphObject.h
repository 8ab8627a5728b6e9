// Brak::JSceneGraphObject: everything that can live in a scene graph.
// It carries a name, an owner reference, the validity flag and the clone
// operation; see README.md in this folder for the validity protocol.
#pragma once

#include "engine/core/scene/DispatchClass.h"
#include "engine/core/scene/RefPtr.h"

#include <string>
#include <unordered_map>

namespace Brak {

class JSceneGraphObject;
class JNodeComponent;

// One map per top-level clone operation: source object -> its copy. An
// object reachable by several paths is copied once.
using CloneMap = std::unordered_map<const JSceneGraphObject*, CRefPtr<JSceneGraphObject>>;

class JSceneGraphObject : public JDispatchClass {
public:
    // Count 0, no owner, invalid, empty name.
    JSceneGraphObject() = default;
    // Plain copy: owner shared, invalid flag and name copied.
    JSceneGraphObject(const JSceneGraphObject& source);
    // Clone-map copy: owner shared, name copied, always invalid. With a map,
    // records source -> this before anything else is copied (an older entry
    // for the same source is replaced and its copy released).
    JSceneGraphObject(const JSceneGraphObject& source, CloneMap* cloneMap);
    JSceneGraphObject& operator=(const JSceneGraphObject& source);
    ~JSceneGraphObject() override = default;

    // Makes a copy of this object through the map (null: a temporary map).
    // A map that already holds this object answers its recorded copy.
    virtual void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const = 0;

    // true: mark changed (step 2); false: validate (step 1). No work when the
    // object is already in the requested state.
    virtual void setInvalid(bool value);

    // Step 1 of the protocol: clears the flag first, then validates.
    void ensureValid()
    {
        if (invalid) {
            invalid = false;
            validate();
        }
    }
    // Step 2 of the protocol: sets the flag first, then invalidates.
    void markChanged()
    {
        if (!invalid) {
            invalid = true;
            invalidate();
        }
    }

    bool isInvalid() const { return invalid; }
    const std::string& getName() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }
    JClass* getOwner() const { return owner.get(); }
    void setOwner(JClass* newOwner) { owner = newOwner; }

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;
    // Builds derived data (links to sources, caches). Empty here.
    virtual void validate() {}
    // Drops derived data and passes the change on. Empty here.
    virtual void invalidate() {}
    // The last release disconnects a valid object before it is destroyed.
    void finalRelease() override;

    // The shared body of every concrete clone: T's clone-map copy
    // constructor does the class-specific copying.
    template <class T>
    static void cloneAs(const T& self, CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap)
    {
        if (!cloneMap) {
            CloneMap temporary;
            out = new T(self, &temporary);
            return;
        }
        if (auto it = cloneMap->find(&self); it != cloneMap->end()) {
            out = it->second;
            return;
        }
        out = new T(self, cloneMap);
    }

    friend class JNodeComponent;

private:
    // The flag last: derived classes place their small members in the
    // padding after it.
    CRefPtr<JClass> owner;
    std::string name;
    bool invalid = true;
};

// Copies object through the map; the out pointer holds the one reference.
template <class T>
void cloneObject(const T* object, CRefPtr<T>& out, CloneMap* cloneMap)
{
    CRefPtr<JSceneGraphObject> copy;
    object->clone(copy, cloneMap);
    out = static_cast<T*>(copy.get());
}

bool isDuplicatedOnClone(const JSceneGraphObject* object);

// A copy of a template object (a cached scene) for one user: the object's
// clone through cloneMap, or through a temporary map when it is null.
inline void cloneTemplate(const JSceneGraphObject* object, CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap)
{
    object->clone(out, cloneMap);
}

// Copies object when it is a component whose duplicateOnClone is set;
// otherwise out shares object itself. Null stays null.
template <class T>
void cloneOrShare(T* object, CRefPtr<T>& out, CloneMap* cloneMap)
{
    if (object && isDuplicatedOnClone(object))
        cloneObject<T>(object, out, cloneMap);
    else
        out = object;
}

} // namespace Brak
