/*
 * Checks an optional keyed read of three floats: when it takes key and value, when it leaves the
 * reader where it stood, and which errors a bad value raises. Fresh readers are used throughout,
 * and the vector passed in is watched as well as the result of the call.
 */
#include "engine/core/math/Vector3.h"
#include "engine/core/text/StructuredDataText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Brak::CVector3;

TEST(ReadOptionalVector3, ReadsBareAndBracedVectorsOnAMatchingKey)
{
    CStructuredDataText reader;
    // The case of both keys differs from the one asked for, so a match has to ignore case.
    reader.initFromText("Colour 1 2 3 COLOUR { 4 5 6 } next");
    CVector3<float> v;
    ASSERT_TRUE(reader.readOptionalVector3("colour", v));
    EXPECT_EQ(v, CVector3<float>(1, 2, 3));
    ASSERT_TRUE(reader.readOptionalVector3("Colour", v));
    EXPECT_EQ(v, CVector3<float>(4, 5, 6));
    // The closing brace was taken along with the value, so the reader already stands on the word
    // after it.
    EXPECT_EQ(reader.getToken(), "next");
    EXPECT_EQ(reader.getState(), 1u);
}

TEST(ReadOptionalVector3, ConsumesNothingOnAnotherKeyOrAtASectionEnd)
{
    CStructuredDataText reader;
    reader.initFromText("{ other 1 2 3 } colour");
    reader.enterSection();
    CVector3<float> v(9, 9, 9);
    EXPECT_FALSE(reader.readOptionalVector3("colour", v));
    EXPECT_EQ(reader.getToken(), "other");
    reader.nextToken();
    float skip[3];
    // Takes 1, 2 and 3, which leaves the reader on the closing brace.
    reader.readVector3(skip);
    // At the closing brace: not a key, even though the next word would match.
    EXPECT_FALSE(reader.readOptionalVector3("}", v));
    EXPECT_EQ(reader.getState(), 0u);
    EXPECT_EQ(v, CVector3<float>(9, 9, 9));
    reader.leaveSection();
    EXPECT_THROW(reader.readOptionalVector3("colour", v), CStructuredDataText::exception); // no value left
}

TEST(ReadOptionalVector3, MalformedValuesRaiseTheReaderErrors)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"c 1 x 3", "Float expected"},
        {"c { 1 2 3 4 }", "Attempt to leave section before all data is read"},
        {"c { 1 2 }", "Attempt to read element past the end of text"},
    };
    for (const auto& c : cases) {
        CStructuredDataText reader;
        reader.initFromText(c.text);
        CVector3<float> v(7, 7, 7);
        try {
            reader.readOptionalVector3("c", v);
            ADD_FAILURE() << c.text;
        } catch (const CStructuredDataText::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
        // Even when 1 was read before the bad component, nothing reaches the caller's vector.
        EXPECT_EQ(v, CVector3<float>(7, 7, 7)) << c.text;
    }
}

} // namespace
