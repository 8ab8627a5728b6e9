// Brak::JPath<T>: a key table (time -> value) shared between path
// interpolators and scenes, and Brak::JPathInterpolator<T>, the value that
// follows a path at the time given by its alpha. Instances: float, DWORD,
// bool, CVector3<float>, CVector4<float>, CQuaternion<float>.
#pragma once

#include "engine/core/values/AlphaDrivenValue.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Brak {

// One key of a path.
template <class T>
struct CPathKey {
    float time;
    T value;
};

// How a path blends two neighbouring key values a and b at factor f in
// [0, 1): linear for numbers and vectors (per component), rounded to the
// nearest whole number for DWORD, a step for bool, slerp for quaternions.
template <class T>
struct CPathBlend {
    static T blend(const T& a, const T& b, float f) { return a + (b - a) * f; }
};

template <>
struct CPathBlend<float> {
    static float blend(float a, float b, float f) { return (1 - f) * a + f * b; }
};

template <>
struct CPathBlend<DWORD> {
    // One 32-bit number, not per byte: exact in double, half to even, low
    // 32 bits kept. A factor that is not a number gives a.
    static DWORD blend(DWORD a, DWORD b, float f)
    {
        if (std::isnan(f))
            return a;
        const double mixed = std::nearbyint((1.0 - f) * double(a) + double(f) * double(b));
        if (!(std::fabs(mixed) < 9.2e18))
            return a;
        return static_cast<DWORD>(static_cast<std::uint64_t>(static_cast<std::int64_t>(mixed)));
    }
};

template <>
struct CPathBlend<bool> {
    static bool blend(bool a, bool, float) { return a; }
};

template <>
struct CPathBlend<CQuaternion<float>> {
    static CQuaternion<float> blend(const CQuaternion<float>& a, const CQuaternion<float>& b, float f)
    {
        CQuaternion<float> out;
        D3DXQuaternionSlerp(&out, &a, &b, f);
        return out;
    }
};

template <class T>
class JPath : public JNodeComponent {
public:
    using CKey = CPathKey<T>;

    // No keys (filled by the scene reader through changeKeys).
    JPath() = default;
    // Copies the first count keys of the array (times in increasing order).
    JPath(const CKey* keyArray, std::size_t count) : keys(keyArray, keyArray + count) {}
    // Clone-map copy: the same keys.
    JPath(const JPath& source, CloneMap* cloneMap) : JNodeComponent(source, cloneMap), keys(source.keys) {}

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    // Binary search: the key at t exactly, else the last key before t; the
    // middle key of the search when t is not a number. Null when the path
    // is empty or t lies before the first key.
    const CKey* findKey(float t) const
    {
        std::ptrdiff_t lo = 0;
        std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(keys.size()) - 1;
        while (lo <= hi) {
            const std::ptrdiff_t mid = (lo + hi) / 2;
            const float time = keys[static_cast<std::size_t>(mid)].time;
            if (t > time)
                lo = mid + 1;
            else if (t < time)
                hi = mid - 1;
            else
                return &keys[static_cast<std::size_t>(mid)]; // equal or unordered
        }
        return hi < 0 ? nullptr : &keys[static_cast<std::size_t>(hi)];
    }

    // The path's value at t: the found key blended towards the next one by
    // f = (t - key.time) / (next.time - key.time). The last key holds its
    // value after its time; before the first key the first key's value is
    // returned; an empty path gives the type's default. Two keys with the
    // same time give f = 0 (the earlier key).
    T getValueAt(float t)
    {
        ensureValid();
        const CKey* key = findKey(t);
        if (!key)
            return keys.empty() ? CValueDefault<T>::make() : keys.front().value;
        if (key == &keys.back())
            return key->value;
        const CKey& next = key[1];
        const float span = next.time - key->time;
        const float f = span != 0 ? (t - key->time) / span : 0.0f;
        return CPathBlend<T>::blend(key->value, next.value, f);
    }

    const std::vector<CKey>& getKeys() const { return keys; }
    // The keys for filling or editing. Users are not told of the change.
    std::vector<CKey>& changeKeys() { return keys; }

private:
    std::vector<CKey> keys;
};

template <class T>
class JPathInterpolator : public JAlphaDrivenValue<T> {
public:
    // An own alpha holding 0 and no path (the scene reader fills both);
    // reads as the type's default until a path is set.
    JPathInterpolator() : JAlphaDrivenValue<T>(0.0f) {}
    // Follows alpha (connected) along path; both referenced.
    JPathInterpolator(JAbstractValue<float>* alphaValue, JPath<T>* pathValue)
        : JAlphaDrivenValue<T>(alphaValue), path(pathValue)
    {
    }
    // Clone-map copy: the alpha by the slot rule, the path shared unless it
    // asks for duplication. Starts out of date.
    JPathInterpolator(const JPathInterpolator& source, CloneMap* cloneMap) : JAlphaDrivenValue<T>(source, cloneMap)
    {
        cloneOrShare<JPath<T>>(source.path.get(), path, cloneMap);
    }

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override
    {
        JSceneGraphObject::cloneAs(*this, out, cloneMap);
    }

    // Marks this value changed, then follows newPath (no connected flag:
    // paths are always outside values).
    void setPath(JPath<T>* newPath)
    {
        this->markChanged();
        path = newPath;
    }
    JPath<T>* getPath() const { return path.get(); }

protected:
    // The path's value at the alpha. Changing the path's keys does not make
    // this value out of date; only the alpha does.
    void evaluate() override
    {
        JAlphaDrivenValue<T>::evaluate();
        const float a = this->readAlpha();
        this->value = path ? path->getValueAt(a) : CValueDefault<T>::make();
    }

private:
    CRefPtr<JPath<T>> path;
};

} // namespace Brak
