#include "app/ShellRoot.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/Framework.h"

void JShellRoot::update()
{
    if (Brak::isCloseRequested()) {
        Brak::clearCloseRequest();
        Brak::postQuitMessage(0);
    }
}

void JShellRoot::render(bool, Brak::IRenderContext&)
{
    if (IDirect3DDevice9* device = Brak::getDevice())
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColor, 1.0f, 0);
}

void installShellRoot()
{
    Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(new JShellRoot()));
}
