/*
 * Runs the scn command line tool inside the test process and checks its exit code and what it
 * writes to its two output streams. The tests put small scene files, built value by value, into a
 * temporary game folder and compare the dump or the error text with strings written out here. The
 * exit codes expected are 0 for a finished dump or the help, 1 for a scene that can't be read, and
 * 2 for wrong arguments or a game folder that isn't there. Because the tool shares the process, it
 * sees the environment that the storage folder test changes and puts back.
 */
#include "core/scenefile/SceneBytes.h"
#include "support/TempDir.h"
#include "tools/scn/ScnDump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

struct CResult {
    int code;
    std::string out;
    std::string err;
};

CResult runScn(std::initializer_list<std::string> args)
{
    std::vector<std::string> words{"scn"};
    words.insert(words.end(), args);
    std::vector<const char*> argv;
    // The pointers are taken only after words has its final size: growing the vector would move
    // the strings and leave the entries of argv dangling.
    for (const auto& w : words)
        argv.push_back(w.c_str());
    std::ostringstream out, err;
    const int code = scn::run(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

} // namespace

TEST(ScnDump, PrintsTheTreeWithValuesAndNames)
{
    testsupport::TempDir game;
    scenebytes::CSceneBytes b;
    // The root gets two children, the camera and the group. Each object starts with its number in
    // the file (cam is 1, g is 2, leaf is 3). An optional value is written as -2 followed by the
    // value, or as -1 alone when it is left out, which the dump prints as "none".
    b.begin(15).i32(2);
    b.i32(1).name("cam").tag("CAME").i32(-2).f32(0.5f).u32(1).i32(-2).f32(2).i32(-2).f32(900);
    // The part common to the nodes, here with values: the transform, the first of four flags as 7
    // with the other three left out, and visibility as byte 0. It comes out as the moved matrix,
    // "0x00000007 none none none" and "visible: false".
    b.i32(-2).translation(1, 2, 3).i32(-2).u32(7).i32(-1).i32(-1).i32(-1).i32(-2).byte(0);
    b.i32(2).name("g").tag("GROU").i32(1).i32(3).name("leaf").tag("NODE").tail();
    // The group's transform is an object of its own, number 4, and follows the list of children.
    // Only its translation (0, 0, 5) is given; the three parts left out leave the rest of the
    // printed matrix at identity.
    b.i32(4).tag("PRST").i32(-2).floats({0, 0, 5}).i32(-1).i32(-1).i32(-1);
    b.i32(-1).i32(-1).i32(-1).i32(-1).i32(-1);
    // The table of named nodes has one entry, "Leaf", which points at object 3. The dump therefore
    // ends with a "named" line for the node printed above as "leaf".
    b.i32(1).name("Leaf").i32(3).i32(0).i32(-1).i32(0).i32(0);
    game.write("Media/Models/thing.scn", b.file());

    // The name differs from the stored Media/Models/thing.scn in case and in its slash, so the
    // dump also depends on the lookup accepting both.
    const CResult r = runScn({"dump", game.path().string(), "models\\THING.scn"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Brak::JScene \"\"\n"
              "  transform: none\n"
              "  flags: none none none none\n"
              "  visible: true\n"
              "  Brak::JCamera \"cam\"\n"
              "    transform: [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]\n"
              "    flags: 0x00000007 none none none\n"
              "    visible: false\n"
              "    fov: 0.5, mode 1\n"
              "    near: 2, far: 900\n"
              "  Brak::JGroup \"g\"\n"
              "    transform: Brak::JPRSTransform = [1 0 0 0 0 1 0 0 0 0 1 0 0 0 5 1]\n"
              "    flags: none none none none\n"
              "    visible: none\n"
              "    Brak::JNode \"leaf\"\n"
              "      transform: none\n"
              "      flags: none none none none\n"
              "      visible: none\n"
              "named \"Leaf\": Brak::JNode \"leaf\"\n");
}

TEST(ScnDump, BadFilesAndArgumentsExitNonZero)
{
    testsupport::TempDir game;
    // The first four bytes give the offset of the body, 4, and the body starts with the version,
    // 9. The length 8 has to be passed, as the string would otherwise end at the first zero byte.
    game.write("Storage/bad.scn", std::string("\x04\0\0\0\x09\0\0\0", 8));
    const CResult bad = runScn({"dump", game.path().string(), "bad.scn"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "scn: bad.scn: Invalid scene file version 9 (must be greater 10 and less or equal 15)\n");
    // A scene that is missing from a good game folder counts as a failed read, 1; a missing game
    // folder counts as a wrong call, 2.
    EXPECT_EQ(runScn({"dump", game.path().string(), "missing.scn"}).code, 1);
    EXPECT_EQ(runScn({"dump", (game.path() / "nothing").string(), "x.scn"}).code, 2);
    const CResult wrong = runScn({"list"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err.rfind("usage: scn dump <game folder> <scene name>\n", 0), 0u) << wrong.err;
}

// The game folder is mounted with the storage folder the game would use:
// the data home's only when the game folder moved there before (its
// record names it), else the game folder's own, whatever the data home
// holds (here each holds a scene of another version; the folder not to be
// used holds the newer files).
TEST(ScnDump, MountsTheStorageFolderTheGameUses)
{
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied at once, since the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string saved = previous ? previous : "";
    for (const bool moved : {false, true}) {
        testsupport::TempDir game;
        testsupport::TempDir data;
        game.write("Storage/pilots.txt", "0\r\n");
        // Both scenes are refused, so the dump exits with 1 either way. The version in the error,
        // 9 from the game folder and 8 from the data home, tells which file was read.
        game.write("Storage/bad.scn", std::string("\x04\0\0\0\x09\0\0\0", 8));
        data.write("quovan2/Storage/pilots.txt", "0\r\n");
        data.write("quovan2/Storage/bad.scn", std::string("\x04\0\0\0\x08\0\0\0", 8));
        if (moved)
            data.write("quovan2/Storage/gamefolders.txt", std::filesystem::canonical(game.path()).string() + "\n");
        // The pilots file of the folder that should be used is set back an hour. A choice by file
        // time would pick the other folder and report the wrong version.
        const std::filesystem::path older =
            moved ? data.path() / "quovan2/Storage/pilots.txt" : game.path() / "Storage/pilots.txt";
        std::filesystem::last_write_time(older, std::filesystem::last_write_time(older) - std::chrono::hours(1));
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        const CResult r = runScn({"dump", game.path().string(), "bad.scn"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(moved ? "version 8" : "version 9"), std::string::npos) << r.err;
    }
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(ScnDump, HelpListsEveryCommandOnStandardOutput)
{
    for (const char* flag : {"--help", "-h"}) {
        const CResult help = runScn({flag});
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.err, "");
        // rfind with position 0 matches only at the start, so the usage has to come first while
        // more text may follow it.
        EXPECT_EQ(help.out.rfind("usage: scn dump <game folder> <scene name>\n"
                                 "       scn view <game folder> <scene name> [--size WxH] [--frames N]\n"
                                 "       scn shot <game folder> <scene name> --out <file.png> [--size WxH] [--time T]\n"
                                 "                [--step MS] [--frames N] [--camera NAME]\n"
                                 "       scn roundtrip <in.scn> <out.scn>\n", 0), 0u) << help.out;
        for (const char* part : {"resource name", "Scenes/demo.scn", "examples:", "scn dump build/game Scenes/demo.scn",
                 "scn view build/game Scenes/demo.scn", "scn shot build/game Scenes/demo.scn --size 320x240 --time 1.5"})
            EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
}

TEST(ScnDump, ANodeMetAgainIsPrintedAsAReference)
{
    // Group "g" holds "leaf" twice and sits twice in the root.
    testsupport::TempDir game;
    // Only the first appearance of an object carries its content. The second leaf is the bare
    // number 2 within the group, and the second group is the bare number 1 in the root.
    scenebytes::CSceneBytes b;
    b.begin(15).i32(2).i32(1).name("g").tag("GROU").i32(2).i32(2).name("leaf").tag("NODE").tail().i32(2).tail();
    b.i32(1).end();
    game.write("Media/shared.scn", b.file());
    const CResult r = runScn({"dump", game.path().string(), "shared.scn"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Brak::JScene \"\"\n"
              "  transform: none\n"
              "  flags: none none none none\n"
              "  visible: true\n"
              "  Brak::JGroup \"g\"\n"
              "    transform: none\n"
              "    flags: none none none none\n"
              "    visible: none\n"
              "    Brak::JNode \"leaf\"\n"
              "      transform: none\n"
              "      flags: none none none none\n"
              "      visible: none\n"
              "    Brak::JNode \"leaf\": the node of line 9\n"
              "  Brak::JGroup \"g\": the node of line 5\n");
}
