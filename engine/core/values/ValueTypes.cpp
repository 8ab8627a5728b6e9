// Every value type in use, instantiated once so that each compiles here.
#include "engine/core/values/Interpolator.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/ValueBlender.h"

namespace Brak {

// Explicitly instantiates the value, path and path interpolator templates, which makes the
// compiler generate their ordinary members even when nothing calls them. An element type that
// lacks an operation one of those members needs therefore fails to build here, not at some later
// first use. Each line may appear only once in the whole program.
template class JValue<float>;
template class JValue<bool>;
template class JValue<DWORD>;
template class JValue<int>;
template class JValue<CMatrix>;
template class JValue<CVector3<float>>;
template class JValue<CVector4<float>>;
template class JValue<CQuaternion<float>>;
template class JValue<CBoundingBox<float>>;
template class JValue<D3DXVECTOR2>;
template class JValue<D3DCOLORVALUE>;
template class JValue<D3DMATERIAL9>;
template class JValue<D3DVERTEXBUFFER_DESC>;
template class JValue<std::string>;
template class JValue<_com_ptr_t<IDirect3DBaseTexture9>>;
template class JValue<_com_ptr_t<ID3DXEffect>>;
template class JValue<_com_ptr_t<ID3DXFont>>;
template class JValue<_com_ptr_t<IDirectSoundBuffer8>>;

// The paths and the path interpolators cover the same six element types, so a type added to one
// list normally belongs in the other.
template class JPath<float>;
template class JPath<DWORD>;
template class JPath<bool>;
template class JPath<CVector3<float>>;
template class JPath<CVector4<float>>;
template class JPath<CQuaternion<float>>;
template class JPathInterpolator<float>;
template class JPathInterpolator<DWORD>;
template class JPathInterpolator<bool>;
template class JPathInterpolator<CVector3<float>>;
template class JPathInterpolator<CVector4<float>>;
template class JPathInterpolator<CQuaternion<float>>;

} // namespace Brak
