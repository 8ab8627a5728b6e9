// Small files whose counts and sizes claim far more than they hold, one
// or more per reader that sizes an allocation from its file: each is
// refused with an error naming the file, and (in sanitizer builds, whose
// allocator reports every allocation) allocates next to nothing first.
// Every reader's fuzz corpus holds such a file too ("huge_*", or a name
// saying what it claims), so that a fuzz run under a malloc limit finds an
// allocation out of proportion.
#include "core/scenefile/SceneBytes.h"
#include "engine/core/collision/CollisionObject.h"
#include "engine/core/files/Package.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/model/ModelBlock.h"
#include "engine/render/model/SkinBlock.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/PSDLayerImage.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/world/terra/Roads.h"
#include "engine/world/terra/Terra.h"
#include "support/HeapUse.h"
#include "support/TempDir.h"
#include "tests/core/scenefile/ModelBlockBytes.h"
#include "tools/psdgen/ByteBlock.h"
#include "tools/psdgen/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using scenebytes::CSceneBytes;

// Far more than any of these files needs, far less than any claim.
constexpr std::uint64_t kAllocationBound = std::uint64_t(4) << 20;

// Writes each word with its low byte first, whatever the byte order of the machine: 12 becomes 0C
// 00 00 00.
std::string asString(const std::vector<std::uint32_t>& words)
{
    std::string out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(char((w >> (8 * i)) & 0xFF));
    return out;
}

// The pointer is into the string itself, so the callers below keep their block in a local variable
// until the reader has returned.
const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The readers work on state of the whole process: mounted folders, resource caches, scene types,
// the handler for fatal UI errors and the terrain workspace. SetUp and TearDown bracket each test
// so that none of it reaches the next.
class ClaimedSizes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test in the same process may have left a mounted folder or cached resources.
        reset();
        Brak::registerRenderSceneTypes();
        dir.write("Shaders/default.fx", "technique t {}");
        dir.write("Shaders/ui.fx", "technique t {}");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        // Setting a handler returns the one it replaces, which TearDown puts back.
        previous = Brak::UI::setFatalFileErrorHandler(&throwFatal);
    }
    void TearDown() override
    {
        Brak::UI::setFatalFileErrorHandler(previous);
        reset();
        Brak::setSceneFileTypes(nullptr);
        Brak::JTerra::resetWorkspace();
    }
    // Also drops the mounted folder, so whoever needs files afterwards has to mount it again, as
    // the loop over the claims does.
    static void reset()
    {
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    // Turns a fatal UI error into an exception, so that a refusal can be caught and its text
    // compared like that of the other readers.
    static void throwFatal(const std::string& text) { throw std::runtime_error(text); }

    void loadScene(const std::string& name, const CSceneBytes& b)
    {
        dir.write(name, b.file());
        Brak::loadScene(name, nullptr);
    }
    // Reads from memory, so the name given to the block is the only file name an error can show.
    // After the load it calls checkData on each layer picture among the named nodes, and a claim
    // refused in either step throws out of here.
    static void readLayeredImage(const psdgen::Bytes& bytes, const std::string& name)
    {
        Brak::CRefPtr<Brak::JScene> scene;
        Brak::loadLayeredImage(scene, Brak::CRefPtr<JMappedMemory>(new psdgen::JByteBlock(bytes, name)));
        // What the device does before it makes a texture of a layer.
        for (const auto& [key, node] : scene->namedNodes)
            if (auto* sheet = dynamic_cast<Brak::JPictureSheet*>(node.get()))
                if (auto* image = dynamic_cast<Brak::JPSDLayerImage*>(sheet->getImage().get()))
                    image->checkData();
    }

    testsupport::TempDir dir;
    Brak::UI::FatalFileErrorHandler previous = nullptr;
};

// A model group merging records that all name one block of 8192 faces
// over three lit vertices: 129 records, 2^20 + 8192 faces in 90 KB.
CSceneBytes mergedFaces()
{
    // The block is sound in itself; only the number of records naming it makes the merged mesh too
    // large.
    modelbytes::CBlock block;
    block.version = 11;
    block.parts.resize(1);
    modelbytes::CGeometry& part = block.parts[0];
    part.fvf = modelbytes::kFvfLit;
    part.floatsPerVertex = 9;
    // Three vertices of nine floats each.
    part.vertices.assign(27, 0.0f);
    // All the faces are the same triangle, so indices and attributes stay in range however many
    // there are.
    for (int f = 0; f < 8192; ++f) {
        part.indices.insert(part.indices.end(), {0, 1, 2});
        part.attributes.push_back(0);
    }
    block.subsets.resize(1);
    const std::string bytes = modelbytes::buildBlock(block);
    CSceneBytes b;
    // The last number is the count of records, at the place where the "2^32 - 1 meshes" claim
    // below puts its huge value. 128 records would give exactly 2^20 faces; the 129th goes past
    // that.
    b.begin(15).i32(1).i32(1).name("m").tag("MGRO").i32(2).i32(-1).u32(129);
    // Only the first record carries the block's size and bytes. The later ones repeat its number,
    // 3, and add just a matrix and their own words, which keeps the file small.
    b.i32(3).u32(std::uint32_t(bytes.size())).raw(bytes).pad().identity().u32(1).u32(0);
    // Starts at 1 because the first record is already written.
    for (int r = 1; r < 129; ++r)
        b.i32(3).identity().u32(1).u32(0);
    b.i32(-1).i32(0).i32(0).tail().end();
    return b;
}

// The first two fields only label a failure. A reader passes when read throws an error whose text
// contains the file's name.
struct CClaim {
    const char* reader;
    const char* claim;
    // The file's name, which the error must give.
    std::string file;
    std::function<void()> read;
};

TEST_F(ClaimedSizes, EveryReaderRefusesAClaimBeyondItsFileBeforeAllocating)
{
    constexpr std::uint32_t huge = 0xFFFFFFFFu;
    // The entries with an empty capture can still use huge because it is a compile-time constant.
    const std::vector<CClaim> claims = {
        {"scene file", "a key path of 2^32 - 1 keys", "keys.scn",
         [&] {
             // The file ends right after the count, so not even one key follows it.
             loadScene("keys.scn", CSceneBytes().i32(15).i32(1).tag("PRST").i32(2).tag("PATH").i32(-1).i32(3).u32(huge));
         }},
        {"scene file", "a group of 2^31 - 1 children", "children.scn",
         [&] { loadScene("children.scn", CSceneBytes().begin(15).i32(0x7FFFFFFF)); }},
        {"scene file", "a data block of 4 GiB", "block.scn",
         [&] {
             loadScene("block.scn",
                 CSceneBytes().begin(15).i32(1).i32(1).name("m").tag("MGRO").i32(2).i32(3).u32(0xFFFFFFF0u));
         }},
        {"scene file: model group", "2^32 - 1 meshes", "meshes.scn",
         [&] { loadScene("meshes.scn", CSceneBytes().begin(15).i32(1).i32(1).name("m").tag("MGRO").i32(2).i32(-1).u32(huge)); }},
        {"scene file: model group", "a remapping table of 2^32 - 1 words", "remap.scn",
         [&] {
             loadScene("remap.scn", CSceneBytes().begin(15).i32(1).i32(1).name("m").tag("MGRO").i32(2).i32(-1).i32(1).i32(-1)
                 .identity().u32(huge));
         }},
        {"scene file: model group", "2^32 - 1 materials", "materials.scn",
         [&] { loadScene("materials.scn", CSceneBytes().begin(15).i32(1).i32(1).name("m").tag("MGRO").i32(-1).i32(-1).u32(huge)); }},
        {"scene file: model group", "2^20 + 8192 faces merged from one block", "faces.scn",
         [&] {
             // This file holds all that it names; what is too large is the sum over its records.
             // ensureValid is called on the group so that a refusal put off until the merge is
             // caught as well.
             dir.write("faces.scn", mergedFaces().file());
             const Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene("faces.scn", nullptr);
             scene->getChild(0)->ensureValid();
         }},
        {"scene file: skinned model", "2^32 - 1 bones", "bones.scn",
         [&] { loadScene("bones.scn", CSceneBytes().begin(15).i32(1).i32(1).name("s").tag("SKIN").i32(0).u32(huge)); }},
        {"model group block", "a lightmap of 2^31 x 2^31 texels (x 4 bytes wraps to 0)", "models/hut.scn",
         [] {
             // 2^31 x 2^31 x 4 is 2^64, which is 0 in 64 bits. A check of that product against the
             // bytes left would let it pass, so the sides have to be checked before they are
             // multiplied.
             const std::string block = asString({12, 0, 0, 2, 0, 0, 0, 1, 0x80000000u, 0x80000000u});
             Brak::readModelBlock(bytesOf(block), block.size(), "models/hut.scn");
         }},
        {"model group block", "2^32 - 1 subsets", "models/hut.scn",
         [] {
             const std::string block = asString({12, 0, 0, 2, 0, 0, huge});
             Brak::readModelBlock(bytesOf(block), block.size(), "models/hut.scn");
         }},
        {"model group block", "2^32 - 1 parts", "models/hut.scn",
         [] {
             // The count of parts is the second word. The two blocks above have 0 there, which
             // lets the reader go on to their later claims.
             const std::string block = asString({12, huge});
             Brak::readModelBlock(bytesOf(block), block.size(), "models/hut.scn");
         }},
        {"skin block", "2^32 - 1 bones", "units/pilot.scn",
         [] {
             // The third word is the count of faces, as the next entry shows. It is 0 here so that
             // the reader gets as far as the bones.
             const std::string block = asString({2, 0, 0, huge});
             Brak::readSkinBlock(bytesOf(block), block.size(), "units/pilot.scn");
         }},
        {"skin block", "2^32 - 1 faces", "units/pilot.scn",
         [] {
             const std::string block = asString({2, 0, huge});
             Brak::readSkinBlock(bytesOf(block), block.size(), "units/pilot.scn");
         }},
        {"collision data", "2^32 - 1 pieces", "models/wall.scn",
         [] {
             const std::string bytes = asString({1, huge});
             // The data object takes raw bytes, and ensureValid is what has them read. The name
             // for the error comes from the byte block.
             Brak::CRefPtr<Brak::JCollisionObject::JData> data(new Brak::JCollisionObject::JData(
                 new psdgen::JByteBlock(psdgen::Bytes(bytes.begin(), bytes.end()), "models/wall.scn")));
             data->ensureValid();
         }},
        {"collision data", "2^32 - 1 leaves", "models/wall.scn",
         [] {
             // No pieces, so that the count of leaves is the next thing read.
             const std::string bytes = asString({1, 0, huge});
             Brak::CRefPtr<Brak::JCollisionObject::JData> data(new Brak::JCollisionObject::JData(
                 new psdgen::JByteBlock(psdgen::Bytes(bytes.begin(), bytes.end()), "models/wall.scn")));
             data->ensureValid();
         }},
        {"package", "a directory of 2^31 - 1 records", (dir.path() / "data0000.bpk").string(),
         [&] {
             // The whole file is 32 bytes: two words and 24 characters of text, with no directory
             // record at all.
             const std::string path = dir.write("data0000.bpk", asString({0x7FFFFFFF, 32}) + "Brakmoral 2.1 Package   ");
             Brak::loadPackage(path.c_str());
         }},
        {"layered image", "32768 layer records", "ui/huge.psd",
         [] {
             psdgen::Document d = psdgen::smallDocument();
             // A PSD stores this count as a signed 16-bit number, and a negative one stands for
             // its absolute value. -32768 is the one value whose absolute value does not fit in 16
             // bits.
             d.layerCount = -32768;
             readLayeredImage(psdgen::write(d), "ui/huge.psd");
         }},
        {"layered image", "a 10000 x 10000 layer over two bytes", "ui/huge.psd",
         [] {
             psdgen::Document d = psdgen::smallDocument();
             // Both far edges are set from the near ones, so the layer is 10000 x 10000 wherever
             // the small document has placed it.
             d.layers[0].right = d.layers[0].left + 10000;
             d.layers[0].bottom = d.layers[0].top + 10000;
             for (psdgen::Channel& c : d.layers[0].channels)
                 c.data = psdgen::Bytes{0, 1};
             readLayeredImage(psdgen::write(d), "ui/huge.psd");
         }},
        {"terrain maps", "bounds of 16384 x 16384 samples over maps of a few bytes", "Terra/ecomap/e_m.raw",
         [&] {
             // 32 and 16 bytes stand against 16384 x 16384, or 268435456, samples. Both maps are
             // too short, but the error has to name the eco map.
             dir.write("Terra/elevmap/m.raw", std::string(32, '\0'));
             dir.write("Terra/ecomap/e_m.raw", std::string(16, '\0'));
             Brak::CRefPtr<Brak::JTerra> terrain(new Brak::JTerra());
             terrain->setBounds(0, 0, 16384, 16384);
             terrain->setElevationMapFile("Terra/elevmap/m.raw");
             terrain->setEcoMapFile("Terra/ecomap/e_m.raw");
             terrain->makeCurrent();
         }},
        {"ground plate", "2^32 - 1 vertices and triangles", "bases/depot.scn",
         [] {
             const std::string block = asString({12, 1, huge, 0x152, huge});
             Brak::JTerra::CRoadBase base;
             Brak::readPlateOutline(bytesOf(block), block.size(), Brak::CMatrix::identity(), "plate", "bases/depot.scn",
                 base);
         }},
        {"water frames", "2^31 frames of one file", "terra/water.txt",
         [] {
             // Both ends count, so 0 to 2147483647 is 2^31 frames, one more than a signed 32-bit
             // integer holds.
             const std::string text = "firstFrame 0 lastFrame 2147483647 FPS 8 fileName \"water.tga\"";
             CStructuredDataText reader;
             // The reader gets only text and a length, so the file name expected in the error has
             // to come from readWaterFrames itself.
             reader.init(text.data(), text.size());
             Brak::JTerra::readWaterFrames(reader);
         }},
        {"water frames", "2^31 frames of 256 files", "terra/water.txt",
         [] {
             const std::string text = "firstFrame 0 lastFrame 2147483647 FPS 8 fileName \"w%c.tga\"";
             CStructuredDataText reader;
             reader.init(text.data(), text.size());
             Brak::JTerra::readWaterFrames(reader);
         }},
    };
    // A picture's text is laid out as it is read: the fonts' first use (the
    // configuration, the faces) is the process's, not a claim's.
    readLayeredImage(psdgen::write(psdgen::smallDocument()), "ui/small.psd");
    for (const CClaim& c : claims) {
        SCOPED_TRACE(std::string(c.reader) + ", " + c.claim);
        std::string error;
        // The heap use covers the whole lambda, including the building of the test file, so the
        // bound has to leave room for that too.
        const testsupport::CHeapUse heap = testsupport::heapUse([&] {
            try {
                c.read();
            } catch (const std::exception& e) {
                // A failed allocation is an std::exception as well and ends up here, but its text
                // names no file, so the check below still fails.
                error = e.what();
            }
        });
        // An empty error means that the reader accepted the claim; the name is not found in it,
        // and the message says so.
        EXPECT_NE(error.find(c.file), std::string::npos) << (error.empty() ? "read without error" : error);
        // The bound is 4194304 bytes. Room for 2^32 - 1 items of even one byte would be about 1024
        // times as much.
        EXPECT_LE(heap.allocated, std::int64_t(kAllocationBound));
        // Several claims share a file name, such as models/hut.scn, so nothing cached for one may
        // serve the next. The reset also drops the folder, hence the new mount.
        reset();
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
}

// The fuzz targets are one per file reader: each one's corpus holds a file
// claiming a huge size, for its runs under a malloc limit.
TEST(ClaimedSizeSeeds, EveryFuzzTargetsCorpusHoldsAHugeClaim)
{
    const std::filesystem::path fuzz = std::filesystem::path(BRAK_FUZZ_DIR);
    int targets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz)) {
        // Only sources directly in the folder count as targets, since the iterator does not
        // descend into the corpus. The file name without its extension is the name of the target's
        // corpus folder.
        if (entry.path().extension() != ".cpp")
            continue;
        const std::string target = entry.path().stem().string();
        ++targets;
        bool found = false;
        const std::filesystem::path corpus = fuzz / "corpus" / target;
        // Iterating over a folder that does not exist would throw and end the test. This way the
        // target is reported by name and the others are still checked.
        if (std::filesystem::is_directory(corpus))
            for (const auto& seed : std::filesystem::directory_iterator(corpus)) {
                const std::string name = seed.path().filename().string();
                // rfind with position 0 matches only at the start of the name, while "claims" may
                // stand anywhere in it.
                found = found || name.rfind("huge_", 0) == 0 || name.find("claims") != std::string::npos;
            }
        EXPECT_TRUE(found) << "no huge_* or *claims* seed in fuzz/corpus/" << target;
    }
    // With a wrong or empty folder the loop would check nothing and pass; the count rules that
    // out.
    EXPECT_GT(targets, 40);
}

} // namespace
