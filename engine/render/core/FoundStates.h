// Brak::CFoundStates: render and texture-stage state changes that go back
// to the values found, last change first, when the set goes out of scope
// (also when a draw throws). For draws that must not lean on what the
// scene's last draw left, nor leave their own set-up behind.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <vector>

namespace Brak {

class CFoundStates {
public:
    explicit CFoundStates(IDirect3DDevice9& device) : device(device) {}
    CFoundStates(const CFoundStates&) = delete;
    CFoundStates& operator=(const CFoundStates&) = delete;
    ~CFoundStates()
    {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->stage < 0)
                device.SetRenderState(D3DRENDERSTATETYPE(it->type), it->value);
            else
                device.SetTextureStageState(DWORD(it->stage), D3DTEXTURESTAGESTATETYPE(it->type), it->value);
        }
    }

    void set(D3DRENDERSTATETYPE type, DWORD value)
    {
        DWORD was = 0;
        device.GetRenderState(type, &was);
        changes.push_back({-1, DWORD(type), was});
        device.SetRenderState(type, value);
    }
    void set(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
    {
        DWORD was = 0;
        device.GetTextureStageState(stage, type, &was);
        changes.push_back({int(stage), DWORD(type), was});
        device.SetTextureStageState(stage, type, value);
    }

private:
    struct CChange {
        int stage;
        DWORD type;
        DWORD value;
    };
    IDirect3DDevice9& device;
    std::vector<CChange> changes;
};

} // namespace Brak
