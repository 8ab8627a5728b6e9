// The control file: the written format, reading it back, bad and hostile
// files, and one file per pilot.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/input/ControlFile.h"
#include "game/support/InputLayer.h"

#include <sstream>

namespace {

using testsupport::readFile;

// Files are written to and read from the fixture's storage folder, and messages about unreadable
// files are collected in reports. Line n of a control file belongs to action n - 1.
class ControlFile : public testsupport::InputLayer {
protected:
    // The file's lines without their CR LF; fails on a line without one.
    std::vector<std::string> lines(const std::string& name)
    {
        const std::string text = readFile(storage / name);
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            // Leaving the loop matters: npos + 2 wraps round to 1, and the scan would start over
            // from there.
            if (end == std::string::npos) {
                ADD_FAILURE() << "a line without CR LF";
                break;
            }
            out.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return out;
    }
    // The default file with one line replaced (from 1).
    static std::string withLine(int number, const std::string& line)
    {
        // The text is formatted from the live table, so it has to hold the defaults first. Calling
        // this therefore resets any bindings a test has set.
        setDefaultBindings();
        std::istringstream in(formatControlFile());
        std::string text, l;
        // getline cuts at the LF and leaves the CR in place, so only the replacement line needs
        // one added.
        for (int n = 1; std::getline(in, l); ++n)
            text += (n == number ? line + "\r" : l) + "\n";
        return text;
    }
};

TEST_F(ControlFile, WithNoFileTheDefaultsStandAndSavingWritesThem)
{
    initInput(0);
    ASSERT_TRUE(saveControlFile());
    const auto l = lines("control0.txt");
    // One line for each configurable action; the fixed ones are not stored. The four numbers are
    // the cells of the row in order, and 4294967295 is the unbound code, -1 as an unsigned 32-bit
    // number.
    ASSERT_EQ(l.size(), 35u);
    EXPECT_EQ(l[0], "200 4294967295 4294967295 4294967295");
    EXPECT_EQ(l[8], "34 50 4294967295 4294967295");
    EXPECT_EQ(l[9], "57 48 4294967295 4294967295");
    // R is written for action 16 although the lookup gives R to action 30: the file comes from the
    // table, not from the reverse maps.
    EXPECT_EQ(l[16], "19 4294967295 4294967295 4294967295");
    EXPECT_EQ(l[27], "29 4294967295 157 4294967295");
    EXPECT_EQ(l[28], "56 4294967295 184 4294967295");
    EXPECT_EQ(l[29], "42 53 4294967295 4294967295");
    EXPECT_EQ(l[34], "33 4294967295 4294967295 4294967295");
    // No temporary file may be left behind once the save has succeeded.
    EXPECT_FALSE(std::filesystem::exists(storage / "control0.txt.tmp"));
}

TEST_F(ControlFile, AReboundTableRoundTripsByteForByte)
{
    initInput(0);
    auto& t = getBindings().table;
    t[9][2] = DIK_L;
    t[3][3] = 60;
    t[6][0] = kUnboundCode;
    t[0][1] = 4;
    // Writing to the table does not touch the reverse maps; they have to be rebuilt after direct
    // edits.
    rebuildBindingMaps();
    ASSERT_TRUE(saveControlFile());
    const std::string written = readFile(storage / "control0.txt");
    // Wipes the edits from memory, so what is found afterwards can only have come from the file.
    setDefaultBindings();
    loadControlFile();
    EXPECT_EQ(getBindings().table[9][2], std::uint32_t(DIK_L));
    EXPECT_EQ(findBindingAction(DIK_L, kInputKeyboard), 9);
    EXPECT_EQ(findBindingAction(60, kInputController), 3);
    EXPECT_EQ(findBindingAction(DIK_W, kInputKeyboard), -1);
    ASSERT_TRUE(saveControlFile());
    EXPECT_EQ(readFile(storage / "control0.txt"), written);
}

TEST_F(ControlFile, NumbersAreReadInOrderWhateverTheLayout)
{
    struct Case {
        const char* what;
        std::string text;
        std::function<void()> check;
    };
    const auto& t = getBindings().table;
    const Case cases[] = {
        {"-1 is unbound", withLine(1, "-1 -1 -1 -1"),
            [&]() {
                EXPECT_EQ(t[0][0], kUnboundCode);
                EXPECT_EQ(findBindingAction(DIK_UP, kInputKeyboard), -1);
            }},
        // Not read in part: the file does not read, and the defaults stand.
        {"12.5 is no code", withLine(1, "12.5 -1 -1 -1"), [&]() { EXPECT_EQ(t[0][0], std::uint32_t(DIK_UP)); }},
        {"57 on the lines of gears and fire: fire wins", withLine(9, "57 50 -1 -1"),
            [&]() {
                EXPECT_EQ(t[8][0], 57u);
                EXPECT_EQ(findBindingAction(DIK_SPACE, kInputKeyboard), 9);
            }},
        {"space moved off fire has no action", withLine(10, "33 48 -1 -1"),
            [&]() {
                EXPECT_EQ(findBindingAction(DIK_SPACE, kInputKeyboard), -1);
                EXPECT_EQ(findBindingAction(DIK_F, kInputKeyboard), 34) << "the later line wins";
            }},
        {"the fixed actions keep their defaults", withLine(1, "56 -1 -1 -1"),
            [&]() {
                EXPECT_EQ(t[37][0], std::uint32_t(DIK_LMENU));
                EXPECT_EQ(findBindingAction(DIK_LMENU, kInputKeyboard), 28);
                EXPECT_EQ(findBindingAction(24, kInputController), 45);
            }},
        {"one line, blanks and tabs", [] {
                 std::string s;
                 // 35 rows of 4 make 140 numbers, with tabs and runs of blanks between them and no
                 // line breaks. The first is 17 and the rest are unbound.
                 for (int i = 0; i < 140; ++i)
                     s += (i % 3 ? "\t" : "   ") + std::to_string(i == 0 ? 17 : 4294967295u);
                 return s;
             }(),
            [&]() {
                EXPECT_EQ(t[0][0], 17u);
                EXPECT_EQ(t[9][0], kUnboundCode);
                // Escape belongs to the menu, a fixed action with no line in the file, so
                // unbinding all that the file covers leaves it working.
                EXPECT_EQ(findBindingAction(DIK_ESCAPE, kInputKeyboard), 36);
            }},
    };
    initInput(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeStorage("control0.txt", c.text);
        // The defaults are not restored between cases, so loading has to start from them itself:
        // the 12.5 case finds the Up key again after the case before unbound it.
        loadControlFile();
        c.check();
    }
}

// A file that does not read is set aside and named with its line and
// column, and the defaults stand: a flight or the options page goes on.
// The reader itself keeps the numbers read before the damage.
TEST_F(ControlFile, ABadNumberIsSetAsideNamingFileLineAndColumnAndTheDefaultsStand)
{
    initInput(0);
    const std::string damaged = withLine(2, "7 8 word -1");
    writeStorage("control0.txt", damaged);
    EXPECT_NO_THROW(loadControlFile());
    ASSERT_EQ(reports.size(), 1u);
    // The column is where the reader stands, just past the final -1 of "7 8 word -1", not column 5
    // where the bad word begins.
    EXPECT_NE(reports[0].find("control0.txt\", line 2, column 12 - Unsigned long expected"), std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("kept as \"control0.txt.bad\"; the default key bindings apply."), std::string::npos)
        << reports[0];
    EXPECT_EQ(readFile(storage / "control0.txt.bad"), damaged);
    EXPECT_FALSE(std::filesystem::exists(storage / "control0.txt"));
    const auto& t = getBindings().table;
    // A copy, because t refers to the live table that setDefaultBindings is about to reset.
    const auto loaded = t;
    EXPECT_EQ(findBindingAction(DIK_DOWN, kInputKeyboard), 1);
    setDefaultBindings();
    EXPECT_EQ(loaded, t);

    CStructuredDataText reader;
    reader.init(damaged.data(), damaged.size());
    // Read directly, without loadControlFile's fallback: the exception gets out, 7 and 8 stay in
    // the row, and the cells after them keep their defaults.
    EXPECT_THROW(readControlFile(reader), CStructuredDataText::exception);
    EXPECT_EQ(t[1][0], 7u);
    EXPECT_EQ(t[1][1], 8u);
    EXPECT_EQ(t[1][2], kUnboundCode);
    EXPECT_EQ(t[2][0], std::uint32_t(DIK_LEFT));
    // The reverse maps match the half-read table even after the exception: 7 leads to action 1,
    // and the Down key it replaced leads nowhere.
    EXPECT_EQ(findBindingAction(7, kInputKeyboard), 1);
    EXPECT_EQ(findBindingAction(DIK_DOWN, kInputKeyboard), -1);

    // 139 numbers: the reader's end error; the next free name.
    const std::string shorter = withLine(35, "33 -1 -1");
    writeStorage("control0.txt", shorter);
    EXPECT_NO_THROW(loadControlFile());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find("control0.txt\", line 36"), std::string::npos) << reports[1];
    EXPECT_NE(reports[1].find("past the end"), std::string::npos) << reports[1];
    // "control0.txt.bad" is taken by the first damaged file, which must not be overwritten.
    EXPECT_EQ(readFile(storage / "control0.txt.bad2"), shorter);
    EXPECT_EQ(t[34][0], std::uint32_t(DIK_F));
}

TEST_F(ControlFile, HostileFilesGiveAnErrorNamingTheFileOrTheDefaults)
{
    initInput(0);
    std::string binary;
    // 37 is odd, so each run of 256 steps goes through all byte values once, beginning 11, 48, 85;
    // 4096 bytes make 16 such runs.
    for (int i = 0; i < 4096; ++i)
        binary.push_back(char((i * 37 + 11) & 0xFF));
    const std::pair<const char*, std::string> files[] = {
        {"10 MB of digits", std::string(10 * 1024 * 1024, '7')},
        {"a 200 000-character token", std::string(200000, 'x')},
        {"binary bytes", binary},
        {"an open quote", "1 2 \"3 4"},
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        reports.clear();
        writeStorage("control0.txt", bytes);
        EXPECT_NO_THROW(loadControlFile());
        EXPECT_EQ(getBindings().table[0][0], std::uint32_t(DIK_UP));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("control0.txt\", line "), std::string::npos) << reports[0];
        EXPECT_FALSE(std::filesystem::exists(storage / "control0.txt"));
    }
    std::filesystem::remove(storage / "control0.txt");
    // Drops files held open before a folder takes the same name, so the load meets the folder and
    // not an earlier file.
    Brak::clearOpenResourceFiles();
    std::filesystem::create_directory(storage / "control0.txt");
    // Two outcomes are accepted: the load falls back to the defaults, or it throws an error that
    // names the file.
    try {
        loadControlFile();
        EXPECT_EQ(findBindingAction(DIK_SPACE, kInputKeyboard), 9);
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("control0.txt"), std::string::npos) << e.what();
    }
    // Failure to write is told by the return value, not by an exception.
    EXPECT_FALSE(saveControlFile()) << "a folder stands where the file goes";
}

TEST_F(ControlFile, PilotsHaveTheirOwnFiles)
{
    EXPECT_FALSE(saveControlFile()) << "no layer, no number";
    EXPECT_EQ(getControlFileName(12), "control12.txt");
    initInput(0);
    getBindings().table[9][0] = DIK_L;
    ASSERT_TRUE(saveControlFile());
    shutdownInput();

    initInput(1);
    // Pilot 1 has no file yet and gets the defaults, not the L that pilot 0 left in the table.
    EXPECT_EQ(getBindings().table[9][0], std::uint32_t(DIK_SPACE));
    ASSERT_TRUE(saveControlFile());
    shutdownInput();
    EXPECT_NE(readFile(storage / "control0.txt"), readFile(storage / "control1.txt"));

    initInput(0);
    EXPECT_EQ(getBindings().table[9][0], std::uint32_t(DIK_L));
    // The edit above never rebuilt the maps, so this lookup works only because loading does.
    EXPECT_EQ(findBindingAction(DIK_L, kInputKeyboard), 9);
}

TEST_F(ControlFile, ASaveReplacesTheFileTheCacheHeld)
{
    // Another spelling on disk, read (and cached) first.
    writeStorage("Control0.TXT", withLine(10, "38 48 -1 -1"));
    initInput(0);
    EXPECT_EQ(findBindingAction(DIK_L, kInputKeyboard), 9);
    getBindings().table[9][0] = DIK_K;
    ASSERT_TRUE(saveControlFile());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(storage))
        names.push_back(entry.path().filename().string());
    // The save goes to the existing spelling; a second file beside it would leave two candidates
    // for the next load.
    EXPECT_EQ(names, std::vector<std::string>{"Control0.TXT"});
    setDefaultBindings();
    loadControlFile();
    // L here would mean that the load was served from the copy cached before the save.
    EXPECT_EQ(findBindingAction(DIK_K, kInputKeyboard), 9);
}

} // namespace
