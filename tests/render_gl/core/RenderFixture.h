// A headless device handed to the render core, released from it again at
// the end of each test.
#pragma once

#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/RenderDevice.h"
#include "platform_gl/d3d9/DeviceFixture.h"

#include <string>
#include <vector>

namespace rendertest {

class RenderFixture : public testsupport::DeviceFixture {
protected:
    void SetUp() override
    {
        Brak::resetRenderCore();
        Brak::installRenderCore();
        DeviceFixture::SetUp();
    }

    void TearDown() override
    {
        Brak::setDevice(nullptr);
        Brak::resetRenderCore();
        DeviceFixture::TearDown();
    }

    // The device handed over and reset, as the framework does it.
    void startDevice()
    {
        Brak::setDevice(device);
        Brak::restoreDevice(true);
    }
};

// Records its notifications as "<name> create" etc. into a shared log.
class CRecordingNotify : public Brak::ID3DDeviceNotify {
public:
    CRecordingNotify(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    virtual ~CRecordingNotify() = default;

    void onCreateDevice() override { log.push_back(name + " create"); }
    void onDestroyDevice() override { log.push_back(name + " destroy"); }
    void onResetDevice() override { log.push_back(name + " reset"); }
    void onLostDevice() override { log.push_back(name + " lost"); }

    std::vector<std::string>& log;
    std::string name;
};

} // namespace rendertest
