// Brak::JHorizon: the scene node of everything drawn at infinity or above
// the world: sky dome, sun, moon, stars, flat and particle clouds, rain.
//
// The node reads the weathers of "sky/weather.txt" (Weather.cpp) on the
// first selection and keeps a copy of the selected one. Validation builds
// the sky materials, the cloud puffs and the rain drops of that weather;
// with a device the static sky geometry follows. In its render slot the
// node does not draw: a sorting context gets its sky batch (key 9,000,000)
// and, when it rains, its rain batch (key 0); a context that does not sort,
// or an environment-map pass, draws the sky at once.
//
// The up-to-date mark of the node's dependency part belongs to the
// time-of-day state: invalidation, device changes and the sun angle clear
// it and pass the change on to whatever registered with the node.
#pragma once

#include "engine/core/math/Vector4.h"
#include "engine/core/scene/Node.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/material/Material2.h"
#include "engine/world/sky/TimeOfDay.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CStructuredDataText;

namespace Brak {

class alignas(16) JHorizon : public JNode,
                             public CDependentObject,
                             public ID3DDeviceNotify,
                             public IRenderContext::COrderedBatch {
public:
    using TextureComponent = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

    // One weather: gradient powers, fog, the colours of Day, Sunset and
    // Night, the sun size, rain and the cloud textures. A new record is
    // zero-filled; copies share the texture values.
    class CWeather {
    public:
        using Colour = CVector3<float>;
        using PerTimeOfDay = std::array<Colour, 3>; // Day, Sunset, Night

        float starDimming = 0;
        float fogDensity = 0;
        float hazeGradientPower = 0;
        float sunGradientPower = 0;
        float sunHazeGradientPower = 0;
        Colour flatCloudColor;
        Colour particleCloudColor;
        PerTimeOfDay cloudColor{};
        PerTimeOfDay hazeColor{};
        PerTimeOfDay skyColor{};
        PerTimeOfDay sunColor{};
        PerTimeOfDay sunDiskColor{};
        std::array<float, 3> sunSize{}; // radians
        PerTimeOfDay ambientLightColor{};
        PerTimeOfDay sunLightColor{};
        CRefPtr<TextureValue> flatTexture;
        float flatScale = 0;
        CRefPtr<TextureValue> flatTextureAbove;
        CRefPtr<TextureValue> metaballTexture;
        std::array<std::int32_t, 2> textureVariants{};
        std::array<float, 2> metaballRadius{};
        std::int32_t metaballDensityShift = 0; // 0..8
        CRefPtr<TextureValue> rainTexture;
        float rainDensity = 0;
        float rainDropSize = 0;
        CVector4<float> rainColor;
        CVector3<float> rainSpeed;
        std::int32_t rainBlurTimeMs = 0;
        // Where textureVariants and metaballRadius were given (or the
        // metaball texture that asks for them), "File "<name>", line <n>",
        // for the errors of validation; empty when set by code.
        std::string variantsPlace;
        std::string radiusPlace;
    };
    using CWeatherMap = std::map<std::string, CWeather, CNoCaseLess>;

    // One particle cloud puff: its place inside its grid cell, its height,
    // the fields the sky drawing fills, its texture variant and its cell.
    struct CloudPuff {
        float x = 0;
        float y = 0;
        float z = 0;
        std::array<float, 7> drawing{};
        std::int32_t u = 0;
        std::int32_t v = 0;
        std::int32_t column = 0;
        std::int32_t row = 0;
    };

    struct CRainVertex {
        float x, y, z;
        float u, v;
    };

    // Draws the rain streaks of the horizon's current weather.
    class CRainBatch : public IRenderContext::COrderedBatch {
    public:
        // What one frame's streaks share: the eye (centre of the drop
        // cube), the cube edge, the fall phase, the streak vector B' and
        // the factor on the rain colour's alpha.
        struct CFrame {
            CVector3<float> eye;
            float edge = 0;
            CVector3<float> phase;
            CVector3<float> streak;
            float alphaScale = 0;
        };

        explicit CRainBatch(JHorizon& owner) : horizon(&owner) {}
        void draw() override;
        JHorizon* getHorizon() const { return horizon; }

        // The frame for count drops at seconds on the clock, seen from eye
        // moving at velocity (both in the horizon's frame); false when the
        // streaks have no length.
        static bool makeFrame(CFrame& out, const CWeather& weather, std::size_t count, float seconds,
            const CVector3<float>& eye, const CVector3<float>& velocity);
        // Four vertices per drop offset.
        static void writeStreaks(CRainVertex* out, const std::vector<CVector3<float>>& drops, const CFrame& frame,
            float dropSize);

    private:
        JHorizon* horizon;
    };

    // The drop count of a raining weather.
    static constexpr std::size_t rainDropCount = 6000;
    // Vertex formats: the static sky geometry, the rain streaks.
    static constexpr DWORD skyVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    static constexpr DWORD rainVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1;
    static constexpr UINT skyVertexCount = 364;
    static constexpr UINT skyIndexCount = 1680;
    struct CSkyVertex {
        float x, y, z;
        D3DCOLOR colour;
        float u, v;
    };
    // The moon texture is connected; the star catalogue is read to its end,
    // three floats (bare or braced) per star.
    JHorizon(TextureComponent* moonTexture, CStructuredDataText& starCatalogue);
    ~JHorizon() override;

    // Selects the weather name (any case) as the current weather, reading
    // "sky/weather.txt" first while no weather is known. An unknown name
    // throws std::runtime_error and changes nothing.
    void setWeather(const std::string& name);
    // Reads weather sections to the end of the text; images load from
    // imageFolder. A weather read before an error stays in the map.
    void loadWeathers(CStructuredDataText& reader, const char* imageFolder);
    const CWeather* getWeather() const { return &currentWeather; }
    // Marks the horizon changed; the copy, not the map, is edited.
    CWeather* editWeather();
    const CWeatherMap& getWeathers() const { return weathers; }

    // Value slots: a set stores into the own value, or replaces a connected
    // one by a new own value after marking the horizon changed.
    void setSunAngle(float radians) { sunAngle.set(*this, radians); }
    void setMoonAngle(float radians) { moonAngle.set(*this, radians); }
    void setSkyTexture(IDirect3DBaseTexture9* texture)
    {
        moonTexture.set(*this, _com_ptr_t<IDirect3DBaseTexture9>(texture));
    }
    void setSkyVector(const CVector3<float>& offset) { cloudOffset.set(*this, offset); }

    const _com_ptr_t<IDirect3DBaseTexture9>* getMoonTexture() const { return moonTexture.getValuePtr(); }
    TextureComponent* getMoonTextureComponent() const { return moonTexture.get(); }
    void connectMoonTexture(TextureComponent* value) { moonTexture.connect(*this, value); }
    bool isMoonTextureConnected() const { return moonTexture.isConnected(); }
    const float* getSunAngle() const { return sunAngle.getValuePtr(); }
    JAbstractValue<float>* getSunAngleComponent() const { return sunAngle.get(); }
    void connectSunAngle(JAbstractValue<float>* value) { sunAngle.connect(*this, value); }
    bool isSunAngleConnected() const { return sunAngle.isConnected(); }
    const float* getMoonAngle() const { return moonAngle.getValuePtr(); }
    JAbstractValue<float>* getMoonAngleComponent() const { return moonAngle.get(); }
    void connectMoonAngle(JAbstractValue<float>* value) { moonAngle.connect(*this, value); }
    bool isMoonAngleConnected() const { return moonAngle.isConnected(); }
    const CVector3<float>* getCloudOffset() const { return cloudOffset.getValuePtr(); }
    JAbstractValue<CVector3<float>>* getCloudOffsetComponent() const { return cloudOffset.get(); }
    void connectCloudOffset(JAbstractValue<CVector3<float>>* value) { cloudOffset.connect(*this, value); }
    bool isCloudOffsetConnected() const { return cloudOffset.isConnected(); }

    // Queues the sky batch and, when it rains, the rain batch in a sorting
    // context; draws the sky at once otherwise, except for a sky listed
    // under the current terrain, which the terrain draws behind its ground.
    void render(bool effectPass, IRenderContext& context) override;
    // The sky is never hit: only the query-mask flag is brought up to date.
    void intersectSegment(const CSegment& segment, bool flag) override;

    // drawSky: the dome, sun, moon and stars, at once (the plain
    // context or an environment-map pass); draw: the queued sky batch, which
    // holds only the flat clouds and the cloud puffs.
    void drawSky();
    void draw() override;
    // The sky whose render waited for the terrain's ground, drawn at the
    // far depth: only the pixels the ground left get shaded, the same ones
    // a sky drawn first and covered by the ground would show. A terrain
    // that does not draw leaves it to the scene's end, in the same view.
    static void drawDeferredSky();

    // ---- Time of day and the sky drawing (SkyState.cpp, SkyDrawing.cpp) ----
    // Blends the current weather for the sun angle, once per invalidation.
    void updateTimeOfDay();
    const CTimeOfDay& getTimeOfDay() const { return timeOfDay; }
    // Day, Sunset, Night blended by the weight t.
    static CVector3<float> blendTimeOfDay(const CWeather::PerTimeOfDay& values, float t);
    static float blendTimeOfDay(const std::array<float, 3>& values, float t);
    // The same with the weight of the current sun angle and haze power.
    CVector3<float> blendByTimeOfDay(const CWeather::PerTimeOfDay& values);
    // The sky colour seen at theta from the zenith, gamma from the sun
    // (the blended state must be up to date).
    CVector3<float> skyColorAt(float theta, float gamma) const;
    // The particle clouds of a frame seen from eye: wraps every puff round
    // the eye, fades and sorts the ones to draw farthest first; their count.
    std::size_t prepareCloudPuffs(const CVector3<float>& eye);
    // The quads of sorted puffs first .. first + count - 1 (the state must
    // be up to date); cameraRight serves a puff straight above or below.
    void writeCloudQuads(CSkyVertex* out, std::size_t first, std::size_t count, const CVector3<float>& eye,
        const CVector3<float>& cameraRight) const;
    // The procedural pictures: dome band, zenith cap, nadir, sun disc.
    TextureComponent* getSkyImage(std::size_t i) const { return skyImages.at(i).get(); }

    void onCreateDevice() override;
    void onDestroyDevice() override;
    void onResetDevice() override {}
    void onLostDevice() override;

    // What validation built (tests, the sky drawing).
    JMaterial2* getDomeBandMaterial() const { return domeBandMaterial.get(); }
    JMaterial2* getZenithCapMaterial() const { return zenithCapMaterial.get(); }
    JMaterial2* getNadirMaterial() const { return nadirMaterial.get(); }
    JMaterial2* getSunMaterial() const { return sunMaterial.get(); }
    JMaterial2* getMoonMaterial() const { return moonMaterial.get(); }
    JMaterial2* getStarMaterial() const { return starMaterial.get(); }
    JMaterial2* getFlatCloudMaterial() const { return flatCloudMaterial.get(); }
    JMaterial2::JExternalSemantic* getVerticalFadeFactor() const { return verticalFadeFactor.get(); }
    JMaterial2::JExternalSemantic* getXformToCamera() const { return xformToCamera.get(); }
    JMaterial2::JExternalSemantic* getTextureXForm0() const { return textureXForm0.get(); }
    JMaterial2* getPuffMaterial() const { return puffMaterial.get(); }
    JMaterial2* getRainMaterial() const { return rainMaterial.get(); }
    const std::vector<CloudPuff>& getCloudPuffs() const { return cloudPuffs; }
    const std::vector<std::array<float, 3>>& getStars() const { return stars; }
    const std::vector<CVector3<float>>& getRainDrops() const { return rainDrops; }
    CRainBatch& getRainBatch() { return rainBatch; }
    IDirect3DVertexBuffer9* getSkyVertices() const { return skyVertices; }
    IDirect3DVertexBuffer9* getQuadVertices() const { return quadVertices; }
    IDirect3DIndexBuffer9* getSkyIndices() const { return skyIndices; }
    IDirect3DVertexBuffer9* getStarVertices() const { return starVertices; }
    bool isUpToDate() const { return CDependentObject::isValid(); }

    // The puff grid of a larger metaball radius and a density shift: cell
    // size 2^e (the smallest power of two not below the radius), area side
    // 2^(e + shift + 5) and the grid count per side.
    struct CPuffGrid {
        int exponent;
        float cellSize;
        float areaSide;
        float count;
    };
    static CPuffGrid puffGrid(float radius, std::int32_t shift);
    // The stored form of a "metaballDensity": the shift whose 4^shift grid
    // points give one puff, from the float's exponent, clamped to 0..8.
    static std::int32_t densityShift(float density);
    // The vertices and indices of the static sky geometry for the second
    // metaball radius (the cloud ceiling's height follows it).
    static void buildSkyVertices(CSkyVertex* out, float secondRadius);
    static void buildSkyIndices(std::uint16_t* out);

protected:
    void validate() override;
    void invalidate() override;
    // Script members: "sunAngle" and "moonAngle".
    const CDispatchMap* getDispatchMap() const override;

private:
    // Everything validation built, released; safe on a partial build.
    void releaseValidated();
    // Clears the up-to-date mark and passes the change on.
    void markOutOfDate() { CDependentObject::invalidate(); }
    void makePuffs();
    void releaseStaticBuffers();

    _com_ptr_t<IDirect3DVertexBuffer9> starVertices;
    _com_ptr_t<IDirect3DVertexBuffer9> skyVertices;
    _com_ptr_t<IDirect3DVertexBuffer9> quadVertices;
    _com_ptr_t<IDirect3DIndexBuffer9> skyIndices;
    CRefPtr<JMaterial2> domeBandMaterial;
    CRefPtr<JMaterial2> zenithCapMaterial;
    CRefPtr<JMaterial2> nadirMaterial;
    CRefPtr<JMaterial2> sunMaterial;
    CRefPtr<JMaterial2> moonMaterial;
    CRefPtr<JMaterial2> starMaterial;
    CRefPtr<JMaterial2> flatCloudMaterial;
    CRefPtr<JMaterial2::JExternalSemantic> verticalFadeFactor;
    CRefPtr<JMaterial2::JExternalSemantic> xformToCamera;
    CRefPtr<JMaterial2::JExternalSemantic> textureXForm0;
    CRefPtr<JMaterial2> puffMaterial;
    std::vector<CloudPuff> cloudPuffs;
    std::vector<std::array<float, 3>> stars;
    std::vector<CVector3<float>> rainDrops;
    CRefPtr<JMaterial2> rainMaterial;
    CRainBatch rainBatch{*this};
    CWeather currentWeather;
    CValueSlot<_com_ptr_t<IDirect3DBaseTexture9>> moonTexture;
    CValueSlot<float> sunAngle{0.0f};
    CValueSlot<float> moonAngle{3.1415927f};
    CValueSlot<CVector3<float>> cloudOffset{CVector3<float>()};
    CWeatherMap weathers;
    bool sunAngleLinked = false;

    // The time-of-day state and the sky drawing's own scratch.
    void makeSkyImages();
    void drawPuffs(const CVector3<float>& eye);
    // The current camera's frame and position in the horizon's frame (the
    // identity and the origin without a camera).
    CMatrix cameraInHorizonFrame();
    CVector3<float> eyePosition();
    CTimeOfDay timeOfDay;
    std::array<CRefPtr<TextureComponent>, 4> skyImages;
    struct CPuffOrder {
        float distance;
        std::uint32_t index;
    };
    std::vector<CPuffOrder> puffOrder;
};

} // namespace Brak
