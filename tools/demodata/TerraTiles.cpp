#include "tools/demodata/TerraTiles.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <cmath>
#include <string>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

// A block written into memory.
CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    block->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return CRefPtr<JMappedMemory>(block.get());
}

// Lit vertices (position, normal, white, uv) and the faces between them.
struct CMeshBuilder {
    modelbytes::CGeometry g;
    CMeshBuilder()
    {
        g.fvf = modelbytes::kFvfLit;
        g.floatsPerVertex = 9;
    }
    void triangle(const V3& a, const V3& b, const V3& c, float u0, float u1)
    {
        const V3 e1(b.x - a.x, b.y - a.y, b.z - a.z);
        const V3 e2(c.x - a.x, c.y - a.y, c.z - a.z);
        V3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0)
            n = V3(n.x / length, n.y / length, n.z / length);
        const auto base = static_cast<std::uint16_t>(g.vertices.size() / 9);
        const V3* corners[3] = {&a, &b, &c};
        const float uv[3][2] = {{u0, 1}, {u1, 1}, {0.5f * (u0 + u1), 0}};
        for (int i = 0; i < 3; ++i)
            g.vertices.insert(g.vertices.end(), {corners[i]->x, corners[i]->y, corners[i]->z, n.x, n.y, n.z,
                                                 modelbytes::colour(0xFFFFFFFFu), uv[i][0], uv[i][1]});
        for (std::uint16_t i = 0; i < 3; ++i)
            g.indices.push_back(static_cast<std::uint16_t>(base + i));
        g.attributes.push_back(0);
    }
    // A square of side 2 x half at height y0..y1, its four walls.
    void walls(float half, float y0, float y1, float u0, float u1)
    {
        const V3 c[4] = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
        for (int i = 0; i < 4; ++i) {
            const V3& a = c[i];
            const V3& b = c[(i + 1) % 4];
            triangle(V3(a.x, y0, a.z), V3(a.x, y1, a.z), V3(b.x, y1, b.z), u0, u1);
            triangle(V3(a.x, y0, a.z), V3(b.x, y1, b.z), V3(b.x, y0, b.z), u0, u1);
        }
    }
    // A pyramid over the square of side 2 x half at height y0, apex at y1.
    void pyramid(float half, float y0, float y1, float u0, float u1)
    {
        const V3 c[4] = {{-half, y0, -half}, {half, y0, -half}, {half, y0, half}, {-half, y0, half}};
        for (int i = 0; i < 4; ++i)
            triangle(c[i], V3(0, y1, 0), c[(i + 1) % 4], u0, u1);
    }
    CRefPtr<JMappedMemory> block() const
    {
        modelbytes::CBlock b;
        b.version = 12;
        b.parts = {g};
        b.subsets.resize(1);
        return memoryBlock(modelbytes::buildBlock(b));
    }
};

class CTilesBuilder {
public:
    explicit CTilesBuilder(std::vector<CSceneExternal>& externals) : externals(externals)
    {
        effect = new JMappedShader(memoryBlock("technique t {}").get(), std::string());
        externals.push_back({effect.get(), "default.fx"});
    }

    // A material on "default.fx" whose "mainMap" shows the texture file.
    CRefPtr<JMaterial2> material(const std::string& texture)
    {
        CRefPtr<JMappedImage> image(new JMappedImage(memoryBlock("").get()));
        externals.push_back({image.get(), texture});
        CRefPtr<JMaterial2> m(new JMaterial2(effect.get()));
        m->connectParameter("mainMap", CRefPtr<JModelTextureMap>(new JModelTextureMap(image.get())).get());
        return m;
    }

    CRefPtr<JModelGroup> model(const CMeshBuilder& mesh, JMaterial2* m, const CMatrix& place)
    {
        CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(mesh.block().get())));
        group->setTransform(place);
        group->changeMaterials() = {m};
        return group;
    }

    std::vector<CSceneExternal>& externals;
    CRefPtr<JMappedShader> effect;
};

void add(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

CMatrix placeAt(float x, float z, float turn, float scale)
{
    CMatrix rotation = CMatrix::createRotationY(turn);
    CMatrix size = CMatrix::createScaling(V3(scale, scale, scale));
    CMatrix move = CMatrix::createTranslation(V3(x, 0, z));
    return size * rotation * move;
}

} // namespace

CRefPtr<JScene> buildTerraTiles(std::vector<CSceneExternal>& externals)
{
    CTilesBuilder builder(externals);
    CRefPtr<JScene> scene(new JScene());

    // A tree: a trunk of eight triangles and a crown of twelve.
    CMeshBuilder tree;
    tree.walls(0.6f, 0, 4, 0, 0.25f);
    tree.pyramid(4, 3, 9, 0.25f, 1);
    tree.pyramid(3, 6, 13, 0.25f, 1);
    tree.pyramid(2, 9, 16, 0.25f, 1);
    CRefPtr<JMaterial2> treeMaterial = builder.material("textures/terra/tree.tga");

    // A house with a roof and a chimney on the roof.
    CMeshBuilder house;
    house.walls(8, 0, 6, 0, 1);
    CMeshBuilder roof;
    roof.pyramid(9, 6, 11, 0, 1);
    CRefPtr<JMaterial2> houseMaterial = builder.material("textures/terra/house.tga");

    // Forest: n = 4, p = 1, so 24 children, each a group around one tree.
    CRefPtr<JGroup> forest(new JGroup(CMatrix::identity()));
    forest->setName("4");
    for (int i = 0; i < 24; ++i) {
        CRefPtr<JGroup> slot(new JGroup(CMatrix::identity()));
        const float angle = 0.7f * static_cast<float>(i);
        add(*slot, builder.model(tree, treeMaterial.get(),
                                 placeAt(20 * std::cos(angle), 20 * std::sin(angle), angle,
                                         0.8f + 0.05f * static_cast<float>(i % 8)))
                       .get());
        add(*forest, slot.get());
    }

    // Village: n = 2, p = 1, so 12 children, each a house.
    CRefPtr<JGroup> village(new JGroup(CMatrix::identity()));
    village->setName("2");
    for (int i = 0; i < 12; ++i) {
        const float angle = 1.3f * static_cast<float>(i);
        CRefPtr<JModelGroup> houseModel =
            builder.model(house, houseMaterial.get(), placeAt(30 * std::cos(angle), 30 * std::sin(angle), angle, 1));
        add(*houseModel, builder.model(roof, houseMaterial.get(), CMatrix::identity()).get());
        CRefPtr<JNode> chimney(new JNode(CMatrix::createTranslation(V3(4, 10, 2))));
        chimney->setName("chimney");
        add(*houseModel, chimney.get());
        add(*village, houseModel.get());
    }

    add(*scene, forest.get());
    add(*scene, village.get());
    scene->namedNodes["4"] = forest;
    scene->namedNodes["2"] = village;

    // The forest floor under the trees.
    CRefPtr<JMappedImage> floor(new JMappedImage(memoryBlock("").get()));
    externals.push_back({floor.get(), "textures/terra/forest_floor.tga"});
    scene->namedTextureMaps["4"] = new JModelTextureMap(floor.get());
    return scene;
}

} // namespace demodata
