// The sky's procedural pictures, painted from the horizon's time-of-day
// state: the dome band round the horizon, the cap round the zenith, the
// colour just below the horizon and the sun disc. Each is a texture value
// (one level, X8R8G8B8, managed pool) that repaints itself after a sun
// angle change or a new texture, never per frame. The sun lies at heading 0
// of every picture.
#pragma once

#include "engine/core/values/AbstractValue.h"

#include <cstdint>
#include <vector>

namespace Brak {

class JHorizon;

class JSkyImageBase : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    JSkyImageBase(JHorizon& horizon, UINT width, UINT height);
    JSkyImageBase(const JSkyImageBase& source, CloneMap* cloneMap);
    ~JSkyImageBase() override;

    UINT getWidth() const { return width; }
    UINT getHeight() const { return height; }
    // How often the picture was painted (tests).
    unsigned getFillCount() const { return fills; }

    // Creates the texture; the next read paints it.
    void onCreateDevice() override;

    // Packs a colour for the dome, cap and nadir pictures; each channel
    // round(255 c), clamped to 0..255.
    static std::uint32_t packColour(const CVector3<float>& c);

protected:
    // Registers with the device and with the horizon's sun angle, then
    // paints when there is a texture.
    void validate() override;
    void invalidate() override;
    // Brings the horizon's state up to date and paints the texture.
    void evaluate() override;
    // Paints w x h pixels, row pitch w.
    virtual void paint(std::uint32_t* pixels, UINT w, UINT h) const = 0;

    // Heading of column i of a picture w wide: 124 columns round the turn,
    // the last three repeat the heading of column w - 5.
    static float columnHeading(UINT i, UINT w);
    // The angle between a view direction (theta from the zenith, heading
    // phi) and the sun at zenith angle sunZenith.
    static float angleToSun(float theta, float phi, float sunZenith);
    // The square-to-disc map of the cap and the sun picture: texel (i, j)
    // to x, y in [-1, 1].
    static float squareCoordinate(UINT i, UINT n) { return 2.0f * float(i) / float(n - 1) - 1.0f; }
    float sunZenith() const;

    JHorizon* horizon;

private:
    UINT width;
    UINT height;
    unsigned fills = 0;
    CRefPtr<JAbstractValue<float>> sunAngleValue;
    std::vector<std::uint32_t> scratch;
};

// The band from 45 to 135 degrees from the zenith, 128 x 32.
class JSkyDomeImage final : public JSkyImageBase {
public:
    explicit JSkyDomeImage(JHorizon& horizon) : JSkyImageBase(horizon, 128, 32) {}
    JSkyDomeImage(const JSkyDomeImage& source, CloneMap* cloneMap) : JSkyImageBase(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

protected:
    void paint(std::uint32_t* pixels, UINT w, UINT h) const override;
};

// The cap from the zenith to 45 degrees, 32 x 32.
class JSkyDomeImage2 final : public JSkyImageBase {
public:
    explicit JSkyDomeImage2(JHorizon& horizon) : JSkyImageBase(horizon, 32, 32) {}
    JSkyDomeImage2(const JSkyDomeImage2& source, CloneMap* cloneMap) : JSkyImageBase(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

protected:
    void paint(std::uint32_t* pixels, UINT w, UINT h) const override;
};

// The sky 5 degrees below the horizon, by heading, 128 x 1.
class JNadirImage final : public JSkyImageBase {
public:
    explicit JNadirImage(JHorizon& horizon) : JSkyImageBase(horizon, 128, 1) {}
    JNadirImage(const JNadirImage& source, CloneMap* cloneMap) : JSkyImageBase(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

protected:
    void paint(std::uint32_t* pixels, UINT w, UINT h) const override;
};

// The sun disc with a soft rim, 32 x 32.
class JSunImage final : public JSkyImageBase {
public:
    explicit JSunImage(JHorizon& horizon) : JSkyImageBase(horizon, 32, 32) {}
    JSunImage(const JSunImage& source, CloneMap* cloneMap) : JSkyImageBase(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

protected:
    void paint(std::uint32_t* pixels, UINT w, UINT h) const override;
};

} // namespace Brak
