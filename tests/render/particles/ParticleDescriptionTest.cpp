/*
 * Writes particle descriptions to files through the fixture, loads them into JParticleSystem2
 * objects and compares their slots with the text. Entries are optional but have a fixed order, and
 * the tests cover accepted texts, errors with their file position, number limits and the log line
 * for a missing section. Loaded templates and material files are cached by file, so a new text
 * needs a new file name or a cleared resource. The last test drives the text reader directly,
 * without files.
 */
#include "ParticleFixture.h"

#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "support/ErrorLogCapture.h"
#include "support/ErrorMessage.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using Brak::CRefPtr;
using Brak::JMaterial2;
using Brak::JParticleSystem2;

namespace {

using ParticleDescriptionTest = particletest::ParticleFixture;

// 16 floats of a matrix, row by row.
const char* const kMatrix = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";

// One description with the checks on the system read from it. The rows fill the members by
// position, so their order matters.
struct CReadCase {
    const char* what;
    std::string text;
    // The same system read from this text (empty: no comparison).
    std::string sameAs;
    // Runs on the systems from both texts, which is how the two spellings are shown to be equal.
    // An ASSERT inside it leaves only this function, not the test.
    std::function<void(const JParticleSystem2&)> check;
};

// Compares the elements exactly and relies on a CMatrix being 16 floats in a row. Exact equality
// is fine here because the matrices hold small whole numbers.
bool sameMatrix(const Brak::CMatrix& a, const Brak::CMatrix& b)
{
    for (int i = 0; i < 16; ++i)
        if (reinterpret_cast<const float*>(&a)[i] != reinterpret_cast<const float*>(&b)[i])
            return false;
    return true;
}

TEST_F(ParticleDescriptionTest, DescriptionsReadAsTheTableSays)
{
    const std::vector<CReadCase> cases = {
        {"braced and bare emission size", "Particle { Emit { Size { 2 3 } } }", "Particle { Emit { Size 2 3 } }",
            [](const JParticleSystem2& s) {
                // Read through the slot with an empty fallback, so a missing size would give
                // another value than 2 3 and fail.
                EXPECT_EQ(s.getEmitSizeSlot().getValueOr({}), D3DXVECTOR2(2, 3));
                EXPECT_FALSE(s.getEmitSizeSlot().isConnected());
            }},
        {"braced and bare XForm", std::string("Particle { Emit { XForm { ") + kMatrix + " } } }",
            std::string("Particle { Emit { XForm ") + kMatrix + " } }",
            [](const JParticleSystem2& s) {
                // The pointer is null when the slot holds no matrix, so it is checked before the
                // next line follows it.
                ASSERT_NE(s.getXFormSlot().getValuePtr(), nullptr);
                EXPECT_TRUE(sameMatrix(*s.getXFormSlot().getValuePtr(),
                    Brak::CMatrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)));
            }},
        {"angles become radians in single precision",
            "particle { move { angularvariation 10 } rotation { speed 90 speedvariation 180 variation 45 } }", "",
            [](const JParticleSystem2& s) {
                // The exact comparison fixes the conversion to one multiplication in single
                // precision; a double or a slightly different factor could change the last bit.
                // The next check shows that the factor really is pi / 180, as 90 degrees gives pi
                // / 2.
                EXPECT_EQ(s.getRotationSpeedSlot().getValueOr(0), 90 * 0.017453292f);
                EXPECT_NEAR(s.getRotationSpeedSlot().getValueOr(0), M_PI / 2, 1e-6);
                EXPECT_EQ(s.getRotationSpeedVariationSlot().getValueOr(0), 180 * 0.017453292f);
                EXPECT_EQ(s.getRotationVariationSlot().getValueOr(0), 45 * 0.017453292f);
                EXPECT_EQ(s.getAngularVariationSlot().getValueOr(0), 10 * 0.017453292f);
            }},
        {"every entry in table order",
            "Particle { Emit { Delay 0.05 Size 1 2 Start 0x10 Stop 010 XForm { " + std::string(kMatrix) +
                " } }\n"
                "LifeTime { Base 400 Variation 100 }\n"
                "Move { AngularVariation 90 Drag 0.5 Force { 0 0 -0.001 } Speed 10 SpeedDampening 0.25 "
                "SpeedVariation 2 }\n"
                "Rotation { Base 180 Speed 90 SpeedVariation 45 Variation 30 }\n"
                "Size { Base 3 FadeTime 200 GrowTime 100 Variation 0.5 }\n"
                "TimeScale 0.5 }",
            "",
            [](const JParticleSystem2& s) {
                EXPECT_EQ(s.getDelaySlot().getValueOr(0), 0.05f);
                // Integers follow the C prefixes: 0x10 is 16 and 010 is 8. A leading zero in a
                // description is therefore not mere padding.
                EXPECT_EQ(s.start, 16) << "hexadecimal";
                EXPECT_EQ(s.stop, 8) << "octal";
                EXPECT_EQ(s.getLifeTimeBaseSlot().getValueOr(0), 400);
                EXPECT_EQ(s.getLifeTimeVariationSlot().getValueOr(0), 100);
                // Only the angles are converted. The speed, the drag and the force below come back
                // as the very numbers written.
                EXPECT_EQ(s.getAngularVariationSlot().getValueOr(0), 90 * 0.017453292f);
                EXPECT_EQ(s.getDragSlot().getValueOr(0), 0.5f);
                EXPECT_EQ(s.getForceSlot().getValueOr({}), Brak::CVector3<float>(0, 0, -0.001f));
                EXPECT_EQ(s.getSpeedSlot().getValueOr(0), 10.0f);
                EXPECT_EQ(s.getSpeedDampeningSlot().getValueOr(0), 0.25f);
                EXPECT_EQ(s.getSpeedVariationSlot().getValueOr(0), 2.0f);
                EXPECT_EQ(s.getRotationBaseSlot().getValueOr(0), 180 * 0.017453292f);
                EXPECT_EQ(s.getSizeBaseSlot().getValueOr(0), 3.0f);
                EXPECT_EQ(s.getFadeTimeSlot().getValueOr(0), 200);
                EXPECT_EQ(s.getGrowTimeSlot().getValueOr(0), 100);
                EXPECT_EQ(s.getSizeVariationSlot().getValueOr(0), 0.5f);
                EXPECT_EQ(s.getTimeScale(), 0.5f);
                EXPECT_FALSE(s.getLifeTimeBaseSlot().isConnected()) << "values become own values";
                EXPECT_FALSE(s.getDelaySlot().isConnected());
            }},
        {"an unknown top-level key ends the read", "Smoke 1 Particle { Emit { Delay 1 } }", "",
            [](const JParticleSystem2& s) {
                // An entry that was not read leaves its slot empty, so the system can tell a
                // missing value from a written 0. The base size is the exception, with a default
                // of 1.
                EXPECT_TRUE(s.getDelaySlot().isEmpty());
                EXPECT_TRUE(s.getLifeTimeBaseSlot().isEmpty());
                EXPECT_EQ(s.getSizeBaseSlot().getValueOr(0), 1.0f);
                // The widest possible limits: without Start and Stop, the emission is not bounded
                // in time.
                EXPECT_EQ(s.start, INT_MIN);
                EXPECT_EQ(s.stop, INT_MAX);
                EXPECT_EQ(s.getMaterial(), nullptr);
            }},
        {"nothing after the Particle section is read",
            "Particle { LifeTime { Base 5 } } Material \"missing.txt\" Whatever {", "",
            [](const JParticleSystem2& s) {
                EXPECT_EQ(s.getLifeTimeBaseSlot().getValueOr(0), 5);
                // Neither the missing material file nor the unclosed brace causes an error, which
                // shows that reading stops at the end of the Particle section. A Material entry
                // has to come before it.
                EXPECT_EQ(s.getMaterial(), nullptr);
            }},
        {"TimeScale keeps a new system's clock", "Particle { TimeScale 2 }", "",
            [](const JParticleSystem2& s) {
                EXPECT_EQ(s.getClock(), 0);
                EXPECT_EQ(s.getTimeScale(), 2.0f);
            }},
    };
    // Numbers the files so that each text gets a name of its own. Under a name used before, the
    // cached template would come back and the new text would go untested.
    int file = 0;
    for (const CReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        CRefPtr<JParticleSystem2> system = load("case" + std::to_string(++file) + ".txt", c.text);
        ASSERT_NE(system, nullptr);
        c.check(*system);
        if (!c.sameAs.empty()) {
            CRefPtr<JParticleSystem2> other = load("case" + std::to_string(++file) + ".txt", c.sameAs);
            c.check(*other);
        }
    }
}

TEST_F(ParticleDescriptionTest, BadDescriptionsFailWithTheFilePosition)
{
    struct CCase {
        const char* text;
        const char* error; // after "File \"...\", "
    };
    // Columns count from 1 and point just past the last word read. In the first text Drag fills
    // columns 27 to 30, hence 31. It fails although both keys exist: Drag is looked for before
    // Speed, so once Speed is read, Drag is left over when the section should end. The second text
    // breaks the order of the sections in the same way.
    const CCase cases[] = {
        {"Particle { Move { Speed 1 Drag 2 } }", "line 1, column 31 - Attempt to leave section before all data is read"},
        {"Particle { Rotation { } Move { } }", "line 1, column 29 - Attempt to leave section before all data is read"},
        {"Particle {\n  Emit { Size 1 }\n}", "line 2, column 18 - Attempt to read element past the end of text"},
        {"Particle { Emit { XForm { 1 2 x } } }", "line 1, column 32 - Float expected"},
        {"Particle { LifeTime { Base x } }", "line 1, column 31 - Integer expected"},
        {"Particle Emit", "line 1, column 14 - Section is expected"},
        {"Particle { Emit { } Junk 1 }", "line 1, column 25 - Attempt to leave section before all data is read"},
        {"Material { \"a.fx\" float { A x } } Particle { }", "line 1, column 32 - Float expected"},
        {"Material { \"a.fx\" float A 1 2 } Particle { }", "Unknown material parameter type"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = loadError("bad.txt", c.text);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the file name.
        EXPECT_EQ(error.rfind("File \"" + fileName("bad.txt") + "\"", 0), 0u) << error;
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        // A description that fails must not leave a half-read template behind for the next
        // request.
        EXPECT_EQ(Brak::getParticleCacheSize(), 0u);
        // The cases share one file name, so the file's cached contents are dropped; otherwise the
        // next case could be given the text of this one.
        Brak::uncacheResourceFile("particles/bad.txt");
    }
}

// Every number has a ceiling far above any real effect that keeps what the
// particles make of it over their lives finite: the ceiling loads, a
// little more is refused at the value. Numbers are bounded both ways, a
// drag (which would speed the particles up without end) starts at 0.
TEST_F(ParticleDescriptionTest, EachNumberHasACeilingThatKeepsTheParticlesFinite)
{
    using System = const JParticleSystem2&;
    // The same single-precision factor as the reader's, so that the converted ceilings can be
    // compared exactly.
    constexpr float degree = 0.017453292f;
    // Each row puts two values into the same text: one exactly on the limit, which has to load,
    // and one just or far beyond it, which has to be refused.
    const struct {
        const char* text; // the "Particle" section's body, %s for the value
        const char* key;
        const char* value;
        // What the slot holds after conversion. The limit applies to the number as written, so an
        // angle of 1000000 degrees is accepted and stored as about 17453 radians.
        float stored;
        // For the drag, -1e-30 shows that even the smallest step below 0 is refused. For the
        // force, -3.4e38 still fits a float, so it is the range check that has to stop it and not
        // a failure to parse.
        const char* over;
        // Reads the one field under test. The fallback must differ from the expected value: the
        // drag rows use -1 because 0 is a value they expect to find.
        std::function<float(System)> field;
    } cases[] = {
        {"Emit { Delay %s }", "Delay", "1000000", 1e6f, "1000100", [](System s) { return s.getDelaySlot().getValueOr(0); }},
        {"Emit { Size { 0 %s } }", "Size", "-1000000", -1e6f, "-1000100",
            [](System s) { return s.getEmitSizeSlot().getValueOr({}).y; }},
        {"Emit { XForm 1 0 0 0 0 1 0 0 0 0 1 0 %s 0 0 1 }", "XForm", "1000000", 1e6f, "1000100",
            [](System s) { return s.getXFormSlot().getValueOr(Brak::CMatrix::identity())._41; }},
        {"Move { AngularVariation %s }", "AngularVariation", "1000000", 1e6f * degree, "1000100",
            [](System s) { return s.getAngularVariationSlot().getValueOr(0); }},
        {"Move { Drag %s }", "Drag", "1000000", 1e6f, "1000100", [](System s) { return s.getDragSlot().getValueOr(-1); }},
        {"Move { Drag %s }", "Drag", "0", 0.0f, "-1e-30", [](System s) { return s.getDragSlot().getValueOr(-1); }},
        {"Move { Force 0 %s 0 }", "Force", "-1000000", -1e6f, "-3.4e38",
            [](System s) { return s.getForceSlot().getValueOr({}).y; }},
        {"Move { Speed %s }", "Speed", "1000000", 1e6f, "1000100", [](System s) { return s.getSpeedSlot().getValueOr(0); }},
        {"Move { SpeedDampening %s }", "SpeedDampening", "-1000000", -1e6f, "-1000100",
            [](System s) { return s.getSpeedDampeningSlot().getValueOr(0); }},
        {"Move { SpeedVariation %s }", "SpeedVariation", "1000000", 1e6f, "1000100",
            [](System s) { return s.getSpeedVariationSlot().getValueOr(0); }},
        {"Rotation { Base %s }", "Base", "-1000000", -1e6f * degree, "-1000100",
            [](System s) { return s.getRotationBaseSlot().getValueOr(0); }},
        {"Rotation { Speed %s }", "Speed", "1000000", 1e6f * degree, "1000100",
            [](System s) { return s.getRotationSpeedSlot().getValueOr(0); }},
        {"Rotation { SpeedVariation %s }", "SpeedVariation", "1000000", 1e6f * degree, "1000100",
            [](System s) { return s.getRotationSpeedVariationSlot().getValueOr(0); }},
        {"Rotation { Variation %s }", "Variation", "1000000", 1e6f * degree, "1000100",
            [](System s) { return s.getRotationVariationSlot().getValueOr(0); }},
        {"Size { Base %s }", "Base", "1000000", 1e6f, "1000100", [](System s) { return s.getSizeBaseSlot().getValueOr(0); }},
        {"Size { Variation %s }", "Variation", "1000000", 1e6f, "1000100",
            [](System s) { return s.getSizeVariationSlot().getValueOr(0); }},
        {"TimeScale %s", "TimeScale", "1000000", 1e6f, "1000100", [](System s) { return s.getTimeScale(); }},
    };
    int file = 0;
    for (const auto& c : cases) {
        // Both texts are built from the same pattern, so the number is the only difference between
        // the one that loads and the one that fails.
        const std::string over = "Particle { " + formatString(c.text, c.over) + " }";
        SCOPED_TRACE(over);
        CRefPtr<JParticleSystem2> system =
            load("ceiling" + std::to_string(++file) + ".txt", "Particle { " + formatString(c.text, c.value) + " }");
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(c.field(*system), c.stored);
        // The counter moves on a second time within a case, since the accepted text is already
        // cached under the previous name.
        const std::string name = "ceiling" + std::to_string(++file) + ".txt";
        const std::string error = loadError(name, over); // writes the file fileName opens
        // The whole message is compared, place included. In "Particle { TimeScale 1000100 }" the
        // number fills columns 22 to 28, so the place is just past it, at column 29. The key is
        // named without its section.
        EXPECT_EQ(error, "File \"" + fileName(name) + "\", " + testsupport::placePast(over, c.over) +
                             " - Value of \"" + c.key + "\" out of range");
    }
}

TEST_F(ParticleDescriptionTest, ADescriptionWithoutItsParticleSectionIsOneLineNamingTheFile)
{
    struct CCase {
        const char* text;
        const char* line; // after the quoted file name; "" for none
    };
    // A file with nothing but blanks and comments counts as empty. "Particles" does not pass for
    // "Particle", since the whole word has to match, while "particle" does, since case is ignored.
    // A present but empty section is a valid description and logs nothing.
    const CCase cases[] = {
        {"", " is empty; the effect shows nothing\r\n"},
        {"// nothing yet\r\n  ", " is empty; the effect shows nothing\r\n"},
        {"Material { \"smoke.fx\" }", " has no \"Particle\" section; the effect shows nothing\r\n"},
        {"Particles { Emit { Delay 1 } }", " has no \"Particle\" section; the effect shows nothing\r\n"},
        {"Particle { }", ""},
        {"Material { \"smoke.fx\" } particle { LifeTime { Base 5 } }", ""},
    };
    int file = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string name = "quiet" + std::to_string(++file) + ".txt";
        // Made before the load, so that it catches the line, and anew for each case, so that no
        // earlier case's line is in it.
        testsupport::ErrorLogCapture log;
        // A description without its section is no error for the caller: a system still comes back,
        // and only the log tells of the problem.
        ASSERT_NE(load(name, c.text), nullptr);
        EXPECT_EQ(log.messages(), *c.line ? "Particle description \"" + fileName(name) + "\"" + c.line : "");
        // Said once: the template is cached.
        load(name, c.text);
        // The log still holds the first line alone; a second one would mean that the file had been
        // read again.
        EXPECT_EQ(log.messages(), *c.line ? "Particle description \"" + fileName(name) + "\"" + c.line : "");
    }
}

TEST_F(ParticleDescriptionTest, TheCacheHoldsOneTemplatePerFile)
{
    CRefPtr<JParticleSystem2> first = load("fire.txt", "Particle { LifeTime { Base 300 } }");
    CRefPtr<JParticleSystem2> second;
    // A leading slash makes the name start at the resource root, so the directory given beside it
    // is ignored.
    Brak::loadParticleSystem(second, "/particles/fire.txt", "elsewhere");
    EXPECT_EQ(first.get(), second.get());
    // Backslashes count as slashes and the directory may be null. The name is brought to one form
    // before the cache is searched; otherwise this spelling would get a template of its own.
    Brak::loadParticleSystem(second, "particles\\fire.txt", nullptr);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(Brak::getParticleCacheSize(), 1u);

    // A file that fails throws on every request and is never cached.
    dir.write("particles/broken.txt", "Particle { Emit { Delay x } }");
    // Two rounds, because only the second can show that a failure was not remembered: it has to
    // throw again and not hand out something cached.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(Brak::loadParticleSystem(second, "broken.txt", "particles"), CStructuredDataText::exception);
        try {
            Brak::loadParticleSystem(second, "none.txt", "particles");
            // Reached only if the missing file did not throw, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "a missing file loads";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Can not open resource file"), std::string::npos) << e.what();
        }
    }
    // Still just the template of fire.txt, after four failed requests.
    EXPECT_EQ(Brak::getParticleCacheSize(), 1u);
    EXPECT_EQ(second.get(), first.get()) << "a failed request leaves the reference alone";
}

TEST_F(ParticleDescriptionTest, MaterialFilesAreSharedAndInlineMaterialsAreNot)
{
    // A material file holds what would stand between the braces of a Material section, without the
    // keyword or the braces.
    dir.write("particles/smoke_mat.txt", "\"smoke.fx\" float Alpha 0.5");
    CRefPtr<JParticleSystem2> a = load("a.txt", "Material \"smoke_mat.txt\" Particle { }");
    // Another spelling of the same file: a path from the root in place of a name relative to the
    // description's directory. Both have to lead to one cache entry.
    CRefPtr<JParticleSystem2> b = load("b.txt", "material \"/particles/smoke_mat.txt\" Particle { }");
    ASSERT_NE(a->getMaterial(), nullptr);
    // Compares the pointers, so this is about one shared object and not about equal contents.
    EXPECT_EQ(a->getMaterial(), b->getMaterial());
    EXPECT_EQ(Brak::getParticleMaterialCacheSize(), 1u);
    ASSERT_EQ(a->getMaterial()->getFloatParameters().count("Alpha"), 1u);

    // Both descriptions use this same text, so the different pointers below cannot come from
    // different contents. An inline material has no file name to be cached under.
    const char* const inlineText = "Material { \"smoke.fx\" float { Alpha 0.25 } } Particle { Size { Base 2 } }";
    CRefPtr<JParticleSystem2> c = load("c.txt", inlineText);
    CRefPtr<JParticleSystem2> d = load("d.txt", inlineText);
    ASSERT_NE(c->getMaterial(), nullptr);
    ASSERT_NE(d->getMaterial(), nullptr);
    EXPECT_NE(c->getMaterial(), d->getMaterial());
    // Had the reader stopped short of the material's closing brace, the Particle section would not
    // be found and the size would be the default 1.
    EXPECT_EQ(c->getSizeBaseSlot().getValueOr(0), 2.0f) << "the inline material is read to its end";
    EXPECT_EQ(Brak::getParticleMaterialCacheSize(), 1u);

    // A material file that fails is not cached either.
    dir.write("particles/bad_mat.txt", "\"smoke.fx\" float Alpha x");
    // The two descriptions have different names, so each is really read and asks for the bad
    // material again.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(loadError("e" + std::to_string(i) + ".txt", "Material bad_mat.txt Particle { }"), "");
    EXPECT_EQ(Brak::getParticleMaterialCacheSize(), 1u);
}

TEST(ParticleReaderTest, OptionalTwoFloatAndMatrixValues)
{
    // Used for vectors and matrices alike: first and last are the two components of a vector, or
    // elements 0 and 15 of a matrix.
    struct CCase {
        const char* text;
        bool found;
        float first, last;
    };
    const CCase vectors[] = {
        {"Size 2 3 Next", true, 2, 3},
        {"size { 2 3 } Next", true, 2, 3},
        {"Other 2 3", false, 0, 0},
    };
    for (const CCase& c : vectors) {
        SCOPED_TRACE(c.text);
        CStructuredDataText reader;
        reader.initFromText(c.text);
        D3DXVECTOR2 v;
        EXPECT_EQ(reader.readOptionalVector2("Size", v), c.found);
        EXPECT_EQ(v, D3DXVECTOR2(c.first, c.last));
        // Leaving the token in place when the key is absent is what makes entries optional: the
        // next read can then try the same word against its own key. After a braced value the
        // closing brace is consumed too, so Next follows in both forms.
        EXPECT_EQ(reader.getToken(), c.found ? "Next" : "Other") << "nothing consumed without the key";
    }
    const CCase matrices[] = {
        {"XForm 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 Next", true, 1, 16},
        {"XFORM { 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 } Next", true, 1, 16},
        {"Other 1", false, 0, 0},
    };
    for (const CCase& c : matrices) {
        SCOPED_TRACE(c.text);
        CStructuredDataText reader;
        reader.initFromText(c.text);
        // Zeroed because the reader leaves the array alone when the key is absent, and the last
        // case expects to find zeros.
        float m[16] = {};
        EXPECT_EQ(reader.readOptionalMatrix("XForm", m), c.found);
        EXPECT_EQ(m[0], c.first);
        // The sixteenth number in the last element shows that the full matrix was read and in
        // order.
        EXPECT_EQ(m[15], c.last);
        EXPECT_EQ(reader.getToken(), c.found ? "Next" : "Other");
    }
    CStructuredDataText reader;
    reader.initFromText("{ 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 }");
    float m[16];
    // After the sixteenth number the closing brace is due. The extra value has to end in an
    // exception, as the array has room for 16 floats only.
    EXPECT_THROW(reader.readMatrix(m), CStructuredDataText::exception) << "a seventeenth value";
}

} // namespace
