// Surface objects: the models of a surface taken from the tiles scene,
// turned into tree-effect model groups with a distance fade, and the
// per-cell groups of copies that stand on the ground.
//
// A surface with object count n and p objects per tile lays its models out
// as p x n blocks of six (two triangles of three corners); the cell (cellX,
// cellZ) takes block ((p - 1) AND cellZ, (n - 1) AND cellX). Built cells are
// cached by key in recency order; the cache is trimmed only between frames.
#include "engine/world/terra/Terra.h"

#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/FormatString.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"

#include <algorithm>
#include <map>

namespace Brak {

// Takes the models of a surface out of the tiles scene, turns them into fading tree models and
// stands copies of them on the ground cell by cell. takeSurfaceObjects must run before
// buildSurfaceObjects, which rewrites the slots it filled; buildCellObjects then clones from those
// slots. The pointers buildCellObjects returns belong to cellCache, so the cache may be trimmed or
// cleared only when no queued batch still uses them. cellIndex holds iterators into cellCache, so
// the two must change together. A surface whose node is not found, or whose group name gives no
// positive count, leaves its record unchanged.
void JTerra::takeSurfaceObjects(CSurface& record, JScene& tiles, const SmokeGroup& smokes)
{
    auto it = tiles.namedNodes.find(formatString("%d", record.ID));
    if (it == tiles.namedNodes.end())
        return;
    auto* group = dynamic_cast<JGroup*>(it->second.get());
    if (!group)
        return;
    const int n = parseSurfaceNumber(group->getName());
    if (n <= 0)
        return;
    const std::size_t children = group->getChildCount();
    // With n = 2 and 25 children, 25 / 12 gives two blocks per tile. The 25th child is still
    // stored, but the highest index a cell can compute is 23.
    const std::size_t perTile = children / (6 * static_cast<std::size_t>(n));
    // Fewer than 6n models leave no full block: such a surface has none.
    if (perTile == 0)
        return;
    record.objectCount = n;
    record.objectsPerTile = static_cast<std::int32_t>(std::min<std::size_t>(perTile, INT32_MAX));
    record.objects.assign(children, nullptr);
    const CMatrix fade = fadeTransform(record.fadeStart, record.fadeEnd);
    for (std::size_t i = 0; i < children; ++i) {
        JNode* child = group->getChild(i);
        record.objects[i] = child;
        if (auto* model = dynamic_cast<JModelGroup*>(child))
            placeSmokes(*model, *model, fade, smokes);
    }
}

void JTerra::buildSurfaceObjects(CSurface& record)
{
    record.fadeMap = new JModelTextureMap();
    record.fadeMap->setCoordSource(D3DTSS_TCI_CAMERASPACEPOSITION);
    record.fadeMap->setCoordTransformFlags(D3DTTFF_COUNT3);
    record.fadeMap->setTransform(CMatrix::identity());
    // The PS copy is made before the texture is connected: it never has one.
    cloneObject<JModelTextureMap>(record.fadeMap.get(), record.fadeMapPS, nullptr);
    record.fadeMap->connectTexture(loadImage("textures/alphacolor01.tga", nullptr).get());
    record.fadeMap->setFilters(2, 2, 0);
    record.fadeMap->setWrapModeU(D3DTADDRESS_CLAMP);

    std::map<const JMaterial2*, CRefPtr<JMaterial2>> treeMaterials;
    for (CRefPtr<JNode>& slot : record.objects) {
        auto* group = dynamic_cast<JGroup*>(slot.get());
        if (!group || group->getChildCount() == 0) {
            // The emptied slot keeps its place, because buildCellObjects finds models by index and
            // removing one would shift those after it.
            slot = nullptr;
            continue;
        }
        CRefPtr<JModelGroup> model(new JModelGroup(group));
        std::vector<CRefPtr<JMaterial2>>& materials = model->changeMaterials();
        for (CRefPtr<JMaterial2>& material : materials) {
            if (!material)
                continue;
            // Models of the surface that share a source material also share its tree copy, so the
            // effect is connected once per source material.
            if (auto it = treeMaterials.find(material.get()); it != treeMaterials.end()) {
                material = it->second;
                continue;
            }
            CRefPtr<JMaterial2> tree;
            cloneObject<JMaterial2>(material.get(), tree, nullptr);
            tree->connectEffect(loadShader("trees.fx", "terra/shaders").get());
            const auto& maps = tree->getTextureMaps();
            if (auto main = maps.find("mainMap"); main != maps.end() && main->second)
                main->second->setFilters(2, 2, 1);
            tree->connectParameter("fadeMap", record.fadeMap.get());
            tree->connectParameter("fadeMapPS", record.fadeMapPS.get());
            // Takes the transform slot of fadeMapPS, the map whose transform setFadeTransforms
            // sets before the fading objects are flushed.
            tree->setMatrixParameter("fadeMapPSXForm", record.fadeMapPS->getTransformSlot().get());
            tree->setVectorParameter("ambientAndDiffuse", CVector4<float>(0.65f, 0.65f, 0.65f, 1.0f));
            treeMaterials.emplace(material.get(), tree);
            material = tree;
        }
        slot = model.get();
    }
}

JGroup* JTerra::buildCellObjects(int cellZ, int cellX, const CTerraGridCorner& c0, const CTerraGridCorner& c1,
                                 const CTerraGridCorner& c2, const CTerraGridCorner& c3)
{
    // The flags decide only whether the cell is wanted in this frame. The loops below ignore them,
    // so a cached cell does not depend on which corner was near when it was built.
    if (!c0.wantsObjects && !c1.wantsObjects && !c2.wantsObjects && !c3.wantsObjects)
        return nullptr;
    // A multiplication, since cellZ may be negative. Cell z 1, x -1 gives 4294967295 and cell z 0,
    // x -1 gives -1, so the two stay apart.
    const std::int64_t key = static_cast<std::int64_t>(cellZ) * (std::int64_t(1) << 32) + cellX;
    if (auto it = cellIndex.find(key); it != cellIndex.end()) {
        // splice moves the list node without invalidating its iterator, so the entry in cellIndex
        // stays good.
        cellCache.splice(cellCache.begin(), cellCache, it->second);
        JGroup* cached = it->second->second.get();
        return cached->getChildCount() ? cached : nullptr;
    }

    CRefPtr<JGroup> cell(new JGroup());
    // Both triangles use the edge c0 to c1, the second in reverse, which gives them the same
    // winding.
    const CTerraGridCorner* triangles[2][3] = {{&c0, &c1, &c2}, {&c1, &c0, &c3}};
    for (int t = 0; t < 2; ++t) {
        CRefPtr<JGroup> triangle(new JGroup(CMatrix::identity()));
        for (int i = 0; i < 3; ++i) {
            const CTerraGridCorner& corner = *triangles[t][i];
            const auto index = static_cast<std::size_t>(corner.surface);
            if (!(corner.surface >= 0.0f) || index >= surfaces.size())
                continue;
            const CSurface& surface = surfaces[index];
            const int n = surface.objectCount;
            if (n == 0)
                continue;
            const int p = surface.objectsPerTile;
            // With n = 2 and p = 2, cell z 3, x 4 takes block 1 * 2 + 0 = 2; corner 2 of triangle
            // 1 is then 2 + 3 * (1 + 4) = 17.
            const std::size_t entry = static_cast<std::size_t>(
                i + 3 * (t + 2 * (((p - 1) & cellZ) * n + ((n - 1) & cellX))));
            if (entry >= surface.objects.size() || !surface.objects[entry])
                continue;
            CRefPtr<JNode> copy;
            cloneObject<JNode>(surface.objects[entry].get(), copy, nullptr);
            triangle->addChild(copy.get());
            triangle->attachChild(*copy);
        }
        if (triangle->getChildCount() == 0)
            continue;
        const CTerraGridCorner& a = *triangles[t][0];
        const CTerraGridCorner& b = *triangles[t][1];
        const CTerraGridCorner& c = *triangles[t][2];
        const D3DXVECTOR3 pa(a.x, a.y, a.z), pb(b.x, b.y, b.z), pc(c.x, c.y, c.z);
        D3DXPLANE plane;
        D3DXPlaneFromPoints(&plane, &pa, &pb, &pc);
        // Lifts a cell-local point by the plane's height there.
        CMatrix lift = CMatrix::identity();
        // The plane solved for y gives y = -(a x + c z + d) / b. The corners of a cell never line
        // up when seen from above, so b is not zero.
        lift._12 = -plane.a / plane.b;
        lift._32 = -plane.c / plane.b;
        lift._42 = -plane.d / plane.b;
        CMatrix move;
        D3DXMatrixTranslation(&move, static_cast<float>(cellX) * 256.0f, 0.0f, static_cast<float>(cellZ) * 256.0f);
        // The move comes first, so the plane is read at the terrain position: in cell x 2, a local
        // x of 10 becomes 522 and takes the height at 522.
        triangle->setTransform(CMatrix(move) * lift);
        cell->addChild(triangle.get());
        cell->attachChild(*triangle);
    }

    // Empty cells are cached too, so the next frame finds them without trying the six corners
    // again.
    cellCache.emplace_front(key, cell);
    cellIndex[key] = cellCache.begin();
    if (cell->getChildCount() == 0)
        return nullptr;
    for (std::uint32_t flag = 0; flag < 4; ++flag)
        cell->setFlagValue(flag, nullptr, JNode::FlagSelf | JNode::FlagChildren);
    return cell.get();
}

void JTerra::trimCellCache(std::size_t windowCells)
{
    // A window of 1000 cells keeps 4096 groups and one of 3000 keeps 6000. The least recently used
    // go first.
    const std::size_t limit = std::max<std::size_t>(4096, 2 * windowCells);
    while (cellCache.size() > limit) {
        cellIndex.erase(cellCache.back().first);
        cellCache.pop_back();
    }
}

void JTerra::clearCellCache()
{
    cellIndex.clear();
    cellCache.clear();
}

} // namespace Brak
