/*
 * Runs short texts through the structured data reader into a string table, then checks both what
 * the table holds and the error text that comes back. The table is filled in place, so strings
 * read ahead of an error can still be inspected after it. Nested sections become child tables with
 * their own strings.
 */
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the reader's error text, or an empty string when the load succeeds.
std::string loadError(CLocaleStrings& table, const char* text)
{
    return testsupport::readError(text, [&](CStructuredDataText& reader) { table.load(reader); });
}

TEST(LocaleStrings, KeysSectionsAndMerging)
{
    CLocaleStrings table;
    ASSERT_EQ(loadError(table, "AppTitle \"Quovan 2\"\n"
                               "menu { Start \"Start\" Quit Exit }\n"
                               "AppTitle \"Quovan II\"\n"
                               "menu { Quit \"Leave\" Options { Sound Sound } }\n"),
              "");
    EXPECT_EQ(table.get("AppTitle"), "Quovan II") << "a later key replaces the text";
    EXPECT_EQ(table.getStrings().size(), 1u);
    CLocaleStrings& menu = table.child("menu");
    EXPECT_EQ(menu.get("Start"), "Start");
    EXPECT_EQ(menu.get("Quit"), "Leave") << "a repeated section adds to the same child";
    EXPECT_EQ(menu.child("Options").get("Sound"), "Sound");

    // Start exists only in the menu child, so a lookup does not descend into sections; apptitle
    // differs from a stored key in case alone.
    for (const char* key : {"Start", "apptitle"}) {
        try {
            table.get(key);
            ADD_FAILURE() << key;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Key \"" + std::string(key) + "\" is not found");
        }
    }
    CLocaleStrings empty;
    EXPECT_EQ(loadError(empty, ""), "");
    EXPECT_TRUE(empty.getStrings().empty() && empty.getChildren().empty());
}

TEST(LocaleStrings, MalformedFilesRaiseTheReadersErrorAndKeepWhatWasRead)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // The column is the one just after the offending token: in b { c { d } } the first closing
    // brace stands at column 11, hence 12.
    const Case cases[] = {
        {"a 1\n{ b }", "File \"\", line 2, column 2 - Opening section while data is expected"},
        {"a 1\nb { c { d } }", "File \"\", line 2, column 12 - Text expected after key \"d\""},
        {"a 1\nb { c }", "File \"\", line 2, column 8 - Text expected after key \"c\""},
        {"a 1\nb", "File \"\", line 2, column 2 - Text expected after key \"b\""},
    };
    for (const Case& c : cases) {
        CLocaleStrings table;
        EXPECT_EQ(loadError(table, c.text), c.error) << c.text;
        EXPECT_EQ(table.get("a"), "1");
        if (table.getChildren().count("b")) {
            EXPECT_EQ(table.child("b").getStrings().count("}"), 0u) << "a brace is never stored as text";
        }
    }

    // Opens 100000 sections without closing one; loading must end in an error before recursion
    // could use up the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "a { ";
    CLocaleStrings table;
    const std::string error = loadError(table, deep.c_str());
    EXPECT_NE(error.find("Sections nested too deeply"), std::string::npos) << error.substr(0, 200);
}

} // namespace
