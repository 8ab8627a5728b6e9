// Connect-or-own: how the material's named parameters, its effect, a
// texture map's slots and a transform's inputs take a shared value or a
// constant of their own, and when that marks the owner changed.
#include "FakeTexture.h"

#include "engine/core/values/TransformControllers.h"
#include "engine/core/values/Value.h"
#include "engine/render/material/Material2.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Brak;

namespace {

using TexturePointer = _com_ptr_t<IDirect3DBaseTexture9>;

// Owners that count how often they are marked changed.
template <class Base>
class JCounting : public Base {
public:
    using Base::Base;
    // Calls of invalidate since the last settle, whether or not the owner was already marked at
    // the time.
    int marks = 0;
    // Clears the changed mark and the count.
    void settle()
    {
        // ensureValid goes first, so that a mark raised while the object brings itself up to date
        // is not counted against the step under test.
        this->ensureValid();
        marks = 0;
    }

protected:
    // Counts through virtual dispatch, so a mark made inside Base's constructor does not reach it;
    // the tests call settle before they read the count.
    void invalidate() override
    {
        ++marks;
        Base::invalidate();
    }
};
using JCountingMaterial = JCounting<JMaterial2>;

CRefPtr<JCountingMaterial> bareMaterial()
{
    // The cast gives the null the type of an effect value pointer, which selects the inherited
    // constructor that takes an effect.
    return new JCountingMaterial(static_cast<JMaterial2::EffectValue*>(nullptr));
}

// The three named tables the connect and constant forms are pinned on.
struct Vector3Table {
    using T = CVector3<float>;
    static const char* name() { return "float3"; }
    // The constants differ in the first component alone, so 0 to 3 give four distinct vectors and
    // a value taken from the wrong source shows up.
    T constant(int i) const { return T(float(i), 2.0f, 3.0f); }
    static void set(JMaterial2& m, const T& v) { m.setVector3ParameterValue("sunDir", v); }
    // Spelled differently from the name in set on purpose: both have to reach the entry the tests
    // look up as "sunDir", which pins that parameter names ignore case.
    static void connect(JMaterial2& m, JAbstractValue<T>* v) { m.connectVector3Parameter("SUNDIR", v); }
    static const auto& table(const JMaterial2& m) { return m.getVector3Parameters(); }
    static bool holds(JAbstractValue<T>& v, const T& c) { return v.getValue() == c; }
};

// The matrix setter is overloaded: a matrix is stored as a constant, a value pointer is connected.
// The parameter type of each wrapper picks the overload, also when the pointer is null.
struct MatrixTable {
    using T = CMatrix;
    static const char* name() { return "matrix"; }
    T constant(int i) const { return CMatrix::createTranslation(CVector3<float>(float(i), 0, 0)); }
    static void set(JMaterial2& m, const T& v) { m.setMatrixParameter("sunDir", v); }
    static void connect(JMaterial2& m, JAbstractValue<T>* v) { m.setMatrixParameter("SUNDIR", v); }
    static const auto& table(const JMaterial2& m) { return m.getMatrixParameters(); }
    // constant(i) puts i into _41 and is the same as the others elsewhere, so this one element
    // tells them apart: constant(3) has 3 there, the shared value 1.
    static bool holds(JAbstractValue<T>& v, const T& c) { return v.getValue()._41 == c._41; }
};

struct TextureTable {
    using T = TexturePointer;
    static const char* name() { return "texture"; }
    // Texture i of three, or none for 0.
    T constant(int i) const { return i ? T(const_cast<texturetest::FakeTexture*>(&textures[i % 3])) : T(); }
    // Passes the bare interface pointer; the value that stores it has to take its own reference,
    // as the smart pointer made by constant(3) is gone after the statement.
    static void set(JMaterial2& m, const T& v) { m.setTextureParameterValue("sunDir", v.GetInterfacePtr()); }
    static void connect(JMaterial2& m, JAbstractValue<T>* v) { m.setTextureParameter("SUNDIR", v); }
    static const auto& table(const JMaterial2& m) { return m.getTextureParameters(); }
    static bool holds(JAbstractValue<T>& v, const T& c)
    {
        // A texture value must also be valid to count as holding the constant, so an entry left
        // out of date fails even if its pointer matches.
        return v.isValid() && v.getValue().GetInterfacePtr() == c.GetInterfacePtr();
    }
    // constant(1), constant(2) and constant(3) give elements 1, 2 and 0, as 3 % 3 is 0. The
    // textures live in the table object, which must therefore outlive each value and material that
    // refers to them.
    texturetest::FakeTexture textures[3];
};

enum class Start { Absent, Own, Shared };
// ConnectShared uses the same value as Start::Shared, so that pair connects what is already held;
// ConnectOther always brings a different one.
enum class Op { ConnectShared, ConnectOther, ConnectNull, Constant };
// What the entry holds afterwards.
enum class Holds { Nothing, Shared, Other, Before, Fresh };

struct SlotCase {
    const char* what;
    Start start;
    Op op;
    // Exact number of invalidate calls the operation makes after the set-up has been settled.
    int marks;
    Holds holds;
    // Compared only when an entry is left, so it has no effect in the Nothing rows.
    bool connected;
    bool beforeTold; // the value held before heard of a change
};

// The rules behind the rows: connecting marks the material unless the very same value is already
// there, and connecting null removes the name and marks even if there was none. A constant marks
// only when it has to make a new own value; written into an existing own value it leaves the
// material unmarked and tells that value's dependents instead.
constexpr SlotCase kNamedCases[] = {
    {"connect: new name", Start::Absent, Op::ConnectShared, 1, Holds::Shared, true, false},
    {"connect: the same value", Start::Shared, Op::ConnectShared, 0, Holds::Before, true, false},
    {"connect: another value", Start::Shared, Op::ConnectOther, 1, Holds::Other, true, false},
    {"connect: over an own value", Start::Own, Op::ConnectShared, 1, Holds::Shared, true, false},
    {"connect: null, name absent", Start::Absent, Op::ConnectNull, 1, Holds::Nothing, false, false},
    {"connect: null, name present", Start::Shared, Op::ConnectNull, 1, Holds::Nothing, false, false},
    {"constant: new name", Start::Absent, Op::Constant, 1, Holds::Fresh, false, false},
    {"constant: own slot", Start::Own, Op::Constant, 0, Holds::Before, false, true},
    {"constant: connected slot", Start::Shared, Op::Constant, 1, Holds::Fresh, false, false},
};

// Runs each row on a new material: builds the start state, settles, performs one operation, then
// compares the table, the marks and the reference counts with the row.
template <class Table>
void runNamedCases()
{
    // Declared outside the loop, so the textures of TextureTable are destroyed after the values
    // and materials made in it.
    Table kind;
    using T = typename Table::T;
    for (const SlotCase& c : kNamedCases) {
        SCOPED_TRACE(std::string(Table::name()) + ", " + c.what);
        // Stands in for a dependent of the value held before. It is declared ahead of the values
        // and the material, so it is destroyed after them.
        CDependentObject told;
        CRefPtr<JValue<T>> shared(new JValue<T>(kind.constant(1)));
        CRefPtr<JValue<T>> other(new JValue<T>(kind.constant(2)));
        CRefPtr<JCountingMaterial> m = bareMaterial();
        // A neighbour under another name, to show that the operation touches only its own entry.
        m->setFloatParameter("other", 1.0f);
        if (c.start == Start::Own)
            Table::set(*m, kind.constant(0));
        else if (c.start == Start::Shared)
            Table::connect(*m, shared.get());
        // A reference to the live table, so the checks below see the state after the operation
        // without fetching it again.
        const auto& table = Table::table(*m);
        // Taken without a reference, to keep the counts checked below exact. Connecting over an
        // own value may destroy it, so after the operation this pointer is compared but never
        // followed.
        JAbstractValue<T>* before = table.count("sunDir") ? table.at("sunDir").get() : nullptr;
        if (before) {
            // Has to be valid before it is added, or a later change could not be seen as the step
            // from valid to not valid.
            told.setValid(true);
            told.addTo(*before);
        }
        // Last step of the set-up: the marks made by the neighbour and the start state must not
        // count for the operation.
        m->settle();

        switch (c.op) {
        case Op::ConnectShared: Table::connect(*m, shared.get()); break;
        case Op::ConnectOther: Table::connect(*m, other.get()); break;
        case Op::ConnectNull: Table::connect(*m, nullptr); break;
        case Op::Constant: Table::set(*m, kind.constant(3)); break;
        }

        EXPECT_EQ(m->marks, c.marks);
        EXPECT_EQ(m->isInvalid(), c.marks > 0);
        EXPECT_EQ(m->getFloatParameters().size(), 1u) << "other names stay";
        EXPECT_EQ(table.size(), c.holds == Holds::Nothing ? 0u : 1u);
        JAbstractValue<T>* now = table.count("sunDir") ? table.at("sunDir").get() : nullptr;
        switch (c.holds) {
        case Holds::Nothing: EXPECT_EQ(now, nullptr); break;
        case Holds::Shared: EXPECT_EQ(now, shared.get()); break;
        case Holds::Other: EXPECT_EQ(now, other.get()); break;
        case Holds::Before: EXPECT_EQ(now, before); break;
        case Holds::Fresh:
            ASSERT_NE(now, nullptr);
            // A constant over a connected entry must not end up in the shared value, so the entry
            // has to be a different object from each one known here.
            EXPECT_TRUE(now != before && now != shared.get() && now != other.get());
            EXPECT_EQ(now->getRefCount(), 1u) << "owned by the table alone";
            break;
        }
        if (now) {
            EXPECT_EQ(table.at("sunDir").connected, c.connected);
            // Whether written in place or into a fresh value, the constant must have arrived; 3 is
            // used by no start state or shared value.
            if (c.op == Op::Constant) {
                EXPECT_TRUE(Table::holds(*now, kind.constant(3)));
            }
        }
        // One reference is the test's own and the second the table's, so a count of 2 without an
        // entry, or 1 with it, would mean a leak or a missing reference.
        EXPECT_EQ(shared->getRefCount(), now == shared.get() ? 2u : 1u);
        EXPECT_EQ(other->getRefCount(), now == other.get() ? 2u : 1u);
        EXPECT_TRUE(Table::holds(*shared, kind.constant(1))) << "a shared value is never written";
        // Only a write into the own value reaches its dependents. Replacing or removing an entry
        // leaves the old value, and so this dependent, undisturbed.
        if (before) {
            EXPECT_EQ(!told.isValid(), c.beforeTold);
        }
    }
}

TEST(ParameterSlots, NamedTablesConnectOrOwn)
{
    runNamedCases<Vector3Table>();
    runNamedCases<MatrixTable>();
    runNamedCases<TextureTable>();
}

// A constant written again and again goes into its own value in place; once
// that entry has left its table or been connected, the next constant makes
// a fresh own value again.
template <class Table>
void runRewriteCases()
{
    // The ways an own value can lose its place before the next constant is set.
    enum class Between { Remove, ConnectShared, AnotherTable };
    const struct {
        const char* what;
        Between between;
    } cases[] = {
        {"removed", Between::Remove},
        {"connected", Between::ConnectShared},
        {"taken by another table", Between::AnotherTable},
    };
    Table kind;
    using T = typename Table::T;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Table::name()) + ", " + c.what);
        CRefPtr<JValue<T>> shared(new JValue<T>(kind.constant(1)));
        CRefPtr<JCountingMaterial> m = bareMaterial();
        Table::set(*m, kind.constant(0));
        // Goes into the value made by the line above, so the one entry holds constant 2 from here
        // on.
        Table::set(*m, kind.constant(2));
        const auto& table = Table::table(*m);
        ASSERT_EQ(table.size(), 1u);
        // Holds a reference, unlike the pointer in runNamedCases: the value must survive leaving
        // the table so that its content can be checked, and its address must not be reused by the
        // fresh value, which would make the comparison below meaningless.
        CRefPtr<JAbstractValue<T>> before(table.at("sunDir").get());
        EXPECT_TRUE(Table::holds(*before, kind.constant(2)));
        switch (c.between) {
        case Between::Remove: Table::connect(*m, nullptr); break;
        case Between::ConnectShared: Table::connect(*m, shared.get()); break;
        // A name belongs to one table at a time, so setting a float under it drops the entry from
        // the table under test.
        case Between::AnotherTable: m->setFloatParameter("sunDir", 5.0f); break;
        }
        m->settle();

        // In the third case this also takes the name back from the float table, and still marks
        // the material just once.
        Table::set(*m, kind.constant(3));
        EXPECT_EQ(m->marks, 1);
        ASSERT_EQ(table.size(), 1u);
        const auto& entry = table.at("sunDir");
        EXPECT_FALSE(entry.connected);
        ASSERT_NE(entry.get(), nullptr);
        EXPECT_TRUE(entry.get() != before.get() && entry.get() != shared.get());
        EXPECT_EQ(entry.get()->getRefCount(), 1u) << "owned by the table alone";
        EXPECT_TRUE(Table::holds(*entry.get(), kind.constant(3)));
        EXPECT_TRUE(Table::holds(*before, kind.constant(2))) << "the value that left is not written";
        EXPECT_TRUE(Table::holds(*shared, kind.constant(1))) << "a shared value is never written";
        // Zero in the first two cases because no float was set, in the third because the constant
        // took the name back.
        EXPECT_EQ(m->getFloatParameters().size(), 0u);
    }
}

TEST(ParameterSlots, AConstantAfterItsEntryLeftOrWasConnectedMakesAFreshValue)
{
    runRewriteCases<Vector3Table>();
    runRewriteCases<MatrixTable>();
    runRewriteCases<TextureTable>();
}

TEST(ParameterSlots, SunDirTwiceMakesOneValueAndMarksOnce)
{
    CRefPtr<JCountingMaterial> m = bareMaterial();
    m->settle();
    m->setVector3ParameterValue("sunDir", CVector3<float>(0, 1, 0));
    auto* first = m->getVector3Parameters().at("sunDir").get();
    // Marks stay at 1: the first call made the entry and marked the material, this one only writes
    // into the value already there.
    m->setVector3ParameterValue("sunDir", CVector3<float>(1, 0, 0));
    EXPECT_EQ(m->getVector3Parameters().at("sunDir").get(), first);
    EXPECT_EQ(first->getValue(), CVector3<float>(1, 0, 0));
    EXPECT_EQ(m->marks, 1);
}

TEST(ParameterSlots, ATextureConstantReplacesTheSharedTextureAndHoldsItsPointer)
{
    // Declared first, so it outlives the smart pointers to it; its count is 1 with no other
    // holder.
    texturetest::FakeTexture texture;
    CRefPtr<JValue<TexturePointer>> shared(new JValue<TexturePointer>(TexturePointer(&texture)));
    CRefPtr<JCountingMaterial> m = bareMaterial();
    m->setTextureParameter("mainTex", shared.get());
    m->settle();
    m->setTextureParameterValue("mainTex", nullptr);
    EXPECT_EQ(shared->getValue().GetInterfacePtr(), &texture) << "the shared texture stays as it was";
    auto* own = m->getTextureParameters().at("mainTex").get();
    ASSERT_NE(own, shared.get());
    EXPECT_EQ(own->getValue().GetInterfacePtr(), nullptr) << "none is a legal constant";

    // In place: the own value now holds the texture, counted.
    m->settle();
    // Another spelling again, and the own value made by the null constant is the one that must be
    // found and written.
    m->setTextureParameterValue("maintex", &texture);
    EXPECT_EQ(m->marks, 0);
    EXPECT_EQ(m->getTextureParameters().at("mainTex").get(), own);
    EXPECT_EQ(own->getValue().GetInterfacePtr(), &texture);
    EXPECT_EQ(texture.refs, 3) << "ours, the shared value's and the own value's";
    // Drops the own value with the material, then the shared one: the count goes from 3 to 2 to 1.
    m = nullptr;
    shared = nullptr;
    EXPECT_EQ(texture.refs, 1);
}

// Fixed slots: every connect marks the owner, stores and sets the flag,
// with no comparison with what the slot held.
TEST(ParameterSlots, FixedSlotsAlwaysMarkAndFollow)
{
    using EffectValue = JMaterial2::EffectValue;
    CRefPtr<JCountingMaterial> m = bareMaterial();
    CRefPtr<JCounting<JModelTextureMap>> map(new JCounting<JModelTextureMap>());
    CRefPtr<EffectValue> effect(new JValue<_com_ptr_t<ID3DXEffect>>(nullptr));
    CRefPtr<JMaterial2::TextureValue> texture(new JValue<TexturePointer>(TexturePointer()));
    CRefPtr<JAbstractValue<CMatrix>> transform(new JValue<CMatrix>(CMatrix::identity()));

    // Gives three slots of different types one interface, so that the same steps can run on each.
    struct Fixed {
        const char* what;
        JSceneGraphObject* value;
        // Refers to the owner's counter itself, so it follows later marks; both map rows read the
        // same one.
        const int& marks;
        // The rows cast the argument down without a check, so a row may be given only its own
        // value or null.
        std::function<void(JSceneGraphObject*)> connect;
        std::function<JSceneGraphObject*()> held;
        // The effect row reads no flag and simply answers true.
        std::function<bool()> connected;
        std::function<void()> settle;
    };
    const Fixed slots[] = {
        {"effect", effect.get(), m->marks,
            [&](JSceneGraphObject* v) { m->connectEffect(static_cast<EffectValue*>(v)); },
            [&] { return m->getEffect(); }, [] { return true; }, [&] { m->settle(); }},
        {"map texture", texture.get(), map->marks,
            [&](JSceneGraphObject* v) { map->connectTexture(static_cast<JMaterial2::TextureValue*>(v)); },
            [&] { return map->getTextureSlot().get(); }, [&] { return map->getTextureSlot().isConnected(); },
            [&] { map->settle(); }},
        {"map transform", transform.get(), map->marks,
            [&](JSceneGraphObject* v) { map->connectTransform(static_cast<JAbstractValue<CMatrix>*>(v)); },
            [&] { return map->getTransformSlot().get(); }, [&] { return map->getTransformSlot().isConnected(); },
            [&] { map->settle(); }},
    };
    for (const Fixed& slot : slots) {
        SCOPED_TRACE(slot.what);
        // The second round connects the value the slot already holds: it has to mark again, and
        // the count has to stay at 2 instead of growing by one each time.
        for (const bool again : {false, true}) {
            slot.settle();
            slot.connect(slot.value);
            EXPECT_EQ(slot.marks, 1) << "again " << again;
            EXPECT_EQ(slot.held(), slot.value);
            EXPECT_TRUE(slot.connected());
            EXPECT_EQ(slot.value->getRefCount(), 2u) << "again " << again;
        }
        slot.settle();
        slot.connect(nullptr);
        EXPECT_EQ(slot.marks, 1);
        EXPECT_EQ(slot.held(), nullptr);
        EXPECT_EQ(slot.value->getRefCount(), 1u);
    }

    // The material's own current effect connected again stays alive.
    m->connectEffect(effect.get());
    EffectValue* raw = effect.get();
    effect = nullptr;
    ASSERT_EQ(raw->getRefCount(), 1u);
    // The material now has the only reference. A connect that released the old value before taking
    // the new one would go from 1 to 0 and destroy the effect it is about to store.
    m->connectEffect(m->getEffect());
    EXPECT_EQ(m->getEffect(), raw);
    EXPECT_EQ(raw->getRefCount(), 1u);
}

TEST(ParameterSlots, TransformRotationAndScaleReplaceASharedInputOrWriteTheirOwn)
{
    using Q = CQuaternion<float>;
    using V = CVector3<float>;
    CRefPtr<JCounting<JPRSTransform>> prs(new JCounting<JPRSTransform>());
    // z = 1 and w = 0 are the sine and cosine of 90 degrees, so the turn is 180 degrees and takes
    // x to -x: _11 is -1, and -2 with the scale of 2.
    CRefPtr<JValue<Q>> spin(new JValue<Q>(Q(0, 0, 1, 0)));
    CRefPtr<JValue<V>> size(new JValue<V>(V(2, 2, 2)));
    prs->connectRotation(spin.get());
    prs->connectScale(size.get());
    prs->settle();
    EXPECT_FLOAT_EQ(prs->getValue()._11, -2.0f) << "half a turn about z, scaled by 2";

    // Connected: a new own input holding the constant, the transform marked
    // once per input, the shared values untouched and released.
    prs->setRotation(Q(0, 0, 0, 1));
    prs->setScale(V(3, 3, 3));
    EXPECT_EQ(prs->marks, 1) << "the second set finds the transform marked";
    EXPECT_FALSE(prs->getRotationSlot().isConnected());
    EXPECT_FALSE(prs->getScaleSlot().isConnected());
    EXPECT_NE(prs->getRotationSlot().get(), spin.get());
    EXPECT_NE(prs->getScaleSlot().get(), size.get());
    EXPECT_EQ(spin->getValue(), Q(0, 0, 1, 0));
    EXPECT_EQ(size->getValue(), V(2, 2, 2));
    EXPECT_EQ(spin->getRefCount(), 1u);
    EXPECT_EQ(size->getRefCount(), 1u);
    prs->settle();
    // The new rotation is the identity, so _11 is 1 times the scale of 3.
    EXPECT_FLOAT_EQ(prs->getValue()._11, 3.0f);

    // Own: written in place; the transform is not marked, only out of date.
    JAbstractValue<V>* ownScale = prs->getScaleSlot().get();
    prs->setRotation(Q(0, 0, 1, 0));
    prs->setScale(V(4, 4, 4));
    EXPECT_EQ(prs->marks, 0);
    // isInvalid is not the opposite of isValid: here both are false, as the transform carries no
    // changed mark while its computed value is out of date.
    EXPECT_FALSE(prs->isInvalid());
    EXPECT_EQ(prs->getScaleSlot().get(), ownScale);
    // Must be checked before getValue, which brings the transform up to date again.
    EXPECT_FALSE(prs->isValid()) << "the transform recomputes";
    EXPECT_FLOAT_EQ(prs->getValue()._11, -4.0f);
}

TEST(ParameterSlots, AMaterialFromAnEffectStartsChangedAndReleasesAllItHolds)
{
    using EffectValue = JMaterial2::EffectValue;
    CRefPtr<EffectValue> effect(new JValue<_com_ptr_t<ID3DXEffect>>(nullptr));
    CRefPtr<JMaterial2> m(new JMaterial2(effect.get()));
    EXPECT_EQ(m->getEffect(), effect.get());
    EXPECT_EQ(effect->getRefCount(), 2u);
    EXPECT_TRUE(m->isInvalid()) << "changed from the start";
    EXPECT_TRUE(m->getTextureParameters().empty() && m->getVectorParameters().empty() &&
                m->getVector3Parameters().empty() && m->getMatrixParameters().empty() &&
                m->getFloatParameters().empty() && m->getTextureMaps().empty() && m->getExternalSemantics().empty());
    EXPECT_TRUE(m->getGouraudLightingSlot().isEmpty());
    EXPECT_EQ(m->getApplyBlock(), nullptr);
    EXPECT_EQ(m->getRestoreBlock(), nullptr);
    EXPECT_EQ(m->getModeWord(JMaterial2::FillMode), 3u);
    EXPECT_EQ(m->getModeWord(JMaterial2::CullMode), 3u);

    // Everything the material holds goes back to one reference (ours).
    CRefPtr<JAbstractValue<float>> f(new JValue<float>(1.0f));
    CRefPtr<JAbstractValue<CVector3<float>>> v3(new JValue<CVector3<float>>(CVector3<float>()));
    CRefPtr<JAbstractValue<CVector4<float>>> v4(new JValue<CVector4<float>>(CVector4<float>()));
    CRefPtr<JAbstractValue<CMatrix>> matrix(new JValue<CMatrix>(CMatrix::identity()));
    CRefPtr<JMaterial2::TextureValue> texture(new JValue<TexturePointer>(TexturePointer()));
    CRefPtr<JAbstractValue<D3DMATERIAL9>> colours(new JValue<D3DMATERIAL9>(D3DMATERIAL9{}));
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    // Each part gets a name of its own, because a name used again in another table would release
    // the earlier part.
    m->connectFloatParameter("f", f.get());
    m->connectVector3Parameter("v3", v3.get());
    m->connectVectorParameter("v4", v4.get());
    m->setMatrixParameter("m", matrix.get());
    m->setTextureParameter("t", texture.get());
    m->connectGouraudLighting(colours.get());
    m->connectParameter("mainMap", map.get());
    // Own values as well, so that the release below runs with both kinds in the tables.
    m->setFloatParameter("own", 2.0f);
    m->setTextureParameterValue("ownTexture", nullptr);
    const JSceneGraphObject* held[] = {effect.get(), f.get(), v3.get(), v4.get(), matrix.get(), texture.get(),
        colours.get(), map.get()};
    // Ours and the material's: each connect has to take exactly one reference.
    for (const JSceneGraphObject* part : held)
        EXPECT_EQ(part->getRefCount(), 2u);
    m = nullptr;
    for (const JSceneGraphObject* part : held)
        EXPECT_EQ(part->getRefCount(), 1u);
}

} // namespace
