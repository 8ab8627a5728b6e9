// JTerra: maps, the current terrain, samplers and conversions, validation of
// the maps, and the device events of the members kept here.
#include "engine/world/terra/Terra.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Brak {

namespace {

// Holds the one terrain that the static samplers read. Its tile tables and surface pointer borrow
// from that terrain, so they must be dropped before its maps go.
CTerraWorkspace sharedWorkspace;

// Heights of every elevation value: 2^(v * (1/7680f) * log2 e) - 1, in
// extended precision.
struct CHeightTable {
    // One entry for each 16-bit value, so lookups need no range check. The curve equals e^(v /
    // 7680) - 1: 0 gives 0, 7680 gives about 1.718 and 65535 about 5080.
    std::array<float, 65536> heights;
    CHeightTable()
    {
        const long double step = static_cast<long double>(1.0f / 7680.0f) * 1.4426950408889634073599246810018921L;
        for (std::size_t v = 0; v < heights.size(); ++v)
            heights[v] = static_cast<float>(std::exp2l(static_cast<long double>(v) * step) - 1.0L);
    }
};
const CHeightTable heightTable;

// Elevation takes two bytes a sample and the eco map one. Tiles are full 512 x 512 squares even
// where the bounds end inside one.
constexpr std::uint32_t elevationTileBytes = 512u * 512u * 2u;
constexpr std::uint32_t ecoTileBytes = 512u * 512u;

// The tile count of an axis of n samples (n >= 1).
std::int64_t tileCount(std::int64_t samples) { return (samples - 1) / 512 + 1; }

// Formats a tile pattern: its integer conversions ("%d", "%02d", ...) take
// the tile column, then the tile row; "%%" is a percent sign. Anything else
// is refused: the pattern is no printf format of ours to trust.
std::string formatTileName(const std::string& pattern, int column, int row)
{
    // With column 3 and row 12, "%02d_%d" becomes "03_12". A pattern with a single conversion
    // receives only the column, and a third conversion is refused.
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        bool zero = false;
        if (j < pattern.size() && pattern[j] == '0') {
            zero = true;
            ++j;
        }
        int width = 0;
        // Stops once width reaches 100, so a long run of digits cannot overflow the int; the check
        // below then refuses it.
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        // Also catches a lone "%" at the end of the pattern.
        if (j >= pattern.size() || pattern[j] != 'd' || used >= 2 || width >= 100)
            throw std::runtime_error("Invalid terrain tile pattern \"" + quotedToken(pattern) + "\"");
        std::string number = std::to_string(used == 0 ? column : row);
        // Pads only; a number wider than the field is kept whole.
        if (static_cast<int>(number.size()) < width)
            number.insert(0, static_cast<std::size_t>(width) - number.size(), zero ? '0' : ' ');
        out += number;
        ++used;
        // Leaves i on the 'd', and the loop's own increment steps past it.
        i = j;
    }
    return out;
}

// The index counts samples, not bytes. The low byte comes first, so 0x34 0x12 reads as 0x1234
// whatever the byte order or alignment of the machine.
inline std::uint16_t readElevation(const std::uint8_t* data, std::size_t index)
{
    return static_cast<std::uint16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

// Element index of a grid sample in its map, and its map's data; null when
// the sample is outside the map or its tile is missing.
template <class Table>
inline const std::uint8_t* locateSample(const Table& tiles, int column, int row, std::size_t& index)
{
    const CTerraWorkspace& w = sharedWorkspace;
    // Columns run from x0 up to but not including x1, rows from just above z0 up to and including
    // z1. With all bounds 0, as invalidate leaves them, every sample is outside and the tile
    // tables are not touched.
    if (column >= w.x1 || row <= w.z0 || column < w.x0 || row > w.z1)
        return nullptr;
    const unsigned lc = static_cast<unsigned>(column - w.x0);
    // Rows are stored from z1 downwards, so the first row of the map is the largest z.
    const unsigned lr = static_cast<unsigned>(w.z1 - row);
    if (w.tiled) {
        // The table has a fixed stride of 32 tiles, however many the map uses; makeCurrent fills
        // it the same way. With x0 = 0 and z1 = 1024, column 600 and row 1024 give slot 1 and
        // index 88. The tile may be null, which callers have to test before using the index.
        const std::uint8_t* tile = tiles[(lr >> 9) * 32 + (lc >> 9)];
        index = (lr & 511u) * 512u + (lc & 511u);
        return tile;
    }
    index = std::size_t(lr) * unsigned(w.x1 - w.x0) + lc;
    return tiles[0];
}

} // namespace

CTerraWorkspace& JTerra::workspace() { return sharedWorkspace; }

// Goes back to a workspace without a current terrain and resets the tessellation along with it.
void JTerra::resetWorkspace()
{
    sharedWorkspace = CTerraWorkspace();
    resetTessellation();
}

JTerra* JTerra::getCurrent() { return sharedWorkspace.current; }

JTerra::JTerra() : JGroup(static_cast<JAbstractValue<CMatrix>*>(nullptr)) { constructLifecycle(); }

// Page-in stops before the members are destroyed. If this terrain is the current one, the
// workspace still points at its surfaces and map data, so it is reset rather than left dangling.
JTerra::~JTerra()
{
    stopPageIn();
    if (sharedWorkspace.current == this)
        resetWorkspace();
    unregisterDeviceNotify(this, 0);
}

// ---- setters ----

void JTerra::setTiled(bool value)
{
    markChanged();
    tiled = value;
}

// Takes the values unchecked; validate refuses empty or oversized bounds later, so a bad call
// shows up as an exception at the next validation.
void JTerra::setBounds(int x0, int z0, int x1, int z1)
{
    markChanged();
    bounds[0] = x0;
    bounds[1] = z0;
    bounds[2] = x1;
    bounds[3] = z1;
}

void JTerra::getBounds(int& x0, int& z0, int& x1, int& z1) const
{
    x0 = bounds[0];
    z0 = bounds[1];
    x1 = bounds[2];
    z1 = bounds[3];
}

void JTerra::setEcoMapFile(const std::string& name)
{
    markChanged();
    ecoMapFile = name;
}

void JTerra::setElevationMapFile(const std::string& name)
{
    markChanged();
    elevationMapFile = name;
}

void JTerra::setSunLight(JDirectionalLight* light)
{
    markChanged();
    sunLight = light;
}

void JTerra::getSunDirection(CVector3<float>& out)
{
    getRelativeDirection(out, sunLight.get(), this);
    // A length that is zero, infinite or NaN cannot be normalised; the result is then the fixed
    // direction (0, 0, 1), so callers get a unit vector.
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    if (length > 0.0f && std::isfinite(length))
        out *= 1.0f / length;
    else
        out = CVector3<float>(0, 0, 1);
}

// The smart pointer takes its own reference, so the caller keeps and releases the one it holds.
void JTerra::setEnvMap(IDirect3DBaseTexture9* texture) { envMap.set(*this, _com_ptr_t<IDirect3DBaseTexture9>(texture)); }

// Returns a borrowed pointer without adding a reference, or null when there is no value.
// getSmokeTextureValue works the same way.
IDirect3DBaseTexture9* JTerra::getEnvMapTexture() const
{
    const _com_ptr_t<IDirect3DBaseTexture9>* p = envMap.getValuePtr();
    return p ? p->GetInterfacePtr() : nullptr;
}

void JTerra::setMaterial(JMaterial2* value)
{
    markChanged();
    material = value;
}

void JTerra::setSmokeTexture(IDirect3DBaseTexture9* texture)
{
    smokeTexture.set(*this, _com_ptr_t<IDirect3DBaseTexture9>(texture));
}

IDirect3DBaseTexture9* JTerra::getSmokeTextureValue() const
{
    const _com_ptr_t<IDirect3DBaseTexture9>* p = smokeTexture.getValuePtr();
    return p ? p->GetInterfacePtr() : nullptr;
}

void JTerra::clearBatches()
{
    // Swapping with an empty vector also gives back the memory, which clear() would keep.
    std::vector<IRenderContext::COrderedBatch*>().swap(placedBatches);
    // The flags are reset while the list still names the records; once it is cleared they could
    // not be found from here.
    for (CMetaTri* record : keptMetaTris)
        record->kept = false;
    keptMetaTris.clear();
}

// ---- validation ----

void JTerra::openMaps(std::vector<CRefPtr<JMappedMemory>>& out, const std::string& name, std::uint32_t tileBytes,
                      std::uint64_t sampleBytes)
{
    out.clear();
    // A longer file is accepted, a shorter one refused: the samplers check the bounds but not the
    // file size, so a short file would be read past its end.
    auto check = [](JMappedMemory& file, const std::string& fileName, std::uint64_t expected) {
        if (file.getSize() < expected)
            throw std::runtime_error("Terrain map \"" + fileName + "\" is too short (" +
                                     std::to_string(file.getSize()) + " bytes, " + std::to_string(expected) +
                                     " expected)");
    };
    // Widened to 64 bits before subtracting, since the difference of two ints can overflow.
    // validate has already made sure that both sizes are positive.
    const std::int64_t width = std::int64_t(bounds[2]) - bounds[0];
    const std::int64_t height = std::int64_t(bounds[3]) - bounds[1];
    if (!tiled) {
        CRefPtr<JMappedMemory> file;
        openResourceFile(file, name, nullptr);
        // An untiled map needs only the bounds' own size: 1000 x 500 elevation samples take
        // 1,000,000 bytes.
        check(*file, name, std::uint64_t(width) * std::uint64_t(height) * sampleBytes);
        out.push_back(file);
        return;
    }
    const int columns = static_cast<int>(tileCount(width));
    const int rows = static_cast<int>(tileCount(height));
    out.reserve(std::size_t(columns) * std::size_t(rows));
    for (int tr = 0; tr < rows; ++tr) {
        for (int tc = 0; tc < columns; ++tc) {
            const std::string tileName = formatTileName(name, tc, tr);
            CRefPtr<JMappedMemory> file;
            // A missing tile is allowed and pushed as a null entry. This keeps tile (tc, tr) at tr
            // * columns + tc, the order makeCurrent counts in; its samples read as elevation 0 and
            // eco value 0.
            if (resourceFileExists(tileName, nullptr)) {
                openResourceFile(file, tileName, nullptr);
                check(*file, tileName, tileBytes);
            }
            out.push_back(file);
        }
    }
}

void JTerra::validate()
{
    JGroup::validate();
    try {
        const std::int64_t width = std::int64_t(bounds[2]) - bounds[0];
        const std::int64_t height = std::int64_t(bounds[3]) - bounds[1];
        // Checked before the maps are opened, because the tile counts and file sizes are computed
        // from these sizes.
        if (width <= 0 || height <= 0)
            throw std::runtime_error(formatString("Invalid terrain bounds (%d, %d, %d, %d)", bounds[0], bounds[1],
                                                  bounds[2], bounds[3]));
        // An axis of 16384 samples fills exactly 32 tiles, and 16385 would need 33. The limit
        // holds for untiled maps too.
        if (tileCount(width) > CTerraWorkspace::maxTiles || tileCount(height) > CTerraWorkspace::maxTiles)
            throw std::runtime_error(formatString("Terrain bounds (%d, %d, %d, %d) need more than 32 x 32 tiles",
                                                  bounds[0], bounds[1], bounds[2], bounds[3]));
        openMaps(ecoMaps, ecoMapFile, ecoTileBytes, 1);
        openMaps(elevationMaps, elevationMapFile, elevationTileBytes, 2);
        validateLifecycle();
    } catch (...) {
        // Left changed: the next reader tries again and gets the same error.
        markChanged();
        throw;
    }
    // Reached only when everything above succeeded; invalidate and the destructor undo it.
    registerDeviceNotify(this, 0);
}

void JTerra::invalidate()
{
    stopPageIn();
    // Another terrain's workspace must be left alone. For this one, clearing current is what makes
    // the next makeCurrent fill the tables again instead of returning early, and zero bounds turn
    // samples taken in the meantime into height 0.
    if (sharedWorkspace.current == this) {
        // The tables point into the maps released below.
        const CTerraWorkspace fresh;
        sharedWorkspace.current = nullptr;
        sharedWorkspace.x0 = sharedWorkspace.z0 = sharedWorkspace.x1 = sharedWorkspace.z1 = 0;
        sharedWorkspace.elevationTiles = fresh.elevationTiles;
        sharedWorkspace.ecoTiles = fresh.ecoTiles;
        sharedWorkspace.surfaces = nullptr;
    }
    ecoMaps.clear();
    elevationMaps.clear();
    invalidateLifecycle();
    clearMetaTris();
    unregisterDeviceNotify(this, 0);
    JGroup::invalidate();
}

void JTerra::onDestroyDevice()
{
    static const char* const deviceTextures[] = {"noiseMap", "reflectionMap", "bumpMap", "reflectionTex2",
                                                 "fresnelTex"};
    for (CSurface& surface : surfaces) {
        if (!surface.material)
            continue;
        surface.material->markChanged();
        // The find limits this to parameters the material already has. These textures belong to
        // the lost device and must not be held past it.
        for (const char* name : deviceTextures)
            if (surface.material->getTextureParameters().find(name) != surface.material->getTextureParameters().end())
                surface.material->setTextureParameter(name, nullptr);
    }
    releaseWater();
    clearMetaTris();
}

void JTerra::update()
{
    JGroup::update();
    stepWaves();
}

// ---- current terrain ----

void JTerra::buildEcoTable()
{
    std::array<std::int32_t, 256>& table = sharedWorkspace.surfaceOfEco;
    table.fill(-1);
    // IDs outside 0 to 255 get no entry, and of two surfaces with the same ID the later one wins.
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const std::int32_t id = surfaces[i].ID;
        if (id >= 0 && id < 256)
            table[std::size_t(id)] = static_cast<std::int32_t>(i);
    }
    // Gaps take the surface of the next lower ID, and values below the first ID take surface 0.
    // With surface 0 having ID 7 and surface 1 having ID 3, entries 0 to 2 give 0, 3 to 6 give 1
    // and 7 to 255 give 0.
    std::int32_t last = 0;
    for (std::int32_t& entry : table) {
        if (entry >= 0)
            last = entry;
        else
            entry = last;
    }
}

void JTerra::makeCurrent()
{
    // Has to come before the comparison: validating again can clear current, and the tables must
    // then be refilled.
    ensureValid();
    CTerraWorkspace& w = sharedWorkspace;
    if (w.current == this)
        return;
    buildEcoTable();
    w.spacing = 256.0f;
    w.inverseSpacing = 1.0f / 256.0f;
    w.x0 = bounds[0];
    w.z0 = bounds[1];
    w.x1 = bounds[2];
    w.z1 = bounds[3];
    w.tiled = tiled;
    // Cleared first, so slots this terrain does not use keep no pointers from the previous one.
    w.elevationTiles.fill(nullptr);
    w.ecoTiles.fill(nullptr);
    auto dataOf = [](const CRefPtr<JMappedMemory>& file) { return file ? file->getData() : nullptr; };
    if (!tiled) {
        w.ecoTiles[0] = ecoMaps.empty() ? nullptr : dataOf(ecoMaps[0]);
        w.elevationTiles[0] = elevationMaps.empty() ? nullptr : dataOf(elevationMaps[0]);
    } else {
        const int columns = static_cast<int>(tileCount(std::int64_t(bounds[2]) - bounds[0]));
        const int rows = static_cast<int>(tileCount(std::int64_t(bounds[3]) - bounds[1]));
        std::size_t k = 0;
        for (int tr = 0; tr < rows; ++tr) {
            for (int tc = 0; tc < columns; ++tc, ++k) {
                // k follows the packed order of openMaps, while slot uses the stride of 32 that
                // locateSample expects. With three columns, the first tile of the second row has k
                // = 3 but slot 32.
                const std::size_t slot = std::size_t(tr) * 32 + std::size_t(tc);
                w.ecoTiles[slot] = k < ecoMaps.size() ? dataOf(ecoMaps[k]) : nullptr;
                w.elevationTiles[slot] = k < elevationMaps.size() ? dataOf(elevationMaps[k]) : nullptr;
            }
        }
    }
    w.surfaces = &surfaces;
    // Set last, once the tables are complete, since the early return above trusts it.
    w.current = this;
}

// ---- samplers ----

float JTerra::decodeHeight(std::uint16_t v) { return heightTable.heights[v]; }

// Reads the current terrain, so makeCurrent must have run. Outside the map or in a missing tile
// the height is 0, the same as a stored value of 0.
float JTerra::sampleHeight(int column, int row)
{
    std::size_t index = 0;
    const std::uint8_t* data = locateSample(sharedWorkspace.elevationTiles, column, row, index);
    return data ? heightTable.heights[readElevation(data, index)] : 0.0f;
}

int JTerra::sampleSurface(int column, int row)
{
    std::size_t index = 0;
    const std::uint8_t* data = locateSample(sharedWorkspace.ecoTiles, column, row, index);
    // Outside the map the sample counts as eco value 0, so it still gets a surface index.
    return sharedWorkspace.surfaceOfEco[data ? data[index] : 0];
}

namespace {

// The cell below (x, z): floor(x / 256) except within about 1e-7 below an
// integer.
// Grid indices of far-away (or NaN) positions stay far outside every map
// instead of overflowing the conversion.
inline float limitIndex(float v)
{
    // The comparison is false for NaN, which therefore becomes 1e9. At this limit the sum of two
    // indices, as used in the parity tests, still fits an int.
    v = v < 1.0e9f ? v : 1.0e9f;
    return v > -1.0e9f ? v : -1.0e9f;
}
inline int cellOf(float v)
{
    // With exactly 0.5, v = 256 would give the tie 0.5, which rounds to the even 0 instead of cell
    // 1. The slightly smaller constant gives 0.50000012 and so 1, while v = 0 still gives 0.
    return static_cast<int>(std::nearbyint(limitIndex(v * (1.0f / 256.0f) - 0.49999988f)));
}
inline int nearestSample(float v) { return static_cast<int>(std::nearbyint(limitIndex(v * (1.0f / 256.0f)))); }

// The height at (x, z) of the plane through three points.
inline float planeHeight(const CVector3<float>& p1, const CVector3<float>& p2, const CVector3<float>& p3, float x,
                         float z)
{
    // The division by n.y needs three points that do not lie on one vertical plane; groundHeight
    // passes cell corners, which fulfil this.
    const CVector3<float> n = (p2 - p1).cross(p3 - p1);
    const float d = -(n.x * p1.x + n.y * p1.y + n.z * p1.z);
    return -(n.x * x + n.z * z + d) / n.y;
}

} // namespace

// Interpolates within the triangle of the current terrain below the point. It does not call
// makeCurrent itself, so callers must do that first.
float JTerra::groundHeight(float x, float z)
{
    // Beyond any map (and NaN): the height outside.
    if (!(std::fabs(x) < 2.5e11f && std::fabs(z) < 2.5e11f))
        return 0.0f;
    const int c = cellOf(x);
    const int r = cellOf(z);
    // The plane is formed in cell coordinates (corners at 0 and 256), which
    // keeps its precision far from the origin.
    const float dx = x - static_cast<float>(c) * 256.0f;
    // For x = -10, z = 30 the cell is (-1, 0) with dx = 246 and dz = 30. The parity is odd and the
    // sum 276, so the triangle with corner (1, 1) is used. On the diagonal both triangles give the
    // same height.
    const float dz = z - static_cast<float>(r) * 256.0f;
    auto corner = [c, r](int i, int j) {
        return CVector3<float>(static_cast<float>(i) * 256.0f, sampleHeight(c + i, r + j),
                               static_cast<float>(j) * 256.0f);
    };
    if (((c + r) & 1) == 0) {
        if (dz < dx)
            return planeHeight(corner(1, 1), corner(0, 0), corner(1, 0), dx, dz);
        return planeHeight(corner(0, 0), corner(1, 1), corner(0, 1), dx, dz);
    }
    if (dx + dz < 256.0f)
        return planeHeight(corner(1, 0), corner(0, 1), corner(0, 0), dx, dz);
    return planeHeight(corner(0, 1), corner(1, 0), corner(1, 1), dx, dz);
}

float JTerra::getHeight(float x, float z)
{
    makeCurrent();
    return groundHeight(x, z);
}

bool JTerra::isWaterAt(float x, float z)
{
    makeCurrent();
    const int s = sampleSurface(nearestSample(x), nearestSample(z));
    return s >= 0 && std::size_t(s) < surfaces.size() && surfaces[std::size_t(s)].type == -1;
}

void JTerra::makeGridVertex(CTerraGridVertex& out, int i, float step, int j)
{
    out.x = static_cast<float>(i) * step;
    out.z = static_cast<float>(j) * step;
    // Takes the nearest sample without interpolating, so a step below 256 repeats samples. Halves
    // round to even: i = 3 with step 128 gives x = 384, or 1.5, and reads column 2.
    const int column = nearestSample(out.x);
    const int row = nearestSample(out.z);
    out.y = sampleHeight(column, row);
    out.reserved[0] = out.reserved[1] = out.reserved[2] = 0.0f;
    out.surface = static_cast<std::uint8_t>(sampleSurface(column, row));
}

// ---- conversions ----

void JTerra::tileToWorld(float& x, float& z, const int b[4], float tileColumn, float tileRow, float fractionColumn,
                         float fractionRow)
{
    // Columns count up from b[0], rows down from b[3]. With b[0] = 0 and b[3] = 1024, tile (1, 0)
    // and fractions (10.25, 0.5) give x = 522 * 256 and z = 1024 * 256. The offsets 0.25 and 0.5
    // must match those in worldToTile, which turns this point back into the same tile and
    // fractions.
    x = (static_cast<float>(b[0]) + tileColumn * 512.0f - 0.25f + fractionColumn) * 256.0f;
    z = (static_cast<float>(b[3]) - (tileRow * 512.0f + fractionRow - 0.5f)) * 256.0f;
}

void JTerra::tileToWorld(float& x, float& z, float tileColumn, float tileRow, float fractionColumn,
                         float fractionRow) const
{
    tileToWorld(x, z, bounds, tileColumn, tileRow, fractionColumn, fractionRow);
}

void JTerra::worldToTile(float& fractionColumn, float& fractionRow, const int b[4], float x, float z,
                         float* tileColumn, float* tileRow)
{
    const float u = x / 256.0f + 0.25f - static_cast<float>(b[0]);
    const float v = -(z / 256.0f - 0.5f - static_cast<float>(b[3]));
    // The tile outputs are optional; 0.001953125 is 1 / 512.
    if (tileColumn)
        *tileColumn = std::floor(u * 0.001953125f);
    if (tileRow)
        *tileRow = std::floor(v * 0.001953125f);
    fractionColumn = std::fmod(u, 512.0f);
    fractionRow = std::fmod(v, 512.0f);
}

// ---- point query ----

std::uint32_t JTerra::testPoint(const CVector3<float>& p)
{
    const std::uint32_t mask = getQueryState().queryMask;
    // A non-zero mask that shares no bit with the flag value ends the query; a zero mask lets
    // every terrain through.
    if (mask != 0 && (getFlagValue(2) & mask) == 0)
        return 0;
    makeCurrent();
    const float h = groundHeight(p.x, p.z);
    // Below the ground the answer is 0xFFFF, without looking at objects. A point exactly on the
    // surface goes on to the object test, whose hits return 1.
    if (p.y < h)
        return 0xFFFF;
    // An upper limit for how far objects rise above the ground, from the cheapest source at hand.
    // It lets points high above the terrain leave before any cell is built.
    float top = 0.0f;
    if (terrainBoxBuilt) {
        top = terrainBox.max.y;
    } else if (const CBoundingBox<float>* box = getBoundingBoxSlot().getValuePtr()) {
        top = box->max.y;
    } else {
        for (const CSurface& s : surfaces)
            if (s.objectCount != 0 && s.objectBox.max.y > top)
                top = s.objectBox.max.y;
    }
    if (p.y > h + top)
        return 0;

    // The 3 x 3 samples around the point; a sample counts when objects of
    // its surface may reach the point.
    const int nc = nearestSample(p.x);
    const int nr = nearestSample(p.z);
    CTerraGridCorner corners[3][3];
    bool any = false;
    for (int dr = 0; dr < 3; ++dr) {
        for (int dc = 0; dc < 3; ++dc) {
            const int column = nc - 1 + dc;
            const int row = nr - 1 + dr;
            CTerraGridCorner& corner = corners[dr][dc];
            corner.x = static_cast<float>(column) * 256.0f;
            corner.y = sampleHeight(column, row);
            corner.z = static_cast<float>(row) * 256.0f;
            const int s = sampleSurface(column, row);
            corner.surface = static_cast<float>(s);
            corner.wantsObjects = 0;
            if (s >= 0 && std::size_t(s) < surfaces.size()) {
                const CSurface& surface = surfaces[std::size_t(s)];
                if (surface.objectCount != 0 && p.y < corner.y + surface.objectBox.max.y) {
                    corner.wantsObjects = 1;
                    any = true;
                }
            }
        }
    }
    if (!any)
        return 0;
    std::uint32_t result = 0;
    for (int cz = 0; cz < 2; ++cz) {
        for (int cx = 0; cx < 2; ++cx) {
            const int x = nc - 1 + cx;
            const int z = nr - 1 + cz;
            const CTerraGridCorner& s00 = corners[cz][cx];
            const CTerraGridCorner& s10 = corners[cz][cx + 1];
            const CTerraGridCorner& s01 = corners[cz + 1][cx];
            const CTerraGridCorner& s11 = corners[cz + 1][cx + 1];
            // The first two corners passed are the ends of the cell's diagonal, chosen by the same
            // parity as in groundHeight, so the cell's corners follow the split of the ground. The
            // row comes before the column here.
            JGroup* cell = ((x + z) & 1) == 0 ? buildCellObjects(z, x, s11, s00, s01, s10)
                                              : buildCellObjects(z, x, s01, s10, s00, s11);
            if (cell)
                result |= cell->containsPoint(p) ? 1u : 0u;
        }
    }
    return result;
}

// True both for points below the ground and for points inside an object.
bool JTerra::containsPoint(const CVector3<float>& worldPoint) { return testPoint(worldPoint) != 0; }

} // namespace Brak
