// Brak::JImageSequence: a texture value that shows one of its frame
// textures, chosen by an alpha value in [0, 1): frame floor(n x alpha),
// with a small tolerance below whole numbers. The frames own their
// textures; the sequence only follows them.
#pragma once

#include "engine/core/values/ValueSlot.h"

#include <cstdint>
#include <vector>

namespace Brak {

class JImageSequence : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

    // Follows alpha (linked; null reads as 0) and takes the first
    // frameCount entries of frames (counted).
    JImageSequence(JAbstractValue<float>* alpha, std::uint32_t frameCount, TextureValue* const* frames);
    // Clone-map copy: a linked alpha and every frame are cloned through the
    // map; an own alpha becomes a new own value.
    JImageSequence(const JImageSequence& source, CloneMap* cloneMap);
    ~JImageSequence() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Linked alpha: replaced by a new own value (the sequence marked
    // changed first); own alpha: stores the number.
    void setAlpha(float alpha);
    // Marks the sequence changed and links value (counted).
    void setAlphaValue(JAbstractValue<float>* value);
    const CValueSlot<float>& getAlphaSlot() const { return alpha; }
    const std::vector<CRefPtr<TextureValue>>& getFrames() const { return frames; }

    // The base behaviour, then the same call on every frame.
    void setInvalid(bool value) override;

    // The frame that alpha selects among count frames:
    // nearest(count x alpha - 0.49999988f), ties to even, clamped to
    // [0, count - 1]; a NaN alpha (or no frames) gives 0.
    static std::uint32_t frameIndex(std::uint32_t count, float alpha);

protected:
    const CDispatchMap* getDispatchMap() const override;
    // The base registration, then depends on every frame and on alpha.
    void validate() override;
    void invalidate() override;
    // The chosen frame's texture; replaced only when it differs. An empty
    // sequence holds null.
    void evaluate() override;

private:
    std::vector<CRefPtr<TextureValue>> frames;
    CValueSlot<float> alpha;
};

} // namespace Brak
