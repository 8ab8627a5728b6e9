// Effect materials on a headless device: effects written into a mounted
// temporary folder and compiled there, their calls logged, a camera in a
// moved frame, and batches that record what they saw.
#pragma once

#include "LoggingEffect.h"
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/light/LightScope.h"
#include "engine/render/material/D3DXInclude.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ShaderException.h"
#include "support/TempDir.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace materialtest {

// A mapped shader whose effect is wrapped in a logging effect.
class JLoggedShader : public Brak::JMappedShader {
public:
    using JMappedShader::JMappedShader;
    CLoggingEffect* logging() const { return static_cast<CLoggingEffect*>(value.GetInterfacePtr()); }
    // The calls so far (none before the effect is compiled).
    std::vector<std::string>& log()
    {
        static std::vector<std::string> none;
        if (!logging()) {
            none.clear();
            return none;
        }
        return logging()->log;
    }
    // The log entries that start with prefix, in order.
    std::vector<std::string> calls(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& entry : log())
            if (entry.rfind(prefix, 0) == 0)
                out.push_back(entry);
        return out;
    }
    ID3DXEffect* real() const { return logging() ? logging()->getReal() : nullptr; }

protected:
    void effectStored() override
    {
        JMappedShader::effectStored();
        if (value)
            value = _com_ptr_t<ID3DXEffect>(new CLoggingEffect(value));
    }
};

// A batch that counts its draws and notes the pass index and nesting depth
// it was drawn at; with loop set it runs the material's pass loop itself.
struct CRecordingBatch : Brak::CStateSorter::IBatch {
    explicit CRecordingBatch(Brak::JMaterial2* m = nullptr, bool loop = false) : material(m), loop(loop) {}
    void draw() override
    {
        ++draws;
        depths.push_back(Brak::getMaterialNestingDepth());
        if (material)
            passIndices.push_back(material->getPassIndex());
        if (loop && material)
            while (material->nextPass())
                ++passes;
        if (onDraw)
            onDraw();
    }
    Brak::JMaterial2* material;
    bool loop;
    int draws = 0;
    int passes = 0;
    std::vector<int> depths;
    std::vector<int> passIndices;
    std::function<void()> onDraw;
};

struct CCountingState : Brak::CStateSorter::CState {
    void apply() override { ++applied; }
    int applied = 0;
};

class MaterialFixture : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        savedHooks = Brak::getRenderCoreHooks();
        Brak::installMaterialTables();
        resetFiles();
        Brak::resetMaterialSystem();
        Brak::getEngineLights().reset();
        Brak::getRenderStats() = Brak::CRenderStats();
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        Brak::setCurrentStateSorter(nullptr);
        Brak::getEngineLights().reset();
        Brak::setDevice(nullptr);
        Brak::getRenderCoreHooks() = savedHooks;
        resetFiles();
        Brak::resetMaterialSystem();
        RenderFixture::TearDown();
    }
    static void resetFiles()
    {
        Brak::CD3DXInclude::closeAll();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }

    // A logged shader over a new file of that name and text.
    Brak::CRefPtr<JLoggedShader> shader(const std::string& name, const std::string& text)
    {
        dir.write(name, text);
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, nullptr);
        return new JLoggedShader(file.get(), "");
    }

    // The name of the technique the material chose ("" when none).
    static std::string chosen(const Brak::JMaterial2& material)
    {
        const auto* record = material.getTechnique();
        auto* effect = dynamic_cast<JLoggedShader*>(material.getEffect());
        if (!record || !effect || !effect->real())
            return "";
        D3DXTECHNIQUE_DESC desc{};
        effect->real()->GetTechniqueDesc(record->technique, &desc);
        return desc.Name ? desc.Name : "";
    }

    // The error text of binding, or "" when it binds.
    static std::string bindError(Brak::JMaterial2& material)
    {
        try {
            material.bindSemantics();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    static Brak::CRefPtr<Brak::JModelTextureMap> emptyMap() { return new Brak::JModelTextureMap(); }

    // A camera 5 units back from the origin, current.
    void makeCamera()
    {
        cameraHolder = new Brak::JGroup(Brak::CMatrix::createTranslation(Brak::CVector3<float>(0, 0, -5)));
        camera = new Brak::JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();
    }

    testsupport::TempDir dir;
    Brak::CRenderCoreHooks savedHooks;
    Brak::CRefPtr<Brak::JGroup> cameraHolder;
    Brak::CRefPtr<Brak::JCamera> camera;
};

// A vertex block drawing its position through the two camera semantics,
// and a white pixel block.
inline const char* const kCameraShaders = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
vertexshader vs { void main() { gl_Position = (inPosition * toCamera) * projection; } }
pixelshader white { void main() { oColor = vec4(1.0); } }
)";

} // namespace materialtest
