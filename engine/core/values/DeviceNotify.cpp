/*
 * Keeps one installed registry pointer and one character set number as plain globals, and routes
 * each registration to whichever registry is installed at the time of the call.
 */
#include "engine/core/values/DeviceNotify.h"
#include "engine/core/values/FontCharset.h"

namespace Brak {
namespace {
IDeviceNotifyRegistry* installedRegistry = nullptr;
int fontCharset = 0;
} // namespace

void setDeviceNotifyRegistry(IDeviceNotifyRegistry* registry) { installedRegistry = registry; }

IDeviceNotifyRegistry* getDeviceNotifyRegistry() { return installedRegistry; }

void registerDeviceNotify(ID3DDeviceNotify* object, int registry)
{
    // An object offered while no registry is installed is not remembered for a later one.
    if (installedRegistry)
        installedRegistry->registerDeviceNotify(object, registry);
}

void unregisterDeviceNotify(ID3DDeviceNotify* object, int registry)
{
    if (installedRegistry)
        installedRegistry->unregisterDeviceNotify(object, registry);
}

int getFontCharset() { return fontCharset; }

void setFontCharset(int charset) { fontCharset = charset; }

} // namespace Brak
