// Brak::JTerra: the terrain of a flight world.
//
// A regular grid of samples 256 world units apart: 16-bit elevation samples
// (height exp(v / 7680) - 1) and 8-bit eco codes that select a surface.
// Both maps are raw files mapped through the virtual file system, either one
// file for the whole map or tiles of 512 x 512 samples, rows stored from the
// northern edge (world z1) down.
//
// Bounds (x0, z0, x1, z1) are in samples: columns x0 <= c < x1, rows
// z0 < r <= z1. At most 32 x 32 tiles.
//
// One terrain is current at a time. The samplers work on the program-wide
// workspace that makeCurrent fills from the current terrain: a bounds test,
// a table look-up and one read of mapped memory per sample.
//
// The class is split over several files: Terra.cpp (settings),
// TerraMaps.cpp (maps, samplers, validation, device events), and one file
// per further part (surfaces, smoke groups, surface objects in
// TerraObjects.cpp).
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/core/values/ValueSlot.h"
#include "engine/render/material/Material2.h"
#include "engine/core/files/ResourceName.h"
#include "engine/world/terra/SmokeInstance.h"
#include "engine/world/terra/TerraTessellation.h"
#include "engine/world/terra/FresnelReflectionMap.h"
#include "engine/core/math/Vector4.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/com/ComPtr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CStructuredDataText;
class JMappedMemory;

namespace Brak {

class JScene;
class JTerra;

// One grid vertex of the terrain renderer: position, three zero floats, the
// surface index of the sample.
struct CTerraGridVertex {
    float x = 0, y = 0, z = 0;
    float reserved[3] = {0, 0, 0};
    std::uint8_t surface = 0;
};

// A grid corner as the renderer hands it to the surface objects: position,
// surface index (as a float) and whether objects are wanted there.
struct CTerraGridCorner {
    float x = 0, y = 0, z = 0;
    float surface = 0;
    std::uint32_t wantsObjects = 0;
};
static_assert(sizeof(CTerraGridCorner) == 20);

struct CTerraWorkspace;

class alignas(16) JTerra : public JGroup, public ID3DDeviceNotify {
public:
    struct Settings {
        float detailRangeMultiplier = 1.0f; // multiplies both fade distances of every surface
        bool detailTextures = true;         // false: no surface gets a detail texture
        bool debugWireframe = false;        // draw each terrain batch again in wireframe
    };

    // Reads "DetailRangeMultiplier", "DetailTextures" and "Debug_Wireframe",
    // each when the reader stands on it, in that order. Anything else is
    // left to the caller, whose section check then fails.
    static void readSetting(CStructuredDataText& reader);
    // Hands readSetting to the engine settings reader.
    static void registerSettingReader();

    static Settings& settings();

    // ---- surface records (filled by the surface loader) ----
    // One surface, in load order: its index is the surface index of the maps.
    struct CSurface {
        std::int32_t ID = 0;   // the eco code that selects it
        std::int32_t type = 0; // -1: own effect (water); else a built-in type
        CRefPtr<JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>> mainTexture;
        CMatrix mainTransform;
        CRefPtr<JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>> detailTexture;
        CMatrix detailTransform;
        float colour[4] = {0, 0, 0, 1.0f};
        std::vector<CRefPtr<JNode>> objects;
        CBoundingBox<float> objectBox{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
        std::int32_t objectCount = 0;    // n: 0 for no objects
        std::int32_t objectsPerTile = 0; // p
        float fadeStart = 0;
        float fadeEnd = 0;
        CRefPtr<JMaterial2> material; // type -1 only

        // ---- further surface fields (surface part) ----
        // The texture maps behind the two textures (null when none), and
        // the objects' fade maps (the PS one never has a texture).
        CRefPtr<JModelTextureMap> mainMap;
        CRefPtr<JModelTextureMap> detailMap;
        CRefPtr<JModelTextureMap> fadeMap;
        CRefPtr<JModelTextureMap> fadeMapPS;
        // ---- end of further surface fields ----
    };

    // A group without transform, no maps, registered for device events.
    JTerra();
    ~JTerra() override;

    // ---- map properties ----
    void setTiled(bool value);
    bool isTiled() const { return tiled; }
    void setBounds(int x0, int z0, int x1, int z1);
    void getBounds(int& x0, int& z0, int& x1, int& z1) const;
    // File name of a single-file map, or the tile pattern with two "%02d"
    // (tile column, tile row) of a tiled one.
    void setEcoMapFile(const std::string& name);
    std::string getEcoMapFile() const { return ecoMapFile; }
    void setElevationMapFile(const std::string& name);
    std::string getElevationMapFile() const { return elevationMapFile; }

    void setSunLight(JDirectionalLight* light);
    void getSunLight(CRefPtr<JDirectionalLight>& out) const { out = sunLight; }
    JDirectionalLight* getSunLight() const { return sunLight.get(); }
    // The sun's z axis seen from the terrain's frame, normalised (the
    // effects' "sunDir"). A sun in the terrain's own frame (or none) shines
    // along that frame's z axis, (0, 0, 1).
    void getSunDirection(CVector3<float>& out);

    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
    // Connect: marks the terrain changed and sets the connected flag. Set:
    // stores into the own value; a connected or absent one is replaced by a
    // new own value (the terrain marked changed first).
    void connectEnvMap(TextureValue* value) { envMap.connect(*this, value); }
    void setEnvMap(IDirect3DBaseTexture9* texture);
    TextureValue* getEnvMap() const { return envMap.get(); }
    // Evaluated; null when absent.
    IDirect3DBaseTexture9* getEnvMapTexture() const;
    bool isEnvMapConnected() const { return envMap.isConnected(); }

    void setViewerPosition(JAbstractValue<CVector3<float>>* value) { viewerPosition.connect(*this, value); }
    void setViewerPositionVector(const CVector3<float>& position) { viewerPosition.set(*this, position); }
    JAbstractValue<CVector3<float>>* getViewerPosition() const { return viewerPosition.get(); }
    // Evaluated; zero when absent.
    CVector3<float> getViewerPositionVector() const { return viewerPosition.getValueOr(CVector3<float>()); }
    bool isViewerPositionConnected() const { return viewerPosition.isConnected(); }

    void setMaterial(JMaterial2* material);
    JMaterial2* getMaterial() const { return material.get(); }

    void connectSmokeTexture(TextureValue* value) { smokeTexture.connect(*this, value); }
    void setSmokeTexture(IDirect3DBaseTexture9* texture);
    TextureValue* getSmokeTexture() const { return smokeTexture.get(); }
    IDirect3DBaseTexture9* getSmokeTextureValue() const;
    bool isSmokeTextureConnected() const { return smokeTexture.isConnected(); }

    // The batches placed by the last render (pointers, not counted).
    std::vector<IRenderContext::COrderedBatch*>& getPlacedBatches() { return placedBatches; }
    void clearBatches();

    // The mapped files, tile row outer, tile column inner; null entries for
    // missing tiles. Filled by validation, released by invalidate.
    const std::vector<CRefPtr<JMappedMemory>>& getEcoMaps() const { return ecoMaps; }
    const std::vector<CRefPtr<JMappedMemory>>& getElevationMaps() const { return elevationMaps; }

    const std::vector<CSurface>& getSurfaces() const { return surfaces; }
    std::vector<CSurface>& getSurfaces() { return surfaces; }

    // ---- current terrain and samplers ----
    // Validates when changed, then (unless already current) fills the
    // workspace from this terrain.
    void makeCurrent();
    static JTerra* getCurrent();

    // Grid sample of the current terrain: 0.0 outside the map or in a
    // missing tile.
    static float sampleHeight(int column, int row);
    // Surface index of a grid sample: surfaceOfEco[0] outside the map or in
    // a missing tile.
    static int sampleSurface(int column, int row);
    // The height that elevation value v stands for.
    static float decodeHeight(std::uint16_t v);

    // Ground height at a world position, on the rendered triangles.
    float getHeight(float x, float z);
    // Height of the ground under (x, z) of the current terrain (no
    // make-current).
    static float groundHeight(float x, float z);
    // Whether the nearest sample's surface is water (type -1).
    bool isWaterAt(float x, float z);
    void makeGridVertex(CTerraGridVertex& out, int i, float step, int j);

    // Map coordinates -> world, with the mission convention (-0.25 column,
    // +0.5 row).
    void tileToWorld(float& x, float& z, float tileColumn, float tileRow, float fractionColumn,
                     float fractionRow) const;
    static void tileToWorld(float& x, float& z, const int bounds[4], float tileColumn, float tileRow,
                            float fractionColumn, float fractionRow);
    // World -> fraction in the tile; tile column and row when asked for.
    static void worldToTile(float& fractionColumn, float& fractionRow, const int bounds[4], float x, float z,
                            float* tileColumn = nullptr, float* tileRow = nullptr);

    // Point query: 0 (outside), 0xFFFF (under the ground) or the objects'
    // answer.
    std::uint32_t testPoint(const CVector3<float>& worldPoint);
    bool containsPoint(const CVector3<float>& worldPoint) override;

    void update() override;

    void onDestroyDevice() override;

    // The program-wide state of the current terrain.
    static CTerraWorkspace& workspace();
    // Back to the start state (tests): no current terrain, empty tables.
    static void resetWorkspace();

    // ---- surfaces, smoke groups and surface objects (surface part) ----
    // One smoke group: its instances by name.
    using SmokeGroup = std::map<std::string, CRefPtr<JSmokeInstance>, CNoCaseLess>;

    // Reads the detail texts (unless detail textures are off), the smoke
    // groups and the surfaces, in that order, then builds the object
    // batches; the terrain is marked changed once. Reader errors, "Invalid
    // ID %d for surface %s", "Invalid surface type %d for surface %s" and
    // "Too many surfaces in "<file>" (at most 32)" end the load; records
    // read before stay. tiles may be null (no objects, no scene textures).
    void loadSurfaces(CStructuredDataText& surfaceReader, CStructuredDataText& detailReader, JScene* tiles,
                      CStructuredDataText& smokeReader);
    // The largest fade end of the loaded surfaces (0 before any).
    float getMaxFadeEnd() const { return maxFadeEnd; }
    const std::map<std::string, SmokeGroup, CNoCaseLess>& getSmokeGroups() const { return smokeGroups; }

    // Replaces each child of group named as an instance of smokes by a copy
    // of it, scaled by the instance's size and placed where the child stood
    // in parent: in place when group is parent, else added to parent.
    static void placeSmokes(JGroup& group, JGroup& parent, const CMatrix& fadeMatrix, const SmokeGroup& smokes);
    // Scaling(k) x Translation(t) taking camera depth -fadeEnd to 0.375 and
    // -fadeStart to 0.625 (fadeEnd > fadeStart).
    static CMatrix fadeTransform(float fadeStart, float fadeEnd);
    // The text read as atoi does; out of range saturates.
    static int parseSurfaceNumber(const std::string& text);

    // The fade maps and tree-effect batches of one surface's models.
    void buildSurfaceObjects(CSurface& surface);
    // The group of surface objects on one grid cell, or null; cached.
    JGroup* buildCellObjects(int cellZ, int cellX, const CTerraGridCorner& c0, const CTerraGridCorner& c1,
                             const CTerraGridCorner& c2, const CTerraGridCorner& c3);
    // Trims the cell cache, least recently used first, to max(4096, twice
    // windowCells): after a terrain render, never while its batches wait.
    void trimCellCache(std::size_t windowCells);
    void clearCellCache();
    std::size_t getCellCacheSize() const { return cellCache.size(); }
    // ---- end of the surface part ----

protected:
    // Opens the maps (refusing bad bounds and short files).
    void validate() override;
    void invalidate() override;

private:
    // Opens one map list: formats the pattern per tile when tiled.
    void openMaps(std::vector<CRefPtr<JMappedMemory>>& out, const std::string& name, std::uint32_t tileBytes,
                  std::uint64_t sampleBytes);
    void buildEcoTable();

    bool tiled = false;
    int bounds[4] = {0, 0, 0, 0};
    std::string ecoMapFile;
    std::string elevationMapFile;
    std::vector<CRefPtr<JMappedMemory>> ecoMaps;
    std::vector<CRefPtr<JMappedMemory>> elevationMaps;
    CRefPtr<JDirectionalLight> sunLight;
    CValueSlot<_com_ptr_t<IDirect3DBaseTexture9>> envMap;
    CValueSlot<CVector3<float>> viewerPosition{CVector3<float>()};
    CRefPtr<JMaterial2> material;
    CValueSlot<_com_ptr_t<IDirect3DBaseTexture9>> smokeTexture;
    std::vector<IRenderContext::COrderedBatch*> placedBatches;
    std::vector<CSurface> surfaces;

    // ---- members of the surface part (smoke groups, object cells, ...) ----
    void readSmokes(CStructuredDataText& reader);
    void takeSurfaceObjects(CSurface& record, JScene& tiles, const SmokeGroup& smokes);

    std::map<std::string, SmokeGroup, CNoCaseLess> smokeGroups;
    float maxFadeEnd = 0;
    using CellEntry = std::pair<std::int64_t, CRefPtr<JGroup>>;
    std::list<CellEntry> cellCache; // most recently used first
    std::unordered_map<std::int64_t, std::list<CellEntry>::iterator> cellIndex;
    // ---- end of the surface part ----

    // ---- object, page-in thread and water (lifecycle part) ----
public:
    // Patch vertex numbering: row z holds 17 - z consecutive numbers, entry
    // [z][x] for x + z <= 16 (153 vertices); other entries are -1.
    static const std::array<std::array<std::int32_t, 17>, 17>& patchNumbering();
    // 256 triangles (K, A, B per leaf) of the bisected patch, depth first.
    const std::vector<std::uint32_t>& getPatchTemplate() const { return patchTemplate; }

    // Program-wide tables filled by validate: 32 x 32 random floats in
    // [-1, 1), and three 128 x 128 wave tables (row major) with the phase
    // that names the new one (2 after validate).
    static std::array<float, 32 * 32>& randomTable();
    static std::array<float, 128 * 128>& waveTable(int index);
    static int& wavePhase();
    // The texture map without texture shared by the ground stages (made by
    // the first validate in the program; null before).
    static JModelTextureMap* getSharedStageMap();
    // Drops the shared stage map and zeroes the program-wide tables (tests).
    static void resetProgramTables();

    JModelTextureMap* getAlphaFadeMap() const { return alphaFadeMap.get(); }
    JMaterial2* getSmokeMaterial() const { return smokeMaterial.get(); }

    // One road or base outline (loaded with the roads): the component drawn,
    // the distance fade and the outline points (x, y, z, w).
    struct CRoadBase {
        CRefPtr<JNodeComponent> component;
        float nearFade = 0;
        float farFade = 0;
        std::vector<CVector4<float>> outline;
        // ---- roads and bases ----
        int kind = 0; // 0: base plate, 1: road segment
        // World point -> u, v (outputs 0 and 1).
        CMatrix textureMatrix = CMatrix::identity();
        // The third and fourth value of each outline point (drawn by nothing).
        std::vector<std::pair<float, float>> values;
        // ---- end of roads and bases ----
    };
    // What validate derives from one outline: the fade transform, the
    // centre and the edge planes that keep the inside (s >= 0).
    struct CBaseRecord {
        std::size_t source = 0; // index into the roads-and-bases records
        bool fade = false;
        CMatrix fadeTransform = CMatrix::identity();
        float centreX = 0, centreZ = 0;
        struct CEdge {
            D3DXPLANE plane;
            CVector4<float> point;
        };
        std::vector<CEdge> edges;
    };
    const std::vector<CRoadBase>& getRoadsAndBases() const { return roadsAndBases; }
    // Marks the terrain changed once, for callers that modify the records.
    std::vector<CRoadBase>& changeRoadsAndBases();
    const std::vector<CBaseRecord>& getBaseRecords() const { return baseRecords; }
    // The base record of one outline; false when no edge plane survives.
    static bool buildBaseRecord(const CRoadBase& road, CBaseRecord& out);

    // Ground under (x, z) with floor cells and the diagonal rule of
    // getHeight; each output may be null.
    void getGroundInfo(float x, float z, float* height, D3DXPLANE* plane, bool* water);

    // The alpha fade map, the water maps, the materials, the viewer value,
    // each surface's maps and object groups, each road's component.
    void setInvalid(bool value) override;

    // -- page-in thread --
    // One per terrain. The main thread writes the window and the range copy
    // only while no worker runs; the worker clears running at its end.
    struct CPageInRequest {
        std::atomic<bool> running{false};
        std::atomic<bool> stop{false};
        int column0 = 0, row0 = 0, column1 = -1, row1 = -1;
        const std::uint8_t* const* elevationTiles = nullptr;
        const std::uint8_t* const* ecoTiles = nullptr;
        int rowShift = 5;
        // The tile ranges of the window, copied when the worker starts.
        std::vector<std::pair<const std::uint8_t*, std::size_t>> ranges;
        std::thread worker;
    };
    // Starts a worker for a changed, non-empty window (stopping a running
    // one first); an unchanged window does nothing.
    void requestPageIn(int column0, int row0, int column1, int row1);
    // Touches every page of the request's ranges, checking the stop flag
    // before each; returns 0.
    static int pageInThreadProc(CPageInRequest* request);
    const CPageInRequest& getPageInRequest() const { return pageIn; }
    bool isPageInRunning() const { return pageIn.running.load(); }
    // Stops and joins the worker (nothing when none runs).
    void stopPageIn();
    // Test hooks: a latch the worker passes before every page (given the
    // stop flag, so that a held worker can still be stopped), counters of
    // workers started and ended, and a start that fails as a thread
    // creation does.
    struct CPageInHooks {
        std::function<void(const std::atomic<bool>& stop)> beforePage;
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
        bool failStart = false;
    };
    static CPageInHooks& pageInHooks();

    // -- water --
    // "terra/water.txt": the four keys, required, in this order.
    struct CWaterFrames {
        int firstFrame = 0;
        int lastFrame = 0;
        int fps = 0;
        std::string fileName;
        std::int64_t count() const { return std::int64_t(lastFrame) - firstFrame + 1; }
        // "terra/" + fileName formatted with frame.
        std::string frameFile(int frame) const;
        // count x 1000 / FPS in ms (at most INT_MAX).
        int durationMs() const;
    };
    // Reads and checks the description (frame count, FPS, pattern); errors
    // name "terra/water.txt".
    static CWaterFrames readWaterFrames(CStructuredDataText& reader);
    // True for a fileName pattern that formats one int safely.
    static bool isSafeFramePattern(const std::string& pattern);

    enum class BumpSource { None, Volume, FrameSequence, Generated };
    static BumpSource chooseBumpSource(const D3DCAPS9& caps, bool haveWaterText);

    // The 1024 x 1024 height noise (row major by z, then x) from the random
    // table.
    static void buildNoiseField(std::vector<float>& field);
    // The colour texel (A8R8G8B8) of one noise height.
    static std::uint32_t noiseColour(float h);
    // Texel i of the 256 x 1 Fresnel lookup.
    static std::uint8_t fresnelLookupTexel(int i);
    // A V8U8 bump image (du low byte) from luminance, neighbours wrapping.
    static void bumpFromLuminance(const std::uint8_t* luminance, int width, int height, std::uint16_t* out);
    // One wave step over the tables into 128 x 128 V8U8 texels; advances the
    // phase.
    static void stepWaveTables(std::uint16_t* texels);
    // One wave step into the generated bump texture; nothing without it.
    void stepWaves();

    // Builds the water resources and crater buffers, binds the five water
    // parameters of every surface material.
    void onCreateDevice() override;
    void onResetDevice() override {}
    void onLostDevice() override {}

    JModelTextureMap* getNoiseMap() const { return noiseMap.get(); }
    JModelTextureMap* getBumpMap() const { return bumpMap.get(); }
    IDirect3DTexture9* getGeneratedBumpTexture() const { return generatedBump; }
    JModelTextureMap* getReflectionMap() const { return reflectionMap.get(); }
    JFresnelReflectionMap* getReflectionTexture2() const { return reflectionTex2.get(); }
    TextureValue* getFresnelLookup() const { return fresnelLookup.get(); }
    IDirect3DVertexBuffer9* getCraterVertexBuffer() const { return craterVertices; }
    IDirect3DIndexBuffer9* getCraterIndexBuffer() const { return craterIndices; }
    struct CCraterRing {
        std::uint32_t vertexPosition = 0;
        std::uint32_t indexPosition = 0;
        bool changed = false;
        bool boxValid = false;
        float lift = 0.1f;
    };
    CCraterRing& getCraterRing() { return craterRing; }
    // The terrain box that device creation built from the surfaces' objects.
    const CBoundingBox<float>& getTerrainBox() const { return terrainBox; }

private:
    void constructLifecycle();
    void validateLifecycle();
    void invalidateLifecycle();
    void releaseWater();
    void buildReflectionMaps();
    void buildSmokeMaterial();
    void createBumpMap(IDirect3DDevice9& device);
    void bindWaterParameters();

    std::vector<std::uint32_t> patchTemplate;
    CRefPtr<JModelTextureMap> alphaFadeMap;
    CRefPtr<JModelTextureMap> noiseMap;
    CRefPtr<JModelTextureMap> bumpMap;
    _com_ptr_t<IDirect3DTexture9> generatedBump;
    CRefPtr<JModelTextureMap> reflectionMap;
    CRefPtr<JFresnelReflectionMap> reflectionTex2;
    CRefPtr<TextureValue> fresnelLookup;
    CRefPtr<JMaterial2> smokeMaterial;
    std::vector<CRoadBase> roadsAndBases;
    std::vector<CBaseRecord> baseRecords;
    CPageInRequest pageIn;
    CBoundingBox<float> terrainBox{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
    bool terrainBoxBuilt = false;
    CBoundingBox<float> craterBox{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
    _com_ptr_t<IDirect3DVertexBuffer9> craterVertices;
    _com_ptr_t<IDirect3DIndexBuffer9> craterIndices;
    CCraterRing craterRing;
    // ---- end of the lifecycle part ----

    // ---- tessellator: bintree refinement and the MetaTri cache ----
public:
    static constexpr int nodePoolSize = 131072;
    static constexpr std::size_t metaTriLimit = 4096;
    // Levels above this one may split: leaves have legs of 4096 units or
    // more.
    static constexpr int finestLevel = 24;

    // The smallest power of two not below farPlane (farPlane itself when it
    // is one).
    static float rootSize(float farPlane);
    // One frame of the ground: the 3 x 3 root grid of squares of size
    // rootSize around eye (terrain space), its eight roots refined by the
    // eye-angle rule, and the walk that collects this frame's MetaTris. True
    // when the walk went through: the draw list then becomes the kept list.
    // A stopped walk keeps last frame's list.
    bool tessellate(const CVector3<float>& eye, float rootSize);
    // End of frame: erases the least recently used MetaTris beyond 4096,
    // never one in the kept list.
    void trimMetaTris();
    // Empties the cache and the kept list (the next frame builds them all).
    void clearMetaTris();

    std::size_t getMetaTriCount() const { return metaTris.size(); }
    // The MetaTris of the last finished walk, in walk order.
    const std::vector<CMetaTri*>& getKeptMetaTris() const { return keptMetaTris; }
    // Oldest first.
    std::vector<const CMetaTri*> getMetaTrisByAge() const;
    // Null when absent (no insertion).
    const CMetaTri* lookUpMetaTri(const CMetaTriKey& key) const;

    // -- bintree (program-wide node pool) --
    static CTerraNode& node(int index);
    static void linkTriangle(CTerraNode& triangle, int base, int left, int right);
    // Splits the triangle (and first its base neighbour when the two do not
    // form a diamond), relinking every neighbour.
    static void forceSplit(CTerraNode& triangle);
    // The eye-angle refinement of one node; L, R are the hypotenuse ends, A
    // the right angle, dL, dR, dA the unit directions to the eye.
    static void splitTriangle(CTerraNode& triangle, int level, const float* L, const float* R, const float* A,
                              const float* dL, const float* dR, const float* dA);
    // Unit vector from grid corner vertex towards the eye (NaN when on it).
    static void eyeDirection(float out[3], int vertex);
    static void midpoint(int level, const float* P, const float* Q, float out[3]);

    // -- MetaTri cache --
    // Walks one subtree; false when a missing MetaTri may not be built this
    // frame. R is the right-angle corner.
    bool buildMetaTri(CTerraNode& triangle, int level, const float* P, const float* Q, const float* R);
    static CMetaTriKey metaTriKey(int level, const float* P, const float* Q, const float* R);
    // Find or insert; a new record is empty and the newest.
    CMetaTri& findMetaTri(const CMetaTriKey& key);
    // Computes the mesh into the scratch arrays, then copies it into new
    // managed buffers when a device exists.
    void makeMetaTri(CMetaTri& record, int level, const float* P, const float* Q, const float* R);
    // Appends one patch triangle to a surface bucket in the bucket's own
    // vertex numbers.
    static void addMetaTri(int bucket, const std::uint32_t* corners);

    // The program-wide workspace of the tessellator.
    static CTerraTessellation& tessellation();
    static void resetTessellation();

private:
    void touchMetaTri(CMetaTri& record);
    void eraseMetaTri(CMetaTri& record);
    void addRoadPieces(CMetaTri& record, int level, const float* P, const float* Q, const float* R);
    void uploadMetaTri(CMetaTri& record);

    std::map<CMetaTriKey, CMetaTri> metaTris;
    CMetaTri* oldestMetaTri = nullptr;
    CMetaTri* newestMetaTri = nullptr;
    std::vector<CMetaTri*> keptMetaTris;
    std::vector<CMetaTri*> drawnMetaTris;
    // ---- end of the tessellator ----

    // ---- roads and bases, crater patches, ground shadows ----
public:
    // Reads the objects file (bases), then the roads file, appending the
    // outline records. The two fades control only the bases' smoke copies.
    // A base scene or road texture that does not load is refused at the
    // line that names it.
    void loadRoadsAndBases(CStructuredDataText& objects, CStructuredDataText& roads, float smokeFadeStart,
                           float smokeFadeEnd);

    // Adds one crater patch around world (x, z), half-size radius, to the
    // crater ring. Nothing without the crater vertex buffer.
    void updateVerticesAround(float x, float z, float radius);
    // The crater ring's marks: first vertex (index) of the oldest patch,
    // the next write position, and the end of the used space above the
    // wrap point. Live patches, oldest first, as (first vertex, first index).
    struct CCraterMarks {
        std::uint32_t vertexStart = 0, vertexEnd = 0, vertexTop = 0;
        std::uint32_t indexStart = 0, indexEnd = 0, indexTop = 0;
        std::deque<std::pair<std::uint32_t, std::uint32_t>> patches;
    };
    static constexpr std::uint32_t craterVertexCount = 800;
    static constexpr std::uint32_t craterIndexCount = 1200;
    const CCraterMarks& getCraterMarks() const { return craterMarks; }
    // Places a patch of V vertices and I indices, dropping the oldest ones
    // as needed; false (nothing changed) when it can never fit.
    static bool placeCraterPatch(CCraterMarks& marks, std::uint32_t V, std::uint32_t I, std::uint32_t& firstVertex,
                                 std::uint32_t& firstIndex);

    // Ground shadows: one projection per node, replaced when set again.
    struct CGroundShadow {
        CRefPtr<JModelTextureMap> map;
        CVector3<float> axisU, axisV, centre; // in the node's frame
    };
    void setGroundShadow(JNode* node, JModelTextureMap* map, const CVector3<float>& axisU,
                         const CVector3<float>& axisV, const CVector3<float>& centre);
    void removeGroundShadow(JNode* node);
    const std::unordered_map<CRefPtr<JNode>, CGroundShadow>& getGroundShadows() const
    {
        return groundShadows;
    }
    // Draws every registered projection (render thread).
    void drawGroundShadows();

private:
    CCraterMarks craterMarks;
    std::unordered_map<CRefPtr<JNode>, CGroundShadow> groundShadows;
    // ---- end of roads and bases, crater patches, ground shadows ----

    // ---- frame render: ground pass, overlay states, children, detail objects ----
public:
    // What one frame's render computed before drawing (tests, tools).
    struct CRenderFrame {
        bool ground = false;  // false: the far plane gave no usable root size
        float rootSize = 0;   // S
        int cellX = 0, cellZ = 0;
        int window[4] = {0, 0, -1, -1}; // tiles c0, r0, c1, r1 handed to the page-in
        CVector3<float> eye;            // camera position in the terrain's frame
        CVector3<float> viewDirection;
        float planeDistance = 0;
        float secant = 1;
        int detailWindow[4] = {0, 0, -1, -1}; // samples x0, z0, x1, z1
    };
    const CRenderFrame& getRenderFrame() const { return renderFrame; }

    // The root size for a far plane: the power of two at or above it; 0 for
    // a plane that is not finite or outside [1, 2^24] (no ground drawn).
    static float frameRootSize(float farPlane);
    // The root cell that keeps the eye in the middle half of the 2 x 2 mesh.
    static void cameraCell(float x, float z, float S, int& cellX, int& cellZ);
    // The window of tiles (c0, r0, c1, r1) around the root mesh, clamped
    // into the tile grid of bounds; s is the root size in samples.
    static void tileWindow(const int bounds[4], int cellX, int cellZ, float s, int out[4]);
    // The alpha handling of a fixed-function surface's type bits at frame
    // time t (ms).
    struct CAlphaStates {
        bool blend = false;
        bool test = false;
        std::uint32_t reference = 128;
        std::uint32_t stage0AlphaOp = D3DTOP_SELECTARG1;
        std::uint32_t lastStageAlphaOp = D3DTOP_MODULATE4X;
    };
    static CAlphaStates alphaStates(int type, std::uint32_t t);
    // 160 - 12 sin(t pi / 3000) rounded to nearest.
    static std::uint32_t pulseReference(std::uint32_t t);
    // Takes a camera-space point to (-z, -z, -z): the distance fades' base.
    static CMatrix fadeDepthMatrix();
    // The shader fade's transform: Translation(fadeEnd) x Scaling(1 / range).
    static CMatrix fadeTransformPS(float fadeStart, float fadeEnd);
    // Samples around the camera that the detail objects cover (x0, z0, x1,
    // z1), at most 512 x 512.
    static void detailWindow(float x, float z, float radius, int out[4]);
    static constexpr int detailWindowLimit = 512;

    // Test hook: the number of simultaneous textures the ground assumes
    // (0: the device's).
    static int& simultaneousTexturesOverride();
    // Test hook: false draws every kept MetaTri, in view or not (true: only
    // the records and sub-batches whose boxes meet the view frustum).
    static bool& frustumCulling();
    // Test hook: called with the surface index right before a fixed-function
    // surface's entries are drawn, its states set.
    static std::function<void(std::size_t surface)>& groundDrawHook();
    // Called once after the ground is drawn, before its overlays, then
    // emptied (the sky drawn behind the ground): the device's draw-behind
    // hook.
    static void (*&groundDrawnHook())();

    void render(bool effectPass, IRenderContext& context) override;

private:
    struct CDrawEntry {
        CMetaTri* metaTri;
        const CMetaTriBatch* batch;
    };
    void computeRenderFrame();
    void drawGround(IDirect3DDevice9& device);
    void drawEntries(IDirect3DDevice9& device, const std::vector<CDrawEntry>& list, std::uint32_t wireframeColourOp);
    void setOverlayStates(IDirect3DDevice9& device);
    void renderDetailObjects(IRenderContext& sorter);
    void setFadeTransforms();
    // The road pieces and ground plates of the kept MetaTris, by overlay
    // group (0 plates, 1 roads), listed per material.
    struct COverlayList {
        JMaterial2* material = nullptr;
        std::vector<const CMetaTriRoad*> entries;
    };
    void collectOverlays();
    // The draw lists and visibleMetaTris: the kept MetaTris and their
    // sub-batches whose boxes meet the view frustum.
    void collectVisibleBatches();
    void drawOverlays(IDirect3DDevice9& device);
    void drawCraters(IDirect3DDevice9& device);
    std::array<std::vector<COverlayList>, 2> overlayGroups;
    CRenderFrame renderFrame;
    std::array<std::vector<CDrawEntry>, CTerraTessellation::maxSurfaces> drawLists;
    std::vector<CMetaTri*> visibleMetaTris;
    CMatrix sharedFadeMatrix = CMatrix::identity();
    // ---- end of the frame render ----
};

// The shared state of the current terrain, one for the program. The other
// terrain parts add their shared arrays (pools, buckets, corner records,
// scratch grids) here.
struct CTerraWorkspace {
    static constexpr int tileSize = 512;
    static constexpr int maxTiles = 32;

    JTerra* current = nullptr;
    float spacing = 256.0f;
    float inverseSpacing = 1.0f / 256.0f;
    int x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    bool tiled = false;
    // Data pointers of the mapped tiles at tr x 32 + tc; entry 0 for a
    // single-file map; null for a missing tile.
    // (Elevation samples are read bytewise: a package entry may be odd-aligned.)
    std::array<const std::uint8_t*, maxTiles * maxTiles> elevationTiles{};
    std::array<const std::uint8_t*, maxTiles * maxTiles> ecoTiles{};
    // Eco code -> surface index.
    std::array<std::int32_t, 256> surfaceOfEco{};
    // The current terrain's surface records (null: none).
    const std::vector<JTerra::CSurface>* surfaces = nullptr;

    // ---- shared state of the surface part ----
    // ---- end of the surface part ----
};

} // namespace Brak
