#include "engine/render/material/MappedShader.h"

#include "engine/core/files/ResourceName.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/D3DXInclude.h"
#include "engine/render/material/EffectMacros.h"
#include "engine/render/material/ProceduralImage.h"
#include "engine/render/material/ShaderException.h"
#include "platform/win32/PrintableText.h"
#include "platform/win32/System.h"

#include <cstring>
#include <string>

namespace Brak {

namespace {

constexpr int StageCount = 8;
constexpr int MaxProceduralSize = 4096;

// Every file the compiler left open is closed when the compile ends, however
// it ends.
struct CIncludeScope {
    CIncludeScope() = default;
    CIncludeScope(const CIncludeScope&) = delete;
    CIncludeScope& operator=(const CIncludeScope&) = delete;
    ~CIncludeScope() { CD3DXInclude::closeAll(); }
};

// The text of a compiler message buffer, up to its first NUL.
std::string bufferText(ID3DXBuffer* buffer)
{
    if (!buffer || !buffer->GetBufferPointer())
        return std::string();
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    const std::size_t size = buffer->GetBufferSize();
    std::size_t length = 0;
    while (length < size && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

bool isTextureType(D3DXPARAMETER_TYPE type)
{
    return type == D3DXPT_TEXTURE || type == D3DXPT_TEXTURE1D || type == D3DXPT_TEXTURE2D ||
        type == D3DXPT_TEXTURE3D || type == D3DXPT_TEXTURECUBE;
}

// The formats a texture shader fill can write.
bool isFillableFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_L8:
        return true;
    default:
        return false;
    }
}

std::string quoted(const char* text)
{
    return std::string("\"").append(platform::printableText(text ? text : "")).append("\"");
}

} // namespace

JMappedShader::JMappedShader(JMappedMemory* source, std::string name) : sourceName(std::move(name)), file(source) {}

JMappedShader::JMappedShader(const JMappedShader& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), sourceName(source.sourceName), file(source.file)
{
}

JMappedShader::~JMappedShader() = default;

void JMappedShader::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JMappedShader::setSource(JMappedMemory* source)
{
    markChanged();
    file = source;
}

void JMappedShader::setSourceName(std::string name)
{
    markChanged();
    sourceName = std::move(name);
}

std::string JMappedShader::fileName() const
{
    if (!sourceName.empty())
        return sourceName;
    return file ? file->getName() : std::string();
}

void JMappedShader::validate()
{
    sourceFile = file;
    if (effectName.empty())
        effectName = fileName();
    if (file && !getDevice())
        checkText();
    JAbstractValue::validate();
}

void JMappedShader::checkText()
{
    ID3DXBuffer* messages = nullptr;
    HRESULT hr;
    {
        CIncludeScope includes;
        hr = D3DXCheckEffect(file->getData(), file->getSize(), getEffectMacroList(), &getIncludeHandler(), &messages);
    }
    _com_ptr_t<ID3DXBuffer> output;
    output.Attach(messages);
    if (FAILED(hr))
        refuse(bufferText(output));
    file->unmap();
}

void JMappedShader::refuse(std::string message)
{
    if (value)
        storeEffect(nullptr);
    if (message.empty())
        message = "Shader compile error";
    compileError = message;
    throw CShaderException(this, message);
}

void JMappedShader::invalidate()
{
    JAbstractValue::invalidate();
    if (!effectName.empty() && effectName == fileName())
        effectName.clear();
}

void JMappedShader::onCreateDevice()
{
    IDirect3DDevice9& device = requireDevice();
    if (!file)
        return;
    ID3DXEffect* created = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT hr;
    {
        CIncludeScope includes;
        hr = D3DXCreateEffect(&device, file->getData(), file->getSize(), getEffectMacroList(), &getIncludeHandler(), 0,
            nullptr, &created, &messages);
    }
    _com_ptr_t<ID3DXEffect> effect;
    effect.Attach(created);
    _com_ptr_t<ID3DXBuffer> output;
    output.Attach(messages);
    if (FAILED(hr) || !effect)
        refuse(bufferText(output));
    compileError.clear();
    file->unmap();
    storeEffect(effect);
}

void JMappedShader::evaluate()
{
    JAbstractValue_1::evaluate();
    techniqueRecords.clear();
    if (!value)
        return;
    try {
        ID3DXEffect& effect = *value;
        IDirect3DDevice9& device = requireDevice();
        checkDirectX(effect.GetDesc(&effectDesc));
        for (UINT t = 0; t < effectDesc.Techniques; ++t) {
            const D3DXHANDLE technique = effect.GetTechnique(t);
            CTechniqueRecord& record = techniqueRecords.emplace_back();
            record.technique = technique;
            readPipeMaps(device, technique, record);
            if (FAILED(effect.ValidateTechnique(technique))) {
                techniqueRecords.pop_back();
                continue;
            }
            makeProceduralTextures(technique);
        }
    } catch (...) {
        techniqueRecords.clear();
        throw;
    }
    if (techniqueRecords.empty())
        throw CShaderException(this, "No valid techniques in shader");
}

void JMappedShader::readPipeMaps(IDirect3DDevice9& device, D3DXHANDLE technique, CTechniqueRecord& record)
{
    ID3DXEffect& effect = *value;
    const D3DXHANDLE annotation = effect.GetAnnotationByName(technique, "_pipe_maps");
    if (!annotation)
        return;
    D3DXTECHNIQUE_DESC techniqueDesc{};
    effect.GetTechniqueDesc(technique, &techniqueDesc);
    const std::string where = "Technique " + quoted(techniqueDesc.Name) + ": ";
    LPCSTR text = nullptr;
    if (FAILED(effect.GetString(annotation, &text)) || !text)
        throw CShaderException(this, where + "\"_pipe_maps\" is not a string");

    CStructuredDataText reader;
    reader.initFromText(text);
    while (!reader.atSectionEnd()) {
        CPipeMap map;
        map.name = reader.readString();
        reader.readInt(map.stage);
        if (map.stage < 0 || map.stage >= StageCount)
            throw CShaderException(this,
                where + "stage " + std::to_string(map.stage) + " of " + quoted(map.name.c_str()) + " is outside 0..7");
        record.pipeMaps.push_back(std::move(map));
    }
    for (const CPipeMap& map : record.pipeMaps) {
        const DWORD stage = static_cast<DWORD>(map.stage);
        checkDirectX(device.SetTexture(stage, nullptr));
        checkDirectX(device.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE));
    }
}

void JMappedShader::makeProceduralTextures(D3DXHANDLE technique)
{
    ID3DXEffect& effect = *value;
    for (UINT p = 0; p < effectDesc.Parameters; ++p) {
        const D3DXHANDLE parameter = effect.GetParameter(nullptr, p);
        if (!parameter || !effect.IsParameterUsed(parameter, technique))
            continue;
        D3DXPARAMETER_DESC desc{};
        checkDirectX(effect.GetParameterDesc(parameter, &desc));
        if (!desc.Semantic || lowerAscii(desc.Semantic) != "procedural_tx" || !isTextureType(desc.Type))
            continue;

        // Every annotation is checked before the device or the compiler sees it.
        const std::string where = "Parameter " + quoted(desc.Name) + ": ";
        auto annotation = [&](const char* name, D3DXPARAMETER_TYPE type, UINT count) {
            const D3DXHANDLE handle = effect.GetAnnotationByName(parameter, name);
            D3DXPARAMETER_DESC annotationDesc{};
            if (!handle || FAILED(effect.GetParameterDesc(handle, &annotationDesc)))
                throw CShaderException(this, where + "no annotation " + quoted(name));
            const UINT elements = annotationDesc.Elements ? annotationDesc.Elements : 1;
            const bool fits = type == D3DXPT_STRING ? annotationDesc.Elements == 0
                                                    : annotationDesc.Rows * annotationDesc.Columns * elements == count;
            if (annotationDesc.Type != type || !fits)
                throw CShaderException(this, where + "annotation " + quoted(name) + " has the wrong type");
            return handle;
        };
        LPCSTR function = nullptr;
        INT size[2] = {0, 0};
        INT format = 0;
        if (FAILED(effect.GetString(annotation("_function", D3DXPT_STRING, 0), &function)) || !function)
            throw CShaderException(this, where + "annotation \"_function\" has the wrong type");
        checkDirectX(effect.GetIntArray(annotation("_size", D3DXPT_INT, 2), size, 2));
        checkDirectX(effect.GetInt(annotation("_d3dFormat", D3DXPT_INT, 1), &format));
        for (const INT side : size) {
            if (side < 1 || side > MaxProceduralSize)
                throw CShaderException(this, where + "size " + std::to_string(size[0]) + " x " +
                    std::to_string(size[1]) + " is outside 1..4096");
        }
        if (!isFillableFormat(static_cast<D3DFORMAT>(format)))
            throw CShaderException(this, where + "format " + std::to_string(format) + " cannot be filled");

        if (!sourceFile)
            throw CShaderException(this, where + "the effect's text is no longer at hand for its texture shader");
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        {
            CIncludeScope includes;
            D3DXCompileShader(reinterpret_cast<LPCSTR>(sourceFile->getData()), sourceFile->getSize(), nullptr,
                &getIncludeHandler(), function, "tx_1_0", 0, &code, &errors, nullptr);
        }
        _com_ptr_t<ID3DXBuffer> compiled;
        compiled.Attach(code);
        _com_ptr_t<ID3DXBuffer> output;
        output.Attach(errors);
        sourceFile->unmap();
        const std::string compilerText = bufferText(output);
        if (!compiled) {
            std::string reason = compilerText;
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
                reason.pop_back();
            throw CShaderException(this, where + "the texture shader " + quoted(function) + " does not compile" +
                                             (reason.empty() ? std::string() : ": " + reason));
        }
        if (!compilerText.empty()) {
            std::string text = CShaderException::format(effectName, compilerText);
            if (text.back() != '\n')
                text += '\n';
            OutputDebugStringA(text.c_str());
        }

        ID3DXTextureShader* created = nullptr;
        D3DXCreateTextureShader(static_cast<const DWORD*>(compiled->GetBufferPointer()), &created);
        _com_ptr_t<ID3DXTextureShader> shader;
        shader.Attach(created);
        if (!shader)
            throw CShaderException(this, where + "the texture shader " + quoted(function) + " cannot be made");
        proceduralTextures[parameter] =
            new JProceduralImage(static_cast<D3DFORMAT>(format), UINT(size[0]), UINT(size[1]), shader);
    }
}

} // namespace Brak
