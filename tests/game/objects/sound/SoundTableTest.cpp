// The sound table: the file's grammar, base entries, tuning values, the
// reader's errors, a missing table and the factory of named sounds and
// file variants.
#include "game/objects/sound/GameSound3D.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/sound/SoundFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Feeds table texts to the sound table's reader and checks the sounds, names, ids and errors that
// come out. load() writes the text, empties the table and reads it again; the tests then look
// sounds up by id or ask the factory for them by name and file. An id or name that is not found
// gives the table's default sound instead of null. The table and the tuning values are global, so
// what one step creates is still there for the next until the table is emptied.
const std::string kHeader = "{ defaultDir \"snd\" }\n";

using SoundTableTest = SoundTableFixture;

// Each case loads its own table and compares one sound's parameters. Frequency and volume are
// percentages in the text, so 200 becomes 2.0 and 50 becomes 0.5, while min is taken as it is.
// Left out, they are 1.0, 1.0 and 30.
TEST_F(SoundTableTest, EntriesBasesNamesAndTuningValues)
{
    writeWave("snd/a.wav");
    writeWave("snd/b.wav");
    struct Case {
        const char* what;
        std::string body;
        int id;
        CSoundParams expected;
    };
    // In the first case sound 12 takes a.wav, 2.0 and 45 from sound 7 and replaces only the
    // volume: 50 / 100 = 0.5.
    const Case cases[] = {
        {"base by id copies what the entry leaves out",
         "7 seven { fname \"a.wav\" frequency 200 min 45 volume 80 }\n12 : 7 { volume 50 }", 12,
         {"a.wav", 2.0f, 45.0f, 0.5f}},
        {"base by name", "7 seven { fname \"a.wav\" min 45 }\n12 twelve : seven { frequency 150 }", 12,
         {"a.wav", 1.5f, 45.0f, 1.0f}},
        {"a missing base name is id 0", "0 { min 5 }\n12 : nosuch { }", 12, {"", 1.0f, 5.0f, 1.0f}},
        {"any value after the name is the separator", "7 seven { min 9 }\n12 twelve from seven { }", 12,
         {"", 1.0f, 9.0f, 1.0f}},
        {"keys without regard to case", "3 { FName \"b.wav\" VOLUME 25 }", 3, {"b.wav", 1.0f, 30.0f, 0.25f}},
        {"tuning values through &", "4 { & fname engine frequency 50 & min far & volume loud }", 4,
         {"b.wav", 0.5f, 120.0f, 0.8f}},
        {"a missing tuning name is 0", "4 { & volume nosuch }", 4, {"", 1.0f, 30.0f, 0.0f}},
        {"hexadecimal and octal ids", "0x10 { min 16 }\n010 { min 8 }", 16, {"", 1.0f, 16.0f, 1.0f}},
        {"a repeated id is the newer sound", "3 a { min 1 }\n3 b { min 2 }", 3, {"", 1.0f, 2.0f, 1.0f}},
    };
    // Set once before the loop: load() empties only the sound table, so the names stay known in
    // every case. Tuning values are scaled like literals, so "loud" gives 80 / 100 = 0.8 and "far"
    // stays 120.
    tuningTables().tuningStrings["engine"] = "b.wav";
    tuningTables().tuningFloats["far"] = 120;
    tuningTables().tuningFloats["loud"] = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(kHeader + c.body);
        const CSoundParams& p = getGameSoundById(c.id)->getParams();
        EXPECT_EQ(p.fname, c.expected.fname);
        EXPECT_EQ(p.frequency, c.expected.frequency);
        EXPECT_EQ(p.min, c.expected.min);
        EXPECT_EQ(p.volume, c.expected.volume);
        // An unknown id also yields a sound, the default one, so equal parameters alone would not
        // prove that the entry was read.
        EXPECT_NE(getGameSoundById(c.id), getSoundTable().defaultSound.get());
    }
    // Only what the table's users ask for is created.
    EXPECT_EQ(tuningTables().tuningFloats.count("nosuch"), 1u);
    // Reading a missing name added it with the value 0. The count had to be checked first, as this
    // subscript would create the entry itself.
    EXPECT_EQ(tuningTables().tuningFloats["nosuch"], 0.0f);
    // "far", "loud" and the added "nosuch".
    EXPECT_EQ(tuningTables().tuningFloats.size(), 3u);
}

TEST_F(SoundTableTest, NamesIdsAndTheListOfSounds)
{
    load(kHeader + "5 { min 3 }\n1 hit { }\n2 hit { }\n0x7FFFFFF0 far { }\n3 a { }\n3 b { }\n");
    const CSoundTable& table = getSoundTable();
    EXPECT_EQ(table.soundDirectory, "snd");
    EXPECT_EQ(table.soundList.size(), 6u); // a repeated id keeps both sounds listed
    // "hit", "far", "a" and "b": the repeated name counts once and the nameless entry not at all.
    EXPECT_EQ(table.soundIdByName.size(), 4u);
    EXPECT_EQ(table.soundIdByName.at("hit"), 2); // a name used twice: the later id
    EXPECT_EQ(table.soundIdByName.at("b"), 3);
    // The highest id read, not the last one in the file, which is 3.
    EXPECT_EQ(table.lastSoundId, 0x7FFFFFF0);
    // An entry without a name is reachable by its id only.
    EXPECT_EQ(getGameSoundById(5), table.soundList[0].get());
    // The list keeps file order, so index 5 is the later of the two sounds with id 3; the earlier
    // one stays at index 4.
    EXPECT_EQ(getGameSoundById(3), table.soundList[5].get());
    EXPECT_EQ(createGameSound("hit", nullptr), table.soundList[2].get());
    EXPECT_EQ(getGameSoundById(99), table.defaultSound.get());
    EXPECT_TRUE(table.soundsEnabled);
}

TEST_F(SoundTableTest, FormatErrorsNameTheFileLineAndColumn)
{
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"no header section", "defaultDir \"snd\"", "line 1, column 11 - Section is expected"},
        {"another header key", "{ dir \"snd\" }", "line 1, column 6 - Expected \"defaultDir\", got \"dir\""},
        {"more in the header", "{ defaultDir \"snd\" volume 5 }",
         "line 1, column 26 - Attempt to leave section before all data is read"},
        {"an unknown key", kHeader + "1 a { fname \"a.wav\" bogus 3 }",
         "line 2, column 26 - Attempt to leave section before all data is read"},
        {"keys out of order", kHeader + "1 a { volume 5 fname \"a.wav\" }",
         "line 2, column 21 - Attempt to leave section before all data is read"},
        {"no parameter section", kHeader + "1 a", "line 2, column 4 - Section is expected"},
        {"an unknown base id", kHeader + "1 a { }\n2 b : 9 { }", "line 3, column 8 - Unknown base sound \"9\""},
        {"an unknown base name, no sound 0", kHeader + "1 a { }\n2 b : nosuch { }",
         "line 3, column 13 - Unknown base sound \"nosuch\""},
        {"an empty base", kHeader + "1 a { }\n2 b : { }",
         "line 3, column 8 - Opening section while data is expected"},
        {"& before no key", kHeader + "1 a { & bogus x }",
         "line 2, column 14 - Expected a parameter key after \"&\", got \"bogus\""},
        {"& at the end", kHeader + "1 a { & }", "got \"}\""},
        {"an id past 32 bits", kHeader + "0x100000000 a { }", "Integer out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            load(c.text);
            // Reached only if the text loaded without an error.
            ADD_FAILURE() << "no error";
        } catch (const CStructuredDataText::exception& e) {
            const std::string what = e.what();
            // Whatever the case, the message must name the file and a line; the expected text is
            // looked for separately.
            EXPECT_NE(what.find("sounds/sounds.txt\", line"), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

TEST_F(SoundTableTest, AMissingTableLeavesOnlyTheDefaultSound)
{
    writeWave("a.wav");
    // Called directly, because load() would write a table file first.
    loadSoundTable();
    const CSoundTable& table = getSoundTable();
    JGameSound3D* fallback = table.defaultSound.get();
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(table.soundList.empty());
    EXPECT_EQ(fallback->getSoundNode(), nullptr);
    EXPECT_TRUE(fallback->getParams().fname.empty());
    EXPECT_EQ(getGameSoundById(0), fallback);
    EXPECT_EQ(getGameSoundById(1), fallback);
    EXPECT_EQ(createGameSound("airHit", nullptr), fallback);
    EXPECT_EQ(createGameSound("airHit", "missing.wav"), fallback);

    // Releasing the sounds takes the default one away too, so the pointer held above must not be
    // used after this.
    unloadGameSounds();
    EXPECT_EQ(getSoundTable().defaultSound, nullptr);
    EXPECT_FALSE(getSoundTable().soundsEnabled);
}

TEST_F(SoundTableTest, TheFactoryGivesTableSoundsVariantsOrTheDefault)
{
    writeWave("snd/a.wav");
    writeWave("snd/b.wav");
    writeWave("snd/sub/c.wav");
    load(kHeader + "1 known { fname \"a.wav\" frequency 150 min 40 volume 60 }\n2 silent { }\n");
    const CSoundTable& table = getSoundTable();
    JGameSound3D* fallback = table.defaultSound.get();

    struct Step {
        const char* what;
        const char* name;
        const char* file;
        int id; // the sound returned; 0: the default sound
        std::size_t listed;
    };
    // The steps build on each other and must stay in this order. "fresh" with a file adds two
    // sounds, the named one as 3 and its variant as 4, which later steps find again. A missing
    // file adds nothing: the list stays at 2.
    const Step steps[] = {
        {"a known name without a file", "known", nullptr, 1, 2},
        {"an unknown name without a file", "unknown", nullptr, 0, 2},
        {"a missing file", "known", "missing.wav", 0, 2},
        {"a new name with a file: the named sound and its variant", "fresh", "b.wav", 4, 4},
        {"the same again: the same variant", "fresh", "b.wav", 4, 4},
        {"a known name without a file returns the named sound", "fresh", nullptr, 3, 4},
        {"a known name with a new file", "known", "b.wav", 5, 5},
        {"another spelling of the file is a variant of its own", "known", "SUB\\C.WAV", 6, 6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        JGameSound3D* sound = createGameSound(s.name, s.file);
        EXPECT_EQ(sound, s.id ? getGameSoundById(s.id) : fallback);
        EXPECT_NE(sound, nullptr);
        EXPECT_EQ(table.soundList.size(), s.listed);
    }
    EXPECT_EQ(table.soundIdByName.at("fresh"), 3);
    // The new name's own sound gets the file too, not only the variant.
    EXPECT_EQ(getGameSoundById(3)->getParams().fname, "b.wav");
    // The variant takes everything but the file from "known": 150, 40 and 60 in the text.
    const CSoundParams& variant = getGameSoundById(5)->getParams();
    EXPECT_EQ(variant.fname, "b.wav");
    EXPECT_EQ(variant.frequency, 1.5f);
    EXPECT_EQ(variant.min, 40.0f);
    EXPECT_EQ(variant.volume, 0.6f);
    // The backslash and the capitals still lead to snd/sub/c.wav.
    EXPECT_NE(getGameSoundById(6)->getSoundNode(), nullptr);
    EXPECT_EQ(table.lastSoundId, 6);

    // Ids go on after the table is released and read again.
    unloadGameSounds();
    // Releasing empties the sounds but not the id counter.
    EXPECT_EQ(table.lastSoundId, 6);
    loadSoundTable();
    JGameSound3D* again = createGameSound("fresh", "b.wav");
    // The table's entries take ids 1 and 2 again, but the counter goes on from 6: the named sound
    // gets 7 and the variant 8.
    EXPECT_EQ(again, getGameSoundById(8));
    EXPECT_EQ(table.soundIdByName.at("fresh"), 7);
}

// Names are looked up relative to the table's folder, without regard to case and with either
// slash. d.wav lies outside that folder, and "snd/sub/c.wav" would name a second snd inside it. A
// null name is simply not found.
TEST_F(SoundTableTest, SoundFilesAreFoundBelowTheSoundFolder)
{
    writeWave("snd/sub/c.wav");
    writeWave("d.wav");
    load(kHeader);
    EXPECT_FALSE(soundFileExists(nullptr));
    EXPECT_TRUE(soundFileExists("sub/c.wav"));
    EXPECT_TRUE(soundFileExists("Sub\\C.WAV"));
    EXPECT_FALSE(soundFileExists("d.wav"));
    EXPECT_FALSE(soundFileExists("snd/sub/c.wav"));
}

TEST_F(SoundTableTest, HostileTextFailsCleanlyOrLoads)
{
    writeWave("snd/a.wav");
    std::string many = kHeader;
    // Entries without names, with ids 0 to 99999.
    for (int i = 0; i < 100000; ++i)
        many += std::to_string(i) + " {}\n";
    // 1048576 characters, to try the reader on a very long token.
    const std::string longName(1 << 20, 'n');
    struct Case {
        const char* what;
        std::string text;
        const char* error; // null: the table loads
        std::size_t listed;
    };
    // 0xFFFFFFFF still fits in 32 bits and is accepted as -1, while 4294967296 is one past that
    // and is refused. The NUL is added as a separate string, since a literal passed as a C string
    // would end there.
    const Case cases[] = {
        {"a missing brace", kHeader + "1 a { }\n2 b { fname \"a.wav\"", "Unmatched {", 0},
        {"a closing brace too many", kHeader + "1 a { } }", "Unmatched }", 0},
        {"& at the end", kHeader + "1 a { &", "Unmatched {", 0},
        {"a 1 MB name", kHeader + "1 " + longName + " { }", nullptr, 1},
        {"100,000 entries", many, nullptr, 100000},
        {"ids at the ends of the range", kHeader + "2147483647 top { }\n-2147483648 low { }\n0xFFFFFFFF { }", nullptr,
         3},
        {"an id past the range", kHeader + "2147483647 top { }\n4294967296 { }", "Integer out of range", 0},
        // The name is the whole string: a file named by its part before a
        // NUL is not the one meant.
        {"a file name with a NUL", kHeader + "1 a { fname \"A.wav" + std::string(1, '\0') + "x\" }", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            load(c.text);
            EXPECT_EQ(c.error, nullptr) << "no error";
            // Reached only when the load did not throw; the count of listed sounds then has to
            // match.
            EXPECT_EQ(getSoundTable().soundList.size(), c.listed);
        } catch (const CStructuredDataText::exception& e) {
            const std::string what = e.what();
            // Has to stop the test here: searching for a null string below would be undefined
            // behaviour.
            ASSERT_NE(c.error, nullptr) << what;
            EXPECT_NE(what.find("sounds/sounds.txt\", line"), std::string::npos) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
        }
    }
    load(kHeader + "1 " + longName + " { }");
    // The whole name serves as the key, not a shortened one.
    EXPECT_EQ(getSoundTable().soundIdByName.at(longName), 1);
    load(kHeader + "2147483647 top { }\n-2147483648 low { }\n0xFFFFFFFF { }");
    // Ids are compared as signed numbers, so the two negative ones read later do not replace
    // 2147483647.
    EXPECT_EQ(getSoundTable().lastSoundId, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(getGameSoundById(-1), getSoundTable().soundList[2].get()); // "%i" takes the bit pattern
}

// "top" already exists, so the factory needs one new id, for the variant. One past 2147483647 has
// to come out as -2147483648, and the sound must be found under that id. Plain signed addition
// would be undefined behaviour in C++.
TEST_F(SoundTableTest, IdsWrapInsteadOfOverflowingAtTheTopOfTheRange)
{
    writeWave("snd/a.wav");
    load(kHeader + "0x7FFFFFFF top { }\n");
    JGameSound3D* variant = createGameSound("top", "a.wav");
    EXPECT_EQ(getSoundTable().lastSoundId, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(getGameSoundById(std::numeric_limits<std::int32_t>::min()), variant);
}

} // namespace
