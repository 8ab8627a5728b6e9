/*
 * Packs six separately settable inputs into one D3DMATERIAL9. The text reader goes through the
 * setters, so it changes the input slots and not the material itself. validate registers this
 * object with the slots, evaluate copies their current values into the material, and invalidate
 * takes the registrations back. The alpha fields are split between two steps: validate clears
 * three of them and evaluate fills the diffuse one.
 */
#include "engine/core/values/MaterialController.h"

#include "engine/core/text/StructuredDataText.h"

namespace Brak {

namespace {

// Leaves out.a as it was; evaluate relies on this to keep the alphas cleared by validate.
void setColour(D3DCOLORVALUE& out, const CVector3<float>& c)
{
    out.r = c.x;
    out.g = c.y;
    out.b = c.z;
}

} // namespace

JMaterial::JMaterial()
    : ambient(Colour(1, 1, 1)),
      diffuse(Colour(1, 1, 1)),
      specular(Colour(0, 0, 0)),
      glossiness(0.0f),
      emissive(Colour(0, 0, 0)),
      opacity(1.0f)
{
}

JMaterial::JMaterial(const JMaterial& source, CloneMap* cloneMap) : JAbstractValue(source, cloneMap)
{
    ambient.cloneFrom(source.ambient, cloneMap);
    diffuse.cloneFrom(source.diffuse, cloneMap);
    specular.cloneFrom(source.specular, cloneMap);
    glossiness.cloneFrom(source.glossiness, cloneMap);
    emissive.cloneFrom(source.emissive, cloneMap);
    opacity.cloneFrom(source.opacity, cloneMap);
}

void JMaterial::validate()
{
    ambient.addDependent(*this);
    diffuse.addDependent(*this);
    specular.addDependent(*this);
    glossiness.addDependent(*this);
    emissive.addDependent(*this);
    opacity.addDependent(*this);
    // Diffuse.a is left out here because evaluate writes it from opacity on each run.
    value.Ambient.a = 0;
    value.Specular.a = 0;
    value.Emissive.a = 0;
}

void JMaterial::invalidate()
{
    opacity.removeDependent(*this);
    emissive.removeDependent(*this);
    glossiness.removeDependent(*this);
    specular.removeDependent(*this);
    diffuse.removeDependent(*this);
    ambient.removeDependent(*this);
    JAbstractValue::invalidate();
}

void JMaterial::evaluate()
{
    JAbstractValue::evaluate();
    // An emptied input reads as its default.
    setColour(value.Ambient, ambient.getValueOr(Colour(1, 1, 1)));
    setColour(value.Diffuse, diffuse.getValueOr(Colour(1, 1, 1)));
    // With diffuse (1, 1, 1) and opacity 0.5, Diffuse becomes (1, 1, 1, 0.5).
    value.Diffuse.a = opacity.getValueOr(1.0f);
    setColour(value.Specular, specular.getValueOr(Colour(0, 0, 0)));
    value.Power = glossiness.getValueOr(0.0f);
    setColour(value.Emissive, emissive.getValueOr(Colour(0, 0, 0)));
}

void JMaterial::readDescription(CStructuredDataText& reader)
{
    // Scratch values shared by the keys below; they are used only after a successful read, so an
    // absent key leaves its input unchanged.
    Colour c;
    float f = 0;
    // The combined key excludes the separate ones: once it is found, neither "Ambient" nor
    // "Diffuse" is looked for.
    if (reader.readOptionalVector3("AmbientAndDiffuse", c)) {
        setAmbient(c);
        setDiffuse(c);
    } else {
        if (reader.readOptionalVector3("Ambient", c))
            setAmbient(c);
        if (reader.readOptionalVector3("Diffuse", c))
            setDiffuse(c);
    }
    if (reader.readOptionalVector3("Emissive", c))
        setEmissive(c);
    if (reader.readOptionalFloat("Glossiness", f))
        setGlossiness(f);
    if (reader.readOptionalFloat("Opacity", f))
        setOpacity(f);
    if (reader.readOptionalVector3("Specular", c))
        setSpecular(c);
}

} // namespace Brak
