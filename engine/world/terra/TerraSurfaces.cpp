// Loading the terrain's surfaces: "terra/surfdetail.txt" (detail textures by
// surface ID), "terra/smokes.txt" (smoke groups) and "terra/surfaces.txt"
// (one record per surface, in load order), with the object models of each
// surface taken from the tiles scene.
#include "engine/world/terra/Terra.h"
#include "engine/world/terra/TerraColour.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "platform/win32/System.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Brak {

namespace {

// The same limit as CTerraTessellation::maxSurfaces, which sizes the tessellator's arrays per
// surface.
constexpr std::size_t kMaxSurfaces = 32;
constexpr float kHalfPi = 1.57079632679489661923f;

// The stored type of the built-in type number n, at index n + 1.
constexpr std::int32_t kSurfaceTypes[6] = {12, 4, 1, 0, 3, 6};

// Compares the last four characters without regard to case, so "Tiles.SCN" passes. The casts
// matter because tolower is undefined for negative char values.
bool hasSceneExtension(const std::string& name)
{
    if (name.size() < 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 's' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'c' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'n';
}

// RotationX(pi/2) x m: an input (x, y, z) is taken as (x, -z, y) first.
CMatrix groundPlaneThen(const CMatrix& m)
{
    // A ground point (5, h, 7) becomes (5, -7, h): with two coordinates used, the height h drops
    // out and the texture is laid flat over x and z.
    CMatrix rotation;
    D3DXMatrixRotationX(&rotation, kHalfPi);
    return rotation * m;
}

CMatrix scaling(float x, float y, float z)
{
    CMatrix m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
}

// Width over height of the texture behind the map: from the image file's
// header when the value is an image file, else from the device texture's
// top level; 1 when neither is known.
float textureAspect(JModelTextureMap& map)
{
    JModelTextureMap::TextureValue* value = map.getTextureSlot().get();
    if (auto* image = dynamic_cast<JMappedImage*>(value); image && image->getFile()) {
        JMappedMemory* file = image->getFile();
        D3DXIMAGE_INFO info{};
        checkTextureFile(D3DXGetImageInfoFromFileInMemory(file->getData(), file->getSize(), &info), *file);
        // A 512 x 256 image gives 2. A zero height falls back to 1 instead of dividing by it.
        return info.Height ? static_cast<float>(info.Width) / static_cast<float>(info.Height) : 1.0f;
    }
    if (const auto* texture = map.getTextureSlot().getValuePtr(); texture && *texture) {
        IDirect3DTexture9* plain = nullptr;
        // The query fails for textures that are not plain 2D ones, which then count as unknown. On
        // success it adds a reference, which Release gives back once the description is read.
        if (SUCCEEDED((*texture)->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&plain)))) {
            D3DSURFACE_DESC desc{};
            const bool known = SUCCEEDED(plain->GetLevelDesc(0, &desc)) && desc.Height;
            plain->Release();
            if (known)
                return static_cast<float>(desc.Width) / static_cast<float>(desc.Height);
        }
    }
    return 1.0f;
}

} // namespace

// Text without leading digits, the empty string included, gives 0; " -1x" gives -1.
int JTerra::parseSurfaceNumber(const std::string& text)
{
    // As atoi: leading blanks, a sign, digits; anything else ends the
    // number. Out of range saturates.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps value from overflowing however long the text is. The
        // bound is INT_MAX + 1 so that INT_MIN can still be reached by the negation below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Maps a coordinate v to k * v + t on all three axes, so that -fadeStart gives 0.625 and -fadeEnd
// gives 0.375. For 100 and 200, k is 0.0025 and t is 0.875. The two distances must differ, as both
// terms divide by their difference.
CMatrix JTerra::fadeTransform(float fadeStart, float fadeEnd)
{
    const float k = 0.25f / (fadeEnd - fadeStart);
    const float t = 0.25f * fadeEnd / (fadeEnd - fadeStart) + 0.375f;
    CMatrix translation;
    D3DXMatrixTranslation(&translation, t, t, t);
    return scaling(k, k, k) * translation;
}

// Reads the detail maps and the smoke groups first because the surface records look both up. Each
// record is then read whole, checked and appended to surfaces; the object models are built in a
// last pass.
void JTerra::loadSurfaces(CStructuredDataText& surfaceReader, CStructuredDataText& detailReader, JScene* tiles,
                          CStructuredDataText& smokeReader)
{
    markChanged();
    maxFadeEnd = 0.0f;

    // Detail maps by negated surface ID, for this load only.
    std::map<int, CRefPtr<JModelTextureMap>> detailMaps;
    // With the setting off the map stays empty and no surface gets a detail map.
    if (settings().detailTextures) {
        while (!detailReader.atSectionEnd()) {
            int id = 0;
            float size = 0.0f;
            detailReader.readInt(id);
            detailReader.readFloat(size);
            const std::string file = detailReader.readString();
            CRefPtr<JModelTextureMap> map(new JModelTextureMap(loadImage(file, nullptr).get()));
            map->setCoordSource(1);
            map->setCoordTransformFlags(D3DTTFF_COUNT2);
            // One repeat of the detail texture covers size ground units: with size 4, x = 8 gives
            // the coordinate 2.
            map->setTransform(groundPlaneThen(scaling(1.0f / size, 1.0f / size, 1.0f / size)));
            // A later entry with the same ID replaces the earlier one. The lookup below negates
            // the ID in the same way.
            detailMaps[-id] = map;
        }
    }

    readSmokes(smokeReader);

    const float rangeMultiplier = settings().detailRangeMultiplier;
    while (!surfaceReader.atSectionEnd()) {
        int id = 0;
        float textureSize = 0.0f;
        float fadeStart = 0.0f;
        float fadeEnd = 0.0f;
        float colour[3] = {};
        // The id and the type are refused where they stand.
        CStructuredDataText idAt;
        // Remembers the place of the ID before it is read. The check comes only after the whole
        // record, since its message names the texture, yet the error still points at the ID.
        idAt.initEmptyAt(surfaceReader);
        surfaceReader.readInt(id);
        surfaceReader.readFloat(textureSize);
        CStructuredDataText typeAt;
        typeAt.initEmptyAt(surfaceReader);
        const std::string name = surfaceReader.readString();
        surfaceReader.readFloat(fadeStart);
        surfaceReader.readFloat(fadeEnd);
        const std::uint32_t textureLine = surfaceReader.getLine();
        const std::string texture = surfaceReader.readString();
        readTerraColour(surfaceReader, colour);
        // Scaled before any use, so the stored distances, maxFadeEnd and the test for object
        // models all see the same values.
        fadeStart *= rangeMultiplier;
        fadeEnd *= rangeMultiplier;

        if (id < 0 || id > 255)
            idAt.fail(formatString("Invalid ID %d for surface %s", id, texture.c_str()));
        // Tested before the append: a 32nd surface still fits, a 33rd is refused. Surfaces already
        // in the list count as well.
        if (surfaces.size() >= kMaxSurfaces)
            idAt.fail(formatString("Too many surfaces in \"%s\" (at most 32)", surfaceReader.getFileName().c_str()));

        CRefPtr<JModelTextureMap> detailMap;
        if (auto it = detailMaps.find(-id); it != detailMaps.end())
            detailMap = it->second;

        surfaces.emplace_back();
        // The reference holds only until surfaces grows again, which is at the next record.
        CSurface& record = surfaces.back();
        // Identity stays in place for a surface that ends up without a main or detail map.
        record.mainTransform = CMatrix::identity();
        record.detailTransform = CMatrix::identity();

        // A shader file wins over a built-in type: if "3.fx" exists, the name "3" means that
        // shader. Type -1 marks a surface drawn by its own material.
        if (resourceFileExists(name + ".fx", "terra/shaders")) {
            record.material = new JMaterial2(loadShader(name + ".fx", "terra/shaders").get());
            record.type = -1;
        } else {
            // Held as long long so that n + 1 cannot overflow when the number is saturated at
            // INT_MAX. Values from -1 to 4 pass: -1 is stored as 12, 0 as 4 and 4 as 6. A name
            // that is no number counts as 0.
            const long long n = parseSurfaceNumber(name);
            if (n + 1 < 0 || n + 1 > 5)
                typeAt.fail(formatString("Invalid surface type %d for surface %s", static_cast<int>(n), texture.c_str()));
            record.type = kSurfaceTypes[n + 1];
        }

        // A texture that is not there leaves the ground untextured: say so once.
        CRefPtr<JModelTextureMap> mainMap;
        // For a scene file the map is found by the surface's ID, written in decimal, and not by
        // the file name. Without a tiles scene the surface stays untextured and no note is
        // written.
        if (hasSceneExtension(texture)) {
            if (tiles) {
                auto it = tiles->namedTextureMaps.find(formatString("%d", id));
                if (it != tiles->namedTextureMaps.end())
                    mainMap = dynamic_cast<JModelTextureMap*>(it->second.get());
                else
                    writeErrorLogNote("terrain surface", formatString("\"%s\", line %u: surface %d: the tiles scene has no "
                                                         "texture map \"%d\"; the surface is drawn without a texture",
                                                         surfaceReader.getFileName().c_str(), textureLine, id, id));
            }
        } else if (resourceFileExists(texture, nullptr)) {
            mainMap = new JModelTextureMap(loadImage(texture, nullptr).get());
        } else {
            writeErrorLogNote("terrain surface", formatString("\"%s\", line %u: surface %d: no texture file \"%s\"; the surface "
                                                 "is drawn without a texture",
                                                 surfaceReader.getFileName().c_str(), textureLine, id, texture.c_str()));
        }
        if (mainMap) {
            const float aspect = textureAspect(*mainMap);
            // These settings go straight into the map, so one taken from the tiles scene is
            // changed there too, not copied.
            mainMap->setCoordSource(1);
            mainMap->setCoordTransformFlags(D3DTTFF_COUNT2);
            CMatrix shift;
            D3DXMatrixTranslation(&shift, -128.0f, -128.0f, 0.0f);
            // After the turn to the ground plane both coordinates shift by -128, then scale. The
            // aspect keeps the image undistorted: with textureSize 64 and a 512 x 256 image, one
            // repeat covers 64 units by 32.
            mainMap->setTransform(
                groundPlaneThen(shift * scaling(1.0f / textureSize, aspect / textureSize, 1.0f)));
        }

        record.ID = id;
        record.mainMap = mainMap;
        // Has to follow setTransform above, since the record keeps its own copy of the finished
        // transform beside the map.
        if (mainMap) {
            record.mainTexture = mainMap->getTextureSlot().get();
            record.mainTransform = mainMap->getTransform();
        }
        record.detailMap = detailMap;
        if (detailMap) {
            record.detailTexture = detailMap->getTextureSlot().get();
            record.detailTransform = detailMap->getTransform();
        }
        record.fadeStart = fadeStart;
        record.fadeEnd = fadeEnd;
        if (fadeEnd > maxFadeEnd)
            maxFadeEnd = fadeEnd;

        record.colour[0] = colour[0];
        record.colour[1] = colour[1];
        record.colour[2] = colour[2];
        record.colour[3] = 1.0f;
        // Only shader surfaces have a material here. It is lit with the surface colour as both
        // diffuse and ambient.
        if (record.material) {
            D3DMATERIAL9 lighting{};
            lighting.Diffuse = {colour[0], colour[1], colour[2], 1.0f};
            lighting.Ambient = lighting.Diffuse;
            record.material->setGouraudLighting(lighting);
            const auto& bound = record.material->getTextureParameters();
            // A "mainMap" texture that the material already has is kept; the surface's own texture
            // only fills the gap.
            if (mainMap && bound.find("mainMap") == bound.end())
                record.material->setTextureParameter("mainMap", mainMap->getTextureSlot().get());
        }

        // Object models need a tiles scene and a fade range that is not empty. Either branch
        // leaves a smoke group under the texture's name, and one that was read from the file is
        // not overwritten.
        if (tiles && fadeEnd > fadeStart)
            takeSurfaceObjects(record, *tiles, smokeGroups[texture]);
        else
            smokeGroups.try_emplace(texture);
    }

    // Runs once all records are in, when the list no longer grows. Surfaces without objects are
    // passed over.
    for (CSurface& record : surfaces)
        if (record.objectCount != 0)
            buildSurfaceObjects(record);
}

} // namespace Brak
