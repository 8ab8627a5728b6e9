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
// per further part (surfaces, smoke groups, surface objects).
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
#include "platform/com/ComPtr.h"

#include <array>
#include <cstdint>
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

// One grid vertex of the terrain renderer: position,
// three zero floats, the surface index of the sample.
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
