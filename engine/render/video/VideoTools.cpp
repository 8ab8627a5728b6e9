#include "engine/render/video/VideoTools.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/render/video/SurfaceRenderer.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComSupport.h"
#include "platform/win32/Input.h"

namespace Brak {

namespace {

// The graph of the one playback in progress.
IGraphBuilder* graphBuilder = nullptr;
IMediaControl* mediaControl = nullptr;
IMediaPosition* mediaPosition = nullptr;
IMediaEvent* mediaEvent = nullptr;

void teardown()
{
    if (mediaControl) {
        OAFilterState state = State_Stopped;
        for (;;) {
            const HRESULT hr = mediaControl->GetState(INFINITE_TIMEOUT, &state);
            if (hr == VFW_S_STATE_INTERMEDIATE)
                continue;
            if (SUCCEEDED(hr) && (state == State_Running || state == State_Paused)) {
                mediaControl->Stop();
                continue;
            }
            break;
        }
        mediaControl->Release();
        mediaControl = nullptr;
    }
    if (mediaEvent) {
        mediaEvent->Release();
        mediaEvent = nullptr;
    }
    if (mediaPosition) {
        mediaPosition->Release();
        mediaPosition = nullptr;
    }
    if (graphBuilder) {
        graphBuilder->Release();
        graphBuilder = nullptr;
    }
}

std::vector<IPin*> unconnectedOutputPins()
{
    std::vector<IPin*> pins;
    IEnumFilters* filters = nullptr;
    if (FAILED(graphBuilder->EnumFilters(&filters)))
        return pins;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        IEnumPins* list = nullptr;
        if (SUCCEEDED(filter->EnumPins(&list))) {
            IPin* pin = nullptr;
            while (list->Next(1, &pin, nullptr) == S_OK) {
                PIN_DIRECTION direction = PINDIR_INPUT;
                IPin* other = nullptr;
                if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT && FAILED(pin->ConnectedTo(&other)))
                    pins.push_back(pin);
                else
                    pin->Release();
                if (other)
                    other->Release();
            }
            list->Release();
        }
        filter->Release();
    }
    filters->Release();
    return pins;
}

HRESULT buildGraph(const std::u16string& fileName, IDirect3DDevice9* device, CSurfaceRenderer** out)
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(&graphBuilder))))
        return E_FAIL;
    HRESULT hr = S_OK;
    auto* renderer = new CSurfaceRenderer(device, &hr);
    renderer->AddRef();
    if (FAILED(hr)) {
        renderer->Release();
        return hr;
    }
    *out = renderer;  // the caller's reference
    hr = graphBuilder->AddFilter(renderer, u"SURFACERENDERER");
    if (FAILED(hr))
        return hr;
    IBaseFilter* source = nullptr;
    hr = graphBuilder->AddSourceFilter(fileName.c_str(), u"SOURCE", &source);
    if (FAILED(hr))
        return hr;
    source->Release();

    IPin* input = nullptr;
    hr = renderer->FindPin(u"In", &input);
    if (FAILED(hr))
        return hr;
    bool connected = false;
    for (IPin* pin : unconnectedOutputPins()) {
        if (!connected && SUCCEEDED(graphBuilder->Connect(pin, input)))
            connected = true;
        pin->Release();
    }
    input->Release();
    // Every other stream (the sound) takes its default path.
    for (IPin* pin : unconnectedOutputPins()) {
        graphBuilder->Render(pin);
        pin->Release();
    }

    if (FAILED(hr = graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mediaControl))) ||
        FAILED(hr = graphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mediaPosition))) ||
        FAILED(hr = graphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&mediaEvent))))
        return hr;
    return mediaControl->Run();
}

bool skipKeyHeld()
{
    return (GetAsyncKeyState(VK_SPACE) & 0x8000) || (GetAsyncKeyState(VK_ESCAPE) & 0x8000) ||
           (GetAsyncKeyState(VK_LBUTTON) & 0x8000);
}

// One 40 ms step of the playing loop: true when playback must stop.
bool waitStep()
{
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    bool stop = false;
    if (SUCCEEDED(mediaEvent->GetEvent(&code, &param1, &param2, 40))) {
        stop = code == EC_COMPLETE;
        mediaEvent->FreeEventParams(code, param1, param2);
    }
    MSG message{};
    if (PeekMessageA(&message, nullptr, WM_KILLFOCUS, WM_KILLFOCUS, PM_NOREMOVE) ||
        PeekMessageA(&message, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_NOREMOVE))
        stop = true;
    // A close request (the window's, or a signal's) waits for no clip.
    if (PeekMessageA(&message, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) || terminationRequested())
        stop = true;
    if (skipKeyHeld()) {
        // Wait for the release, so the key does not reach the next screen.
        while (skipKeyHeld())
            Sleep(10);
        stop = true;
    }
    return stop;
}

} // namespace

JVideoTools::JVideoTools(IDirect3DDevice9* device) : device(device)
{
    if (!device)
        _com_issue_error(E_POINTER);
    device->AddRef();
}

JVideoTools::~JVideoTools() { device->Release(); }

HRESULT JVideoTools::play(const std::string& fileName)
{
    std::u16string wide;
    for (char c : fileName)
        wide += char16_t(static_cast<unsigned char>(c));
    return play(wide);
}

HRESULT JVideoTools::play(const std::u16string& fileName)
{
    // Keys pressed from here on count, even before the first wait step.
    platform::watchKeys();
    IDirect3DSurface9* backBuffer = nullptr;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr))
        return hr;
    CSurfaceRenderer* renderer = nullptr;
    hr = buildGraph(fileName, device, &renderer);
    if (FAILED(hr)) {
        teardown();
        if (renderer)
            renderer->Release();
        backBuffer->Release();
        return hr;
    }
    do {
        // At most one frame per step.
        if (renderer->pending > 0 && renderer->tryTakeBusy()) {
            device->StretchRect(renderer->getSurface(), nullptr, backBuffer, nullptr, D3DTEXF_NONE);
            device->Present(nullptr, nullptr, nullptr, nullptr);
            renderer->pending = 0;
            renderer->releaseBusy();
        }
    } while (!waitStep());
    teardown();
    renderer->Release();
    backBuffer->Release();
    return S_OK;
}

} // namespace Brak
