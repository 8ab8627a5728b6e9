// Light scopes without a device: a light layer that records what it would
// tell the device, and a registry that behaves like a reset device (a light
// takes its slot when it registers).
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/Light.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/light/LightScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace lighttest {

using Brak::CVector3;

// Records LightEnable as "+name" / "-name" (names through the device light
// table) and the last record set at each index.
class CRecordingLights : public Brak::CLightScope {
public:
    void setLight(int index, const D3DLIGHT9& record) override
    {
        records[index] = record;
        ++recordsSet;
    }
    void lightEnable(int index, bool on) override
    {
        const Brak::JLight* light = getDeviceLightTable().at(std::size_t(index));
        log.push_back((on ? "+" : "-") + light->getName());
    }
    // The log since the last call, sorted (lights switched together have no
    // order).
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> log;
    std::map<int, D3DLIGHT9> records;
    int recordsSet = 0;
};

// Objects get onResetDevice when they register while reset, onLostDevice
// when they leave; lose/restore notify everyone.
class CResetRegistry : public Brak::IDeviceNotifyRegistry {
public:
    void registerDeviceNotify(Brak::ID3DDeviceNotify* object, int registry) override
    {
        registries.push_back(registry);
        objects.push_back(object);
        if (reset)
            object->onResetDevice();
    }
    void unregisterDeviceNotify(Brak::ID3DDeviceNotify* object, int) override
    {
        const auto it = std::find(objects.begin(), objects.end(), object);
        if (it == objects.end())
            return;
        objects.erase(it);
        if (reset)
            object->onLostDevice();
    }
    void lose()
    {
        reset = false;
        for (Brak::ID3DDeviceNotify* object : std::vector<Brak::ID3DDeviceNotify*>(objects))
            object->onLostDevice();
    }
    void restore()
    {
        reset = true;
        for (Brak::ID3DDeviceNotify* object : std::vector<Brak::ID3DDeviceNotify*>(objects))
            object->onResetDevice();
    }

    std::vector<Brak::ID3DDeviceNotify*> objects;
    std::vector<int> registries;
    bool reset = true;
};

struct LightFixture : ::testing::Test {
    LightFixture()
    {
        Brak::resetRenderCore();
        Brak::setDeviceNotifyRegistry(&registry);
        Brak::installLights(&lights);
    }
    ~LightFixture() override
    {
        Brak::setDeviceNotifyRegistry(nullptr);
        Brak::resetRenderCore();
    }

    CRecordingLights lights;
    CResetRegistry registry;
};

inline Brak::CRefPtr<Brak::JDirectionalLight> directional(const std::string& name, const CVector3<float>& diffuse = {1, 1, 1},
    const CVector3<float>& ambient = {0, 0, 0})
{
    Brak::CRefPtr<Brak::JDirectionalLight> light(new Brak::JDirectionalLight(ambient, diffuse, {0, 0, 0}));
    light->setName(name);
    return light;
}

inline Brak::CRefPtr<Brak::JPointLight> point(const std::string& name, const CVector3<float>& position,
    const CVector3<float>& attenuation, const CVector3<float>& diffuse = {1, 1, 1}, const CVector3<float>& ambient = {0, 0, 0})
{
    Brak::CRefPtr<Brak::JPointLight> light(new Brak::JPointLight(ambient, diffuse, {0, 0, 0}, position, attenuation));
    light->setName(name);
    return light;
}

} // namespace lighttest
