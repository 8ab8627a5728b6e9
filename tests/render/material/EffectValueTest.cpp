/*
 * Checks how effect values get their names, source files and error text, how shader includes are
 * opened and counted, how the macro list is terminated, and how a stored effect follows device
 * notifications. The tests that need files share a fixture, which mounts a temporary directory as
 * the resource root and resets the process-wide resource state around each test. The stored-effect
 * test hands a FakeEffect to the value and reads the fake's log and counters to see which calls
 * reached it.
 */
#include "render/material/FakeEffect.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/D3DXInclude.h"
#include "engine/render/material/EffectMacros.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/ShaderException.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Brak;
using effecttest::FakeEffect;

namespace {

using StoredEffect = JValue<_com_ptr_t<ID3DXEffect>>;

// The directory is a member, so it is deleted only after TearDown has shut down the resource
// system that was mounted on it.
class EffectFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resource state is global, so leftovers from an earlier test must go before the new root
        // is mounted.
        reset();
        // Both files are called common.fxh but differ in content, so the text that was read tells
        // which directory a lookup chose.
        dir.write("common.fxh", "root");
        dir.write("Shaders/common.fxh", "shaders");
        dir.write("Shaders/glass.fx", "technique t {}");
        dir.write("Shaders/other.fx", "technique t {}");
        // A fatal failure here makes gtest skip the test body, so no test runs against an
        // unmounted root.
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override { reset(); }
    static void reset()
    {
        CD3DXInclude::closeAll();
        clearResourceCaches();
        shutdownResourceSystem();
    }
    static CRefPtr<JMappedMemory> open(const std::string& name)
    {
        CRefPtr<JMappedMemory> file;
        openResourceFile(file, name, nullptr);
        return file;
    }
    // The length comes from size, so the data needs no terminating zero.
    static std::string text(LPCVOID data, UINT size) { return std::string(static_cast<const char*>(data), size); }

    testsupport::TempDir dir;
};

TEST(ShaderException, NamedValuesQuoteTheNameUnnamedOnesGiveTheMessageAlone)
{
    // The second row holds a space and a trailing newline: both must come through unchanged, with
    // only the quoted name and one space put in front.
    struct Case {
        std::string name;
        std::string message;
        std::string text;
    } cases[] = {
        {"Shaders/glass.fx", "No valid techniques in shader", "\"Shaders/glass.fx\" No valid techniques in shader"},
        {"a b.fx", "(1,2): error: x\n", "\"a b.fx\" (1,2): error: x\n"},
        {"", "Shader compile error", "Shader compile error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CShaderException::format(c.name, c.message), c.text);

    // This value has no name, so the exception text must match the empty-name row above.
    CRefPtr<StoredEffect> unnamed(new StoredEffect(nullptr));
    EXPECT_STREQ(CShaderException(unnamed.get(), "Shader compile error").what(), "Shader compile error");
    // A null value pointer is accepted and treated like a value without a name.
    EXPECT_STREQ(CShaderException(nullptr, "m").what(), "m");
}

TEST_F(EffectFiles, TheValueNameComesFromTheFileAtValidationAndGoesAtInvalidation)
{
    CRefPtr<JMappedMemory> file = open("Shaders/glass.fx");
    CRefPtr<JMappedShader> shader(new JMappedShader(file.get(), ""));
    // Construction alone publishes neither name nor source file; both appear once
    // setInvalid(false) validates the value.
    EXPECT_EQ(shader->getEffectName(), "");
    EXPECT_EQ(shader->getSourceFile(), nullptr) << "the source is taken at validation";

    shader->setInvalid(false);
    EXPECT_EQ(shader->getSourceFile(), file.get());
    EXPECT_EQ(shader->getEffectName(), file->getName());
    // The expected text is built from file->getName(), so the test does not depend on how the
    // resource system spells the path.
    EXPECT_STREQ(CShaderException(shader.get(), "m").what(), ("\"" + file->getName() + "\" m").c_str());

    shader->setInvalid(true);
    EXPECT_EQ(shader->getEffectName(), "");
    EXPECT_EQ(shader->getSourceFile(), file.get()) << "the file is kept";

    // A given source name wins over the file's own.
    shader->setSourceName("glass");
    // The value was already invalid from the step before, so this shows that setting a name does
    // not validate it.
    EXPECT_TRUE(shader->isInvalid());
    shader->setInvalid(false);
    EXPECT_EQ(shader->getEffectName(), "glass");

    // A new source marks the value changed; validation takes it.
    CRefPtr<JMappedMemory> other = open("Shaders/other.fx");
    // The explicit name has to be emptied first, or "glass" would still win over the name of the
    // new file.
    shader->setSourceName("");
    shader->setSource(other.get());
    EXPECT_TRUE(shader->isInvalid());
    EXPECT_EQ(shader->getEffectName(), "");
    shader->setInvalid(false);
    EXPECT_EQ(shader->getSourceFile(), other.get());
    EXPECT_EQ(shader->getEffectName(), other->getName());

    // A clone shares the file and the name.
    CRefPtr<JSceneGraphObject> copy;
    shader->clone(copy, nullptr);
    // clone hands the copy back through a base type; the cast also proves that the copy kept its
    // dynamic type.
    auto* cloned = dynamic_cast<JMappedShader*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->getSource(), other.get());
    EXPECT_EQ(cloned->getEffectName(), other->getName());
    EXPECT_EQ(static_cast<ID3DXEffect*>(cloned->getValue()), nullptr) << "no device: no effect";
}

TEST_F(EffectFiles, LocalIncludesOpenFromTheRootSystemIncludesFromShaders)
{
    CD3DXInclude& include = getIncludeHandler();
    LPCVOID local = nullptr;
    LPCVOID system = nullptr;
    UINT localSize = 0;
    UINT systemSize = 0;
    ASSERT_EQ(include.Open(D3DXINC_LOCAL, "common.fxh", nullptr, &local, &localSize), S_OK);
    // The upper-case spelling must still find Shaders/common.fxh, so this covers the directory
    // choice and case-insensitive lookup together.
    ASSERT_EQ(include.Open(D3DXINC_SYSTEM, "COMMON.fxh", nullptr, &system, &systemSize), S_OK);
    EXPECT_EQ(text(local, localSize), "root");
    EXPECT_EQ(text(system, systemSize), "shaders");
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 2u);

    // Close identifies the include by the data pointer that Open returned, and each close lowers
    // the count by one.
    EXPECT_EQ(include.Close(local), S_OK);
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 1u);
    EXPECT_EQ(include.Close(system), S_OK);
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 0u);
}

TEST_F(EffectFiles, AMissingIncludeRaisesTheResourceErrorAndKeepsNothingOpen)
{
    LPCVOID data = nullptr;
    UINT size = 0;
    try {
        getIncludeHandler().Open(D3DXINC_SYSTEM, "missing.fxh", nullptr, &data, &size);
        // Reached only if Open returns instead of throwing.
        ADD_FAILURE() << "opened a missing include";
    } catch (const std::runtime_error& e) {
        // The message shows the name that was looked up: the system prefix is added in lower case.
        EXPECT_STREQ(e.what(), "Can not open resource file \"shaders/missing.fxh\"");
    }
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 0u);
}

TEST(EffectMacros, DeviceSetupLeavesAnEmptyTerminatedListAndReleaseClearsIt)
{
    // The hooks are global, so a copy is kept and put back at the end for later tests.
    CRenderCoreHooks saved = getRenderCoreHooks();
    installEffectTables();
    ASSERT_NE(getRenderCoreHooks().createSharedTables, nullptr);
    ASSERT_NE(getRenderCoreHooks().clearSharedTables, nullptr);

    addEffectMacro("LEFT", "1"); // cleared by the setup
    getRenderCoreHooks().createSharedTables();
    // The single entry is the terminator, whose name and definition are both null; "LEFT" is gone.
    ASSERT_EQ(getEffectMacros().size(), 1u);
    ASSERT_EQ(getEffectMacroList(), getEffectMacros().data());
    EXPECT_EQ(getEffectMacroList()->Name, nullptr);
    EXPECT_EQ(getEffectMacroList()->Definition, nullptr);

    clearEffectMacros();
    addEffectMacro("QUALITY", "2");
    terminateEffectMacros();
    // One macro plus the terminator; the size is asserted before entries 0 and 1 are indexed.
    ASSERT_EQ(getEffectMacros().size(), 2u);
    EXPECT_STREQ(getEffectMacroList()[0].Name, "QUALITY");
    EXPECT_STREQ(getEffectMacroList()[0].Definition, "2");
    EXPECT_EQ(getEffectMacroList()[1].Name, nullptr);

    getRenderCoreHooks().clearSharedTables();
    EXPECT_TRUE(getEffectMacros().empty());
    // Released tables give a null list, unlike the set-up but empty state, which gives a pointer
    // to a lone terminator.
    EXPECT_EQ(getEffectMacroList(), nullptr);
    getRenderCoreHooks() = saved;
}

// The stored variant holds what it was given: it is current from the start
// and never reads the effect, so it has no technique records (a material
// finds nothing to bind on it).
TEST(StoredEffect, NeverEvaluatesAndForwardsTheDeviceNotifications)
{
    FakeEffect fake;
    // The fake offers a valid technique, so empty records below mean that it was not looked at,
    // not that there was nothing to find.
    fake.techniques.push_back({"t", {}, true, {}});
    {
        // The smart pointer adds a reference to the fake's initial one, giving the 2 checked
        // further down.
        CRefPtr<StoredEffect> stored(new StoredEffect(_com_ptr_t<ID3DXEffect>(&fake)));
        EXPECT_TRUE(stored->isValid());
        stored->setInvalid(false);
        EXPECT_EQ(static_cast<ID3DXEffect*>(stored->getValue()), &fake);
        EXPECT_TRUE(stored->isValid());
        EXPECT_TRUE(stored->getTechniqueRecords().empty());
        EXPECT_TRUE(stored->getProceduralTextures().empty());
        // The fake logs GetDesc and ValidateTechnique, so an empty log shows that neither was
        // called.
        EXPECT_TRUE(fake.log.empty()) << "the effect was read";

        stored->onLostDevice();
        stored->onResetDevice();
        EXPECT_EQ(fake.lost, 1);
        EXPECT_EQ(fake.resets, 1);

        stored->setInvalid(true);
        // Invalidation has no effect here: the value stays valid and keeps its reference.
        EXPECT_TRUE(stored->isValid());
        EXPECT_EQ(fake.refs, 2u);
        stored->onDestroyDevice();
        EXPECT_EQ(fake.refs, 1u) << "the effect goes with the device";
        EXPECT_TRUE(stored->isValid());
        EXPECT_EQ(static_cast<ID3DXEffect*>(stored->getValue()), nullptr);

        // Without an effect the notifications do nothing.
        stored->onLostDevice();
        stored->onResetDevice();
        stored->onDestroyDevice();
        // Still 1 from the first notification, since the value no longer holds the effect.
        EXPECT_EQ(fake.lost, 1);
    }
    // Destroying the value must not release a second time; only the fake's own initial reference
    // is left.
    EXPECT_EQ(fake.refs, 1u);
}

} // namespace
