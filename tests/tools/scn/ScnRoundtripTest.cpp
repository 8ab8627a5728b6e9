/*
 * Reads scene files through the roundtrip command, writes them out again and checks the result.
 * The main property is stability: output fed back in must come out byte for byte the same, which
 * is checked on a built version 13 file and on the scenes of the demo game folder. The first test
 * also loads the output through the resource system, to show that copied scenes, named nodes and
 * sounds survive. Refused input must give a non-zero exit code.
 */
#include "core/scenefile/SceneBytes.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/sound/Sound3D.h"
#include "support/TempDir.h"
#include "tools/scn/ScnRoundtrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

struct CResult {
    int code;
    std::string out;
    std::string err;
};

CResult runRoundtrip(std::initializer_list<std::string> args)
{
    // roundtrip is called directly with the whole command line, so the command word has to be in
    // argv after the program name.
    std::vector<std::string> words{"scn", "roundtrip"};
    words.insert(words.end(), args);
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    std::ostringstream out, err;
    const int code = scn::roundtrip(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// Binary mode keeps the bytes as they are for the comparisons. A file that can't be opened gives
// an empty string, so the callers check the exit code first.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(ScnRoundtrip, OldFileWithCopiesAndSoundsComesOutAsVersion15AndStable)
{
    testsupport::TempDir game;
    const auto media = game.path() / "Media";
    game.write("Media/Sounds/engine.wav", "RIFF");
    {
        // The copied file: one node, registered by name.
        Brak::CRefPtr<Brak::JScene> part(new Brak::JScene());
        Brak::CRefPtr<Brak::JNode> tip(new Brak::JNode());
        tip->setName("tip");
        part->addChild(tip.get());
        part->namedNodes["Tip"] = tip;
        std::ostringstream bytes(std::ios::binary);
        Brak::saveSceneFile(*part, bytes, {}, "part.scn");
        game.write("Media/Models/part.scn", bytes.str());
    }
    scenebytes::CSceneBytes b;
    // The string table is filled first, because the records below refer to the two resource names
    // by the numbers returned here.
    const std::int32_t partName = b.addString("Models/part.scn");
    const std::int32_t wave = b.addString("Sounds/engine.wav");
    // Version 13 is older than the 15 expected in the output, so the command has to convert the
    // file and not just copy it.
    b.begin(13).i32(2);
    b.i32(1).name("part").tag("XREF").i32(partName).tail();
    b.i32(2).name("snd").tag("SND3").i32(3).i32(wave).byte(1).i32(-2).f32(0.5f).i32(-2).f32(2);
    b.i32(-1).i32(-2).f32(1).i32(-2).f32(2).i32(-2).f32(0.5f).tail();
    b.end();
    game.write("Media/Models/main.scn", b.file());

    const auto out1 = media / "Models" / "out1.scn";
    CResult r = runRoundtrip({(media / "Models" / "main.scn").string(), out1.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string first = readAll(out1);
    // As in the input files, the first four bytes hold the offset of the body, whose first byte is
    // the low byte of the version. The size is checked before that byte is read.
    std::uint32_t bodyOffset = 0;
    std::memcpy(&bodyOffset, first.data(), 4);
    ASSERT_LT(bodyOffset + 4, first.size());
    EXPECT_EQ(first[bodyOffset], 15);
    EXPECT_NE(first.find("Sounds/engine.wav"), std::string::npos);

    // Written again from its own output: the same bytes.
    const auto out2 = media / "Models" / "out2.scn";
    r = runRoundtrip({out1.string(), out2.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readAll(out2), first);

    // The output loads as a game scene: the copy with its named node, the sound.
    ASSERT_TRUE(Brak::mountResourceComponent(media.string().c_str()));
    // The scene types are registered before loading so that the sound record can become a
    // JSound3D.
    Brak::registerRenderSceneTypes();
    {
        // The inner block releases the scene before the caches are cleared and the resource system
        // is shut down. Those calls come last because both are state of the whole process, shared
        // with the tests that run later.
        Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene("Models/out1.scn", nullptr);
        ASSERT_EQ(scene->getChildCount(), 2u);
        auto* copy = dynamic_cast<Brak::JScene*>(scene->getChild(0));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getName(), "part");
        // The node was registered as "Tip" inside part.scn, yet the outer scene finds it under
        // "tip": the names of a copied scene are reachable from the scene that holds the copy, and
        // the entry is the copy's own child, not a second node.
        EXPECT_EQ(scene->namedNodes.at("tip").get(), copy->getChild(0));
        auto* sound = dynamic_cast<Brak::JSound3D*>(scene->getChild(1));
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->isLooping());
        EXPECT_NE(sound->getSoundDataSlot().get(), nullptr);
    }
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
    Brak::setSceneFileTypes(nullptr);
}

TEST(ScnRoundtrip, BadInputAndArguments)
{
    testsupport::TempDir dir;
    // The body at offset 4 starts with version 16 (0x10), one above the highest accepted version.
    // The refusal must also leave no output file behind.
    dir.write("bad.scn", std::string("\x04\0\0\0\x10\0\0\0", 8));
    const CResult bad = runRoundtrip({(dir.path() / "bad.scn").string(), (dir.path() / "o.scn").string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("Invalid scene file version 16"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "o.scn"));

    EXPECT_EQ(runRoundtrip({"only-one"}).code, 2);
    // A missing input file gives 2 here, like a wrong call, whereas input that is there but can't
    // be read gives 1.
    EXPECT_EQ(runRoundtrip({(dir.path() / "missing.scn").string(), "o.scn"}).code, 2);
}

// Every scene of the demo game folder, then its output again from a scratch
// folder where none of the files it names exist: the second pass gives the
// same bytes.
TEST(ScnRoundtrip, EveryDemoSceneTwiceTheSecondTimeOutsideTheGameFolder)
{
    const std::filesystem::path media = std::filesystem::path(BRAK_GAME_DIR) / "Media";
    std::vector<std::filesystem::path> scenes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(media))
        if (entry.is_regular_file() && entry.path().extension() == ".scn")
            scenes.push_back(entry.path());
    // Directory iteration has no fixed order; sorting keeps the numbers in the output names tied
    // to the same scenes from run to run.
    std::sort(scenes.begin(), scenes.end());
    // Without this minimum an empty folder would pass, as the loop would have nothing to check.
    ASSERT_GE(scenes.size(), 10u) << "build the demo_scenes target";

    testsupport::TempDir scratch;
    int nesting = 0;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(scenes[i].string());
        // The outputs are numbered because scenes in different folders may share a file name.
        const auto first = scratch.path() / ("first" + std::to_string(i) + ".scn");
        const auto second = scratch.path() / ("second" + std::to_string(i) + ".scn");
        CResult r = runRoundtrip({scenes[i].string(), first.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        // The input now lies in the scratch folder, away from the Media folder, so the command
        // can't rely on finding the files that the scene names.
        r = runRoundtrip({first.string(), second.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string bytes = readAll(first);
        EXPECT_EQ(readAll(second), bytes);
        // The tag XREF marks a copied scene file. Counting the outputs that contain it ensures
        // that the comparison covered at least one such scene.
        if (bytes.find("XREF") != std::string::npos)
            ++nesting;
    }
    // Scenes that copy other scene files are among them.
    EXPECT_GT(nesting, 0);
}
