// Script members of the horizon: "sunAngle" and "moonAngle", radians as
// 4-byte floats.
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/DispatchRules.h"
#include "engine/world/sky/Horizon.h"

namespace Brak {

namespace {

using namespace dispatch;

// The getter and setter are template arguments, so one body serves both angles and each instance
// is a plain function that fits the table.
template <const float* (JHorizon::*Get)() const, void (JHorizon::*Set)(float)>
HRESULT angleMember(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // Relies on the object being a JHorizon, the class whose getDispatchMap hands out this table.
    auto& horizon = static_cast<JHorizon&>(*object);
    return property(
        flags, params, result,
        [&] {
            const float* v = (horizon.*Get)();
            // An angle whose getter gives null reads as 0.
            return floatResult(v ? *v : 0.0f);
        },
        [&](const VARIANT& argument) -> HRESULT {
            float number = 0;
            try {
                // The conversion can throw. It is caught here, before Set runs, so a bad argument
                // leaves the angle as it was.
                number = toFloat(argument);
            } catch (const _com_error&) {
                return DISP_E_BADVARTYPE;
            }
            (horizon.*Set)(number);
            return S_OK;
        });
}

const CDispatchMap::CEntry horizonMembers[] = {
    {-1, u"sunAngle", angleMember<&JHorizon::getSunAngle, &JHorizon::setSunAngle>},
    {-1, u"moonAngle", angleMember<&JHorizon::getMoonAngle, &JHorizon::setMoonAngle>},
    {0, nullptr, nullptr},
};

const CDispatchMap horizonMap(horizonMembers);

} // namespace

const CDispatchMap* JHorizon::getDispatchMap() const { return &horizonMap; }

} // namespace Brak
