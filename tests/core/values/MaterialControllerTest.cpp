/*
 * Checks how a material turns its inputs into a D3DMATERIAL9, whether they are set directly,
 * connected to outside values, cloned or read from text. The tests change an input through the
 * material or through the value connected to it, then compare the struct from getValue, which has
 * to follow without a further call. Text goes through readSection, which hands back the reader's
 * error so that one table can hold good and bad sections. Comparisons are exact, apart from one
 * reading of a running alpha.
 */
#include "TestValues.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MaterialController.h"

#include <gtest/gtest.h>

#include <string>

using Brak::CloneMap;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JMaterial;
using Brak::JValue;

namespace {

using Colour = CVector3<float>;

struct Rgba {
    float r, g, b, a;
    // Exact float comparison works because the expected numbers are the same literals that go in.
    bool operator==(const Rgba&) const = default;
};

Rgba rgba(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

// Google Test finds this by argument-dependent lookup and prints the colour on a mismatch; without
// it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

struct Expected {
    Rgba diffuse, ambient, specular, emissive;
    float power;
};

// Several tests and table rows share these checks, so where has to tell which one failed.
void expectMaterial(const D3DMATERIAL9& m, const Expected& e, const std::string& where)
{
    EXPECT_EQ(rgba(m.Diffuse), e.diffuse) << where;
    EXPECT_EQ(rgba(m.Ambient), e.ambient) << where;
    EXPECT_EQ(rgba(m.Specular), e.specular) << where;
    EXPECT_EQ(rgba(m.Emissive), e.emissive) << where;
    EXPECT_EQ(m.Power, e.power) << where;
}

// In member order: diffuse, ambient, specular, emissive, power. Only diffuse has alpha 1, because
// opacity ends up there.
const Expected defaults{{1, 1, 1, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};

TEST(Material, DefaultsAndInputMapping)
{
    CRefPtr<JMaterial> material(new JMaterial);
    expectMaterial(material->getValue(), defaults, "default");

    material->setAmbient({0.1f, 0.2f, 0.3f});
    material->setDiffuse({0.4f, 0.5f, 0.6f});
    material->setSpecular({0.7f, 0.8f, 0.9f});
    material->setEmissive({2, -1, 0.5f}); // no clamping
    material->setGlossiness(12);
    // Becomes Diffuse.a, unclamped like the colours, so 1.5 is expected back.
    material->setOpacity(1.5f);
    expectMaterial(material->getValue(),
                   {{0.4f, 0.5f, 0.6f, 1.5f}, {0.1f, 0.2f, 0.3f, 0}, {0.7f, 0.8f, 0.9f, 0}, {2, -1, 0.5f, 0}, 12},
                   "set");
}

TEST(Material, FollowsConnectedInputsAndARunningAlpha)
{
    CRefPtr<JMaterial> material(new JMaterial);
    CRefPtr<Brak::JAlpha> fade(new Brak::JAlpha(1, 1000, 0));
    // Inverted, the fade starts at 1 and falls by 0.1 for 100 on the clock: four steps give 1 -
    // 400/1000 = 0.6, and 600 more bring it to 0.
    fade->setInvert(true);
    material->connectOpacity(fade.get());
    EXPECT_EQ(material->getValue().Diffuse.a, 1.0f);
    for (int frame = 0; frame < 4; ++frame)
        Brak::advanceClock(100);
    EXPECT_NEAR(material->getValue().Diffuse.a, 0.6f, 1e-6f);
    Brak::advanceClock(600);
    EXPECT_EQ(material->getValue().Diffuse.a, 0.0f);

    CRefPtr<JValue<Colour>> tint(new JValue<Colour>(Colour(1, 0, 0)));
    material->connectEmissive(tint.get());
    // Set after connecting, so the material must read the present green, not the red it was
    // connected with.
    tint->setValue({0, 1, 0});
    EXPECT_EQ(rgba(material->getValue().Emissive), (Rgba{0, 1, 0, 0}));
    material->setEmissive({0, 0, 1}); // replaces the outside colour
    EXPECT_FALSE(material->getEmissiveSlot().isConnected());
    // The constant went into a value of the material's own, so the outside one keeps its colour.
    EXPECT_EQ(tint->getValue(), Colour(0, 1, 0));
    EXPECT_EQ(rgba(material->getValue().Emissive), (Rgba{0, 0, 1, 0}));
}

TEST(Material, CloneSharesConnectedInputsAndFreezesOwnOnes)
{
    CRefPtr<JValue<float>> gloss(new JValue<float>(30));
    CRefPtr<JMaterial> material(new JMaterial);
    material->connectGlossiness(gloss.get());
    material->setDiffuse({0.5f, 0.5f, 0.5f});
    CloneMap map;
    CRefPtr<JMaterial> copy;
    Brak::cloneObject<JMaterial>(material.get(), copy, &map);
    EXPECT_EQ(copy->getGlossinessSlot().get(), gloss.get());
    EXPECT_TRUE(copy->getGlossinessSlot().isConnected());
    EXPECT_NE(copy->getDiffuseSlot().get(), material->getDiffuseSlot().get());
    // Both sources change after cloning. The copy keeps diffuse 0.5, frozen when it was made, but
    // shows the new gloss 40, since it reads the same outside value.
    material->setDiffuse({1, 0, 0});
    gloss->setValue(40);
    expectMaterial(copy->getValue(), {{0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 40}, "copy");
}

// Reads a material section as the material entry reader does: enter, read
// the description, leave. Returns the reader's error text, or "".
std::string readSection(const char* text, JMaterial& material)
{
    CStructuredDataText reader;
    reader.initFromText(text);
    try {
        reader.enterSection();
        material.readDescription(reader);
        reader.leaveSection();
    } catch (const CStructuredDataText::exception& e) {
        // What readDescription stored before the throw stays in material, and the cases check that
        // as well.
        return e.what();
    }
    return "";
}

// Entries are optional and their case is ignored, but their order is fixed: Ambient, Diffuse,
// Emissive, Glossiness, Opacity, Specular. At an entry that is out of order, repeated or unknown,
// readDescription just stops, and leaveSection then raises the error about unread data. So Opacity
// 0.5 Glossiness 8 stores the opacity, leaves glossiness at 0 and fails on leaving.
TEST(Material, Descriptions)
{
    const char* const leaveEarly = "Attempt to leave section before all data is read";
    const struct Case {
        const char* text;
        const char* error; // "" when the section reads cleanly
        // Holds after a failure too. A colour is stored once it has been read whole, closing brace
        // included: Diffuse { 1 0 0 1 } leaves diffuse white, while Diffuse 1 0 0 Glossiness shiny
        // keeps the red.
        Expected material;
    } cases[] = {
        {"{ }", "", defaults},
        {"{ AmbientAndDiffuse 0.5 0.5 0.5 }", "",
         {{0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {"{ AmbientAndDiffuse 0.5 0.5 0.5 Ambient 1 0 0 }", leaveEarly,
         {{0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {"{ Diffuse { 1 0 0 } Opacity 0.5 }", "", {{1, 0, 0, 0.5f}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {"{ Opacity 0.5 Glossiness 8 }", leaveEarly, {{1, 1, 1, 0.5f}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {"{ Diffuse 0 1 0 Ambient 0 0 1 }", leaveEarly, {{0, 1, 0, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {"{ Emissive 1 1 1 Emissive 1 1 1 }", leaveEarly, {{1, 1, 1, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, 0}},
        {"{ Shininess 5 }", leaveEarly, defaults},
        {"{ aMbIeNt 0.1 0.2 0.3 DIFFUSE 0.4 0.5 0.6 emissive 1 2 3 GLOSSINESS 20 opacity 0.25 "
         "specular { 0.7 0.8 0.9 } }",
         "", {{0.4f, 0.5f, 0.6f, 0.25f}, {0.1f, 0.2f, 0.3f, 0}, {0.7f, 0.8f, 0.9f, 0}, {1, 2, 3, 0}, 20}},
        {"{ Diffuse 1 0 0 Glossiness shiny }", "Float expected",
         {{1, 0, 0, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {"{ Ambient 0 0 0 Diffuse { 1 0 0 1 } }", leaveEarly,
         {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {"{ Specular 1 0 }", "Attempt to read element past the end of text", defaults}, // "}" read as a number
        {"{ Specular { 1 0 x } }", "Float expected", defaults},
    };
    for (const Case& c : cases) {
        CRefPtr<JMaterial> material(new JMaterial);
        const std::string error = readSection(c.text, *material);
        // Errors are matched by a part of the message, which also carries the position.
        if (*c.error == 0)
            EXPECT_EQ(error, "") << c.text;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        expectMaterial(material->getValue(), c.material, c.text);
    }
}

TEST(Material, DescriptionErrorsNameTheFileLineAndColumn)
{
    const char text[] = "{\r\n  Opacity 0.5\r\n  Glossiness 8\r\n}";
    CStructuredDataText reader;
    // init takes a length, so the terminating null is left out.
    reader.init(text, sizeof text - 1);
    CRefPtr<JMaterial> material(new JMaterial);
    reader.enterSection();
    material->readDescription(reader);
    // Glossiness has not been consumed, which is why the error below is located at it.
    EXPECT_TRUE(reader.isToken("Glossiness"));
    try {
        reader.leaveSection();
        ADD_FAILURE();
    } catch (const CStructuredDataText::exception& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Attempt to leave section before all data is read"), std::string::npos);
    }
}

} // namespace
