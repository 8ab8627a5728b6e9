// GLSL for the fixed-function pipeline, generated per state combination.
// Vertex stage: transform (row vectors, v * M; with vertex blending, the
// weighted sum over several world matrices), per-vertex lighting in view
// space with the material sources, texture-coordinate generation and
// texture transforms. Fragment stage: the texture-stage cascade (a stage
// without a texture passes the argument beside TEXTURE), specular add, fog
// (by eye distance, device depth or w) and alpha test.
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/FvfLayout.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace Brak::d3d9 {
namespace {

// Writes the GLSL text of a vertex and a fragment shader for one FfKey. generateFixedFunction
// counts the active texture stages and lights, then emits the vertex stage and the fragment stage
// in order, while the helpers only return pieces of text. What the key holds decides which lines
// exist; matrices, colours and light values are left as uniforms. The two shaders meet in vColor,
// vSpecular, vFogDistance and one vTex per stage, whose declarations must agree on both sides. In
// the fragment text, "cur" carries the colour from stage to stage and "t0", "t1" and so on hold
// the samples.
void append(std::string& s, const char* text) { s += text; }

std::string num(int i) { return std::to_string(i); }

// A float as a GLSL literal that reads back exactly.
std::string literal(float f)
{
    char text[32];
    // Nine significant digits are enough to restore any finite float.
    std::snprintf(text, sizeof(text), "%.9g", double(f));
    std::string s = text;
    // "%.9g" prints 2.0 as "2", which GLSL would read as an integer; it becomes "2.0". Text such
    // as "1e-06" is already a float literal.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// The name of a stage's texture sample ("t0" ...).
std::string texel(int stage)
{
    std::string name(1, 't');
    // A single digit, which is enough for stages 0 to 7.
    name += char('0' + stage);
    return name;
}

// A stage argument as a vec4 expression.
std::string argument(BYTE arg, int stage, bool hasSpecular)
{
    std::string v;
    // The mask strips the modifier bits, which are applied afterwards.
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "vColor"; break;
    // Before the first stage "cur" is set to vColor, so CURRENT in stage 0 means the diffuse
    // colour.
    case D3DTA_CURRENT: v = "cur"; break;
    case D3DTA_TEXTURE: v = texel(stage); break;
    case D3DTA_TFACTOR: v = "uTexFactor"; break;
    case D3DTA_SPECULAR: v = hasSpecular ? "vSpecular" : "vec4(0.0)"; break;
    case D3DTA_TEMP: v = "temp"; break;
    default: v = "vec4(1.0)"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE)
        v = "vec4((" + v + ").a)";
    // Applied after the alpha replicate, so an argument with both modifiers gives 1 - alpha in
    // every channel.
    if (arg & D3DTA_COMPLEMENT)
        v = "(vec4(1.0) - " + v + ")";
    return v;
}

// The operation on two arguments; swz is ".rgb" or ".a".
std::string operation(BYTE op, const std::string& a1, const std::string& a2, const std::string& swz, int stage)
{
    // The arguments are bracketed because the swizzle must apply to the whole expression. The
    // result itself is not bracketed: it has to be placed as a complete constructor argument.
    const std::string x = "(" + a1 + ")" + swz, y = "(" + a2 + ")" + swz;
    const std::string t = texel(stage);
    switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    case D3DTOP_MODULATE: return x + " * " + y;
    case D3DTOP_MODULATE2X: return "2.0 * " + x + " * " + y;
    case D3DTOP_MODULATE4X: return "4.0 * " + x + " * " + y;
    case D3DTOP_ADD: return x + " + " + y;
    case D3DTOP_ADDSIGNED: return x + " + " + y + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + x + " + " + y + " - 0.5)";
    case D3DTOP_SUBTRACT: return x + " - " + y;
    // Written out as x + y - x * y: 0.5 and 0.5 give 0.75, and the result cannot pass 1 for inputs
    // in 0..1.
    case D3DTOP_ADDSMOOTH: return x + " + " + y + " - " + x + " * " + y;
    // GLSL's mix takes the share of its second value, so the first argument stands second and gets
    // the weight alpha.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + y + ", " + x + ", vColor.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + y + ", " + x + ", " + t + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + y + ", " + x + ", uTexFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + y + ", " + x + ", cur.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return x + " + " + y + " * (1.0 - " + t + ".a)";
    // Expands both colours from 0..1 to -1..1 and copies the dot product to all channels. It reads
    // .rgb even when the result is used for alpha.
    case D3DTOP_DOTPRODUCT3:
        return "vec4(dot((" + a1 + ").rgb * 2.0 - 1.0, (" + a2 + ").rgb * 2.0 - 1.0))" + swz;
    case D3DTOP_BUMPENVMAP: return "cur" + swz; // perturbs the next stage's coordinates only
    default: return x; // unsupported operations pass the first argument
    }
}

// The condition under which a pixel is kept; "a" and "r" are the locals that the alpha test
// declares.
const char* compareOp(BYTE func)
{
    switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < r";
    case D3DCMP_EQUAL: return "a == r";
    case D3DCMP_LESSEQUAL: return "a <= r";
    case D3DCMP_GREATER: return "a > r";
    case D3DCMP_NOTEQUAL: return "a != r";
    case D3DCMP_GREATEREQUAL: return "a >= r";
    default: return "true";
    }
}

// Vertex blending: eye4 and (with normals) normal as the weighted sums over
// the blended matrices. The weights are the vertex's first n - 1 (missing
// ones read 0), the last is 1 minus their sum; indexed blending picks each
// matrix from the palette by the vertex's index bytes, in memory order.
std::string blendCode(const FfKey& key, bool needNormal)
{
    // The layout tells how many weights the vertex really holds and how its index bytes are
    // stored.
    const FvfLayout layout = layoutOf(key.fvf);
    const int n = key.blendMatrices;
    const int palette = key.indexedBlend ? kBlendPaletteSize : kBlendMatrices;
    std::string code;
    for (int i = 0; i < n - 1; ++i)
        code += "    float w" + num(i) + " = " + (i < layout.weights ? "aBlendWeight[" + num(i) + "]" : "0.0") + ";\n";
    // With three matrices and weights 0.5 and 0.3, the last weight is 1 - 0.5 - 0.3 = 0.2. With
    // one matrix there is nothing to subtract, and it is 1.
    code += "    float w" + num(n - 1) + " = 1.0";
    for (int i = 0; i < n - 1; ++i)
        code += " - w" + num(i);
    code += ";\n";
    if (key.indexedBlend) {
        // The 0.5 rounds to the nearest integer before the cast cuts off the fraction. The min
        // keeps a large index inside the uniform array. The other format arrives as a colour
        // scaled to 0..1, so it is multiplied by 255 and its channels are swizzled back.
        if (layout.indexFormat == D3DFVF_LASTBETA_UBYTE4)
            code += "    ivec4 bi = min(ivec4(aBlendIndex + 0.5), ivec4(" + num(palette - 1) + "));\n";
        else if (layout.indexFormat)
            code += "    ivec4 bi = min(ivec4(aBlendIndex.zyxw * 255.0 + 0.5), ivec4(" + num(palette - 1) + "));\n";
        else
            code += "    ivec4 bi = ivec4(0);\n";
    }
    code += "    vec4 p4 = vec4(aPosition.xyz, 1.0);\n    vec4 eye4 = vec4(0.0);\n";
    if (needNormal)
        code += "    vec3 normal = vec3(0.0);\n";
    for (int i = 0; i < n; ++i) {
        const std::string m = key.indexedBlend ? "bi[" + num(i) + "]" : num(i);
        code += "    eye4 += w" + num(i) + " * (p4 * uBlendWorldView[" + m + "]);\n";
        if (needNormal)
            code += "    normal += w" + num(i) + " * (aNormal * uBlendNormal[" + m + "]);\n";
    }
    // The weighted sum can leave w slightly off 1, and the projection that follows expects a
    // point.
    code += "    eye4.w = 1.0;\n";
    return code;
}

// Whether a stage's coordinates reach the fragment stage as plain 2D
// (u, v): a 2D texture, not projected, not moved by a bump stage before
// it. Those need no w and no divide.
bool usesName(const std::string& code, const std::string& name)
{
    // The cast to unsigned char is required: isalnum is undefined for negative values.
    auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Looks for the name as a whole word. "t1" is found in "(t1).rgb" but not inside a longer
    // identifier such as "t10" or "at1"; the search then goes on from the next character.
    for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1))
        if ((at == 0 || !identifier(code[at - 1])) &&
            (at + name.size() == code.size() || !identifier(code[at + name.size()])))
            return true;
    return false;
}

// Both shader stages ask this function, for the declaration as well as for the use of vTex. An
// answer that differed between them would give mismatched types, and the program would not link.
bool plainCoordinates(const FfKey& key, int stage)
{
    const auto& st = key.stages[stage];
    if (st.hasTexture == kVolumeTextureKind || st.hasTexture == kCubeTextureKind)
        return false;
    if (st.transformFlags & D3DTTFF_PROJECTED)
        return false;
    // The bump offset is added after the divide by w, so the stage after a bump stage needs the
    // vec4 form.
    return !(stage > 0 && key.stages[stage - 1].colorOp == D3DTOP_BUMPENVMAP);
}

} // namespace

void generateFixedFunction(const FfKey& key, std::string& vs, std::string& fs)
{
    const DWORD fvf = key.fvf;
    const bool transformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    const bool hasNormal = (fvf & D3DFVF_NORMAL) != 0;
    const bool hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    const bool hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
    // The field can hold values above 8, and the cap keeps the attributes within the locations
    // reserved for them.
    const int texCount = int(std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8));
    int stageCount = 0;
    // The cascade ends at the first stage that is disabled or 0, even if later ones are set.
    while (stageCount < 8 && key.stages[stageCount].colorOp != 0 && key.stages[stageCount].colorOp != D3DTOP_DISABLE)
        ++stageCount;
    int lightCount = 0;
    // Light types must be packed from slot 0: the first zero ends the list.
    while (lightCount < 8 && key.lightTypes[lightCount])
        ++lightCount;
    const bool lit = key.lighting != 0;
    const bool needEye = !transformed;
    const bool needNormal = !transformed && hasNormal;

    // ---- vertex stage ----
    vs = "#version 330 core\n";
    append(vs, "layout(location = 0) in vec4 aPosition;\n");
    if (hasNormal)
        append(vs, "layout(location = 1) in vec3 aNormal;\n");
    if (hasDiffuse)
        append(vs, "layout(location = 2) in vec4 aDiffuse;\n");
    if (hasSpecular)
        append(vs, "layout(location = 3) in vec4 aSpecular;\n");
    // Locations are fixed whatever the format holds: coordinate sets take 4 to 11, so the blend
    // inputs start at 12. Code that feeds the attributes has to use the same numbers.
    for (int i = 0; i < texCount; ++i)
        vs += "layout(location = " + num(4 + i) + ") in vec4 aTex" + num(i) + ";\n";
    // Vertices already in screen space skip blending, as they skip the other transforms.
    const bool blended = !transformed && key.blendMatrices > 0;
    if (blended) {
        const int palette = key.indexedBlend ? kBlendPaletteSize : kBlendMatrices;
        append(vs, "layout(location = 12) in vec4 aBlendWeight;\nlayout(location = 13) in vec4 aBlendIndex;\n");
        vs += "uniform mat4 uBlendWorldView[" + num(palette) + "];\nuniform mat3 uBlendNormal[" + num(palette) + "];\n";
    }
    append(vs, "uniform mat4 uWorldView;\nuniform mat4 uProj;\nuniform mat3 uNormalMatrix;\n"
               "uniform vec4 uViewport;\nuniform vec2 uHalfPixel;\nuniform mat4 uTexMatrix[8];\n");
    if (lit) {
        append(vs, "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\nuniform float uMatPower;\n"
                   "uniform vec4 uAmbient;\n");
        // GLSL has no zero-length arrays, so the light arrays are declared only when there is a
        // light.
        if (lightCount)
            vs += "uniform vec3 uLightPos[" + num(lightCount) + "], uLightDir[" + num(lightCount) +
                  "];\nuniform vec4 uLightDiffuse[" + num(lightCount) + "], uLightSpecular[" + num(lightCount) +
                  "], uLightAmbient[" + num(lightCount) + "], uLightAtt[" + num(lightCount) + "], uLightSpot[" +
                  num(lightCount) + "];\n";
    }
    // Depth-based fog is linear on screen, as Direct3D interpolates z.
    const bool screenLinearFog = key.fogSource == kFogDepth || key.fogSource == kFogVertexZ;
    // The fragment stage repeats the noperspective qualifier; the two declarations have to match.
    vs += "out vec4 vColor;\nout vec4 vSpecular;\n" + std::string(screenLinearFog ? "noperspective " : "") +
          "out float vFogDistance;\n";
    for (int i = 0; i < stageCount; ++i)
        vs += std::string(plainCoordinates(key, i) ? "out vec2 vTex" : "out vec4 vTex") + num(i) + ";\n";
    append(vs, "void main() {\n");
    if (transformed) {
        // Screen-space vertex: x, y in pixels, z in 0..1, w = 1/w.
        vs += "    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
              "    vec2 ndc = vec2((aPosition.x + " + literal(kPixelOffsetX) + " - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
              "                    1.0 - (aPosition.y + " + literal(kPixelOffsetY) + " - uViewport.y) / uViewport.w * 2.0);\n"
              "    gl_Position = vec4(ndc, aPosition.z, 1.0) * w;\n"
              "    vec3 eye = vec3(0.0);\n    vec3 normal = vec3(0.0, 0.0, -1.0);\n";
    } else if (blended) {
        // Declares eye4, and also normal when the vertex has one; the branches below must not
        // declare it a second time.
        vs += blendCode(key, needNormal);
        append(vs, "    vec3 eye = eye4.xyz;\n    gl_Position = eye4 * uProj;\n");
        if (needNormal && key.normalize)
            append(vs, "    normal = normalize(normal);\n");
        else if (!needNormal)
            append(vs, "    vec3 normal = vec3(0.0, 0.0, -1.0);\n");
    } else {
        append(vs, "    vec4 eye4 = vec4(aPosition.xyz, 1.0) * uWorldView;\n"
                   "    vec3 eye = eye4.xyz;\n"
                   "    gl_Position = eye4 * uProj;\n");
        // Without a vertex normal a constant one is declared, because lighting and coordinate
        // generation name it regardless.
        if (needNormal)
            vs += std::string("    vec3 normal = aNormal * uNormalMatrix;\n") +
                  (key.normalize ? "    normal = normalize(normal);\n" : "");
        else
            append(vs, "    vec3 normal = vec3(0.0, 0.0, -1.0);\n");
    }
    (void)needEye;
    // A vertex without colours counts as white with no specular.
    const std::string vertexDiffuse = hasDiffuse ? "aDiffuse" : "vec4(1.0)";
    const std::string vertexSpecular = hasSpecular ? "aSpecular" : "vec4(0.0)";
    if (lit) {
        // Picks the material uniform or a vertex colour for one lighting term. A source that names
        // a colour the vertex lacks falls back to the material, so the text never refers to an
        // undeclared attribute.
        auto source = [&](BYTE src, const char* material) -> std::string {
            if (!key.colorVertex || src == D3DMCS_MATERIAL)
                return material;
            if (src == D3DMCS_COLOR1)
                return hasDiffuse ? "aDiffuse" : material;
            return hasSpecular ? "aSpecular" : material;
        };
        vs += "    vec4 md = " + source(key.diffuseSource, "uMatDiffuse") + ";\n";
        vs += "    vec4 ma = " + source(key.ambientSource, "uMatAmbient") + ";\n";
        vs += "    vec4 ms = " + source(key.specularSource, "uMatSpecular") + ";\n";
        vs += "    vec4 me = " + source(key.emissiveSource, "uMatEmissive") + ";\n";
        append(vs, "    vec3 amb = vec3(0.0), dif = vec3(0.0), spec = vec3(0.0);\n");
        // In view space the eye is the origin, so -eye points from the vertex to the viewer.
        // Without a local viewer one fixed direction serves for all vertices.
        append(vs, key.localViewer ? "    vec3 toEye = normalize(-eye);\n" : "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n");
        for (int i = 0; i < lightCount; ++i) {
            const std::string n = num(i);
            // The braces give each light its own scope, so L, att and the other locals can repeat.
            vs += "    {\n        vec3 L; float att = 1.0;\n";
            if (key.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
                // The light's direction points away from it, while L points towards it. There is
                // no distance, so att stays 1.
                vs += "        L = -uLightDir[" + n + "];\n";
            } else {
                // k holds the constant, linear and quadratic factors, with the range in w. With
                // factors 1, 0 and 0.01, a distance of 10 gives 1 / (1 + 0 + 1) = 0.5; beyond the
                // range the light adds nothing. A vertex exactly at the light gets a fixed
                // direction instead of a division by zero.
                vs += "        vec3 d = uLightPos[" + n + "] - eye; float dist = length(d);\n"
                      "        L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n"
                      "        vec4 k = uLightAtt[" + n + "];\n"
                      "        att = dist > k.w ? 0.0 : 1.0 / max(k.x + k.y * dist + k.z * dist * dist, 1e-6);\n";
                // rho is the cosine of the angle from the spot's axis, so larger means nearer the
                // centre. Above s.x the light is full, at or below s.y it is off, and in between
                // it falls off with the power s.z.
                if (key.lightTypes[i] == D3DLIGHT_SPOT)
                    vs += "        vec4 s = uLightSpot[" + n + "];\n"
                          "        float rho = dot(-L, uLightDir[" + n + "]);\n"
                          "        float spot = rho > s.x ? 1.0 : (rho <= s.y ? 0.0 : pow(max((rho - s.y) / max(s.x - s.y, 1e-6), 0.0), s.z));\n"
                          "        att *= spot;\n";
            }
            // Ambient light ignores the normal, whereas diffuse light is scaled by ndl, which is
            // cut to 0 on the far side.
            vs += "        float ndl = max(dot(normal, L), 0.0);\n"
                  "        amb += uLightAmbient[" + n + "].rgb * att;\n"
                  "        dif += uLightDiffuse[" + n + "].rgb * ndl * att;\n";
            // Vertices facing away from the light get no highlight, even where the half vector
            // would give one.
            if (key.specular)
                vs += "        if (ndl > 0.0) {\n"
                      "            vec3 h = normalize(L + toEye);\n"
                      "            spec += uLightSpecular[" + n + "].rgb * pow(max(dot(normal, h), 0.0), uMatPower) * att;\n"
                      "        }\n";
            vs += "    }\n";
        }
        // Alpha comes from the diffuse source alone; lights do not change it. Specular stays in
        // its own output, so the fragment stage can add it after the textures.
        append(vs, "    vColor = vec4(clamp(me.rgb + ma.rgb * (uAmbient.rgb + amb) + md.rgb * dif, 0.0, 1.0), clamp(md.a, 0.0, 1.0));\n"
                   "    vSpecular = vec4(clamp(ms.rgb * spec, 0.0, 1.0), 1.0);\n");
    } else {
        // Unlit vertices pass their colours through without a clamp here.
        vs += "    vColor = " + vertexDiffuse + ";\n    vSpecular = " + vertexSpecular + ";\n";
    }
    // Uses only z and w of the position, which the half-pixel shift further down leaves alone.
    switch (key.fogSource) {
    case kFogDepth: append(vs, "    vFogDistance = gl_Position.z / gl_Position.w;\n"); break;
    case kFogW: append(vs, "    vFogDistance = gl_Position.w;\n"); break;
    case kFogVertexZ: append(vs, "    vFogDistance = aPosition.z;\n"); break;
    default: append(vs, "    vFogDistance = abs(eye.z);\n"); break;
    }
    // Multiplied by w so that the shift is still the same size on screen after the divide.
    // Screen-space vertices got their pixel offset above.
    if (!transformed)
        append(vs, "    gl_Position.xy += uHalfPixel * gl_Position.w;\n");
    for (int i = 0; i < stageCount; ++i) {
        const auto& st = key.stages[i];
        const std::string n = num(i);
        // The low half names the vertex's coordinate set and the high half a generated source. The
        // set need not have the stage's own number.
        const int index = int(st.texCoordIndex & 0xFFFF);
        const DWORD gen = st.texCoordIndex & 0xFFFF0000u;
        std::string coord;
        int size = 2;
        // Generated coordinates need view-space values, which a screen-space vertex does not have;
        // it falls through to its own coordinate set.
        if (gen == D3DTSS_TCI_CAMERASPACENORMAL && !transformed) {
            coord = "vec4(normal, 1.0)";
            size = 3;
        } else if (gen == D3DTSS_TCI_CAMERASPACEPOSITION && !transformed) {
            coord = "vec4(eye, 1.0)";
            size = 3;
        } else if (gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR && !transformed) {
            coord = "vec4(reflect(normalize(eye), normalize(normal)), 1.0)";
            size = 3;
        } else if (index < texCount) {
            // Each set has two bits from bit 16 up, and the codes do not follow the component
            // count: 0 means 2, 1 means 3, 2 means 4 and 3 means 1. For set 1 the bits are 18 and
            // 19, and the value 1 there gives 3 components.
            static const int sizes[4] = {2, 3, 4, 1};
            size = sizes[(fvf >> (16 + 2 * index)) & 3];
            // Missing components read as 1 (the first) and 0 (the rest), so
            // a 2D coordinate meets the matrix as (u, v, 1, 0).
            const std::string a = "aTex" + num(index);
            if (size == 1)
                coord = "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
            else if (size == 2)
                coord = "vec4(" + a + ".xy, 1.0, 0.0)";
            else if (size == 3)
                coord = "vec4(" + a + ".xyz, 1.0)";
            else
                coord = a;
        } else {
            coord = "vec4(0.0)";
        }
        // The mask removes the projected flag and leaves the component count; 0 means the texture
        // matrix is not applied.
        const DWORD count = st.transformFlags & 0xFF;
        if (count != 0)
            coord = coord + " * uTexMatrix[" + n + "]";
        if (plainCoordinates(key, i)) {
            vs += "    vTex" + n + " = (" + coord + ").xy;\n";
            continue;
        }
        vs += "    vTex" + n + " = " + coord + ";\n";
        if (st.transformFlags & D3DTTFF_PROJECTED) {
            // With a count of 3, the last component is z, so z is copied to w and the fragment
            // stage computes xy / z. Without a transform, the set's own size decides. The index is
            // kept within 0..3.
            const int last = count ? int(count) - 1 : size - 1;
            const char* comp[4] = {"x", "y", "z", "w"};
            // Projected coordinates are divided in the fragment stage by the
            // last component; keep it in w.
            vs += "    vTex" + n + ".w = vTex" + n + "." + comp[last < 0 ? 0 : (last > 3 ? 3 : last)] + ";\n";
        } else {
            // The fragment stage divides by w for each coordinate that is not plain, and a 1 makes
            // that divide harmless.
            vs += "    vTex" + n + ".w = 1.0;\n";
        }
    }
    append(vs, "}\n");

    // ---- fragment stage ----
    fs = "#version 330 core\n";
    fs += "in vec4 vColor;\nin vec4 vSpecular;\n" + std::string(screenLinearFog ? "noperspective " : "") +
          "in float vFogDistance;\n";
    for (int i = 0; i < stageCount; ++i) {
        fs += std::string(plainCoordinates(key, i) ? "in vec2 vTex" : "in vec4 vTex") + num(i) + ";\n";
        // The sampler's type follows the texture kind in the key, and a stage without a texture
        // declares none.
        if (key.stages[i].hasTexture)
            fs += std::string(key.stages[i].hasTexture == kVolumeTextureKind ? "uniform sampler3D"
                              : key.stages[i].hasTexture == kCubeTextureKind ? "uniform samplerCube"
                                                                             : "uniform sampler2D") +
                  " uTex" + num(i) + ";\n";
    }
    bool bumps = false;
    // Stops one short of the last stage: a bump there has no next stage whose coordinates it could
    // move.
    for (int i = 0; i + 1 < stageCount; ++i)
        bumps = bumps || key.stages[i].colorOp == D3DTOP_BUMPENVMAP;
    if (bumps)
        append(fs, "uniform vec4 uBumpEnv[8];\n");
    // Starting from vColor makes a shader with no active stages show the vertex colour.
    append(fs, "uniform vec4 uTexFactor;\nuniform vec4 uFogColor;\nuniform vec4 uFogParams;\nuniform float uAlphaRef;\n"
               "out vec4 fragColor;\nvoid main() {\n    vec4 cur = vColor;\n    vec4 temp = vec4(0.0);\n");
    for (int i = 0; i < stageCount; ++i) {
        const auto& st = key.stages[i];
        const std::string n = num(i);
        // After a bump stage the 2D coordinates move by its matrix times
        // the (du, dv) of its texture: (u + M00 du + M10 dv, v + M01 du + M11 dv).
        const bool bumped = i > 0 && key.stages[i - 1].colorOp == D3DTOP_BUMPENVMAP &&
                            key.stages[i - 1].hasTexture && st.hasTexture &&
                            st.hasTexture != kVolumeTextureKind && st.hasTexture != kCubeTextureKind;
        // Without a texture, an operation on TEXTURE and another argument
        // passes the other one: the default stage 0 shows the diffuse
        // colour and alpha. Other uses of the texture read the diffuse colour.
        auto stageOp = [&](BYTE op, BYTE arg1, BYTE arg2, const char* swz) {
            const bool texture1 = arg1 == D3DTA_TEXTURE, texture2 = arg2 == D3DTA_TEXTURE;
            // With MODULATE of TEXTURE and CURRENT, only CURRENT is kept. Both arguments being
            // TEXTURE is left to the operation itself, as is the dot product.
            if (!st.hasTexture && texture1 != texture2 && op != D3DTOP_DOTPRODUCT3)
                op = texture1 ? D3DTOP_SELECTARG2 : D3DTOP_SELECTARG1;
            return operation(op, argument(arg1, i, hasSpecular), argument(arg2, i, hasSpecular), swz, i);
        };
        const std::string rgb = stageOp(st.colorOp, st.colorArg1, st.colorArg2, ".rgb");
        // A disabled alpha operation keeps the alpha of the stage before.
        std::string alpha = "cur.a";
        if (st.alphaOp != 0 && st.alphaOp != D3DTOP_DISABLE)
            alpha = stageOp(st.alphaOp, st.alphaArg1, st.alphaArg2, ".a");
        // A stage samples only when its texel is read: by its own
        // operations, or by the bump stage's next stage.
        if (st.colorOp == D3DTOP_BUMPENVMAP || usesName(rgb, texel(i)) || usesName(alpha, texel(i))) {
            if (bumped) {
                // Reads the previous stage's sample. It is declared by then, because a bump stage
                // always samples, whether its own text uses the texel or not.
                const std::string b = "uBumpEnv[" + num(i - 1) + "]", d = texel(i - 1);
                fs += "    vec4 t" + n + " = texture(uTex" + n + ", vTex" + n + ".xy / vTex" + n + ".w + vec2(" + b +
                      ".x * " + d + ".r + " + b + ".z * " + d + ".g, " + b + ".y * " + d + ".r + " + b + ".w * " + d +
                      ".g));\n";
            } else if (plainCoordinates(key, i) && st.hasTexture)
                fs += "    vec4 t" + n + " = texture(uTex" + n + ", vTex" + n + ");\n";
            else if (st.hasTexture)
                fs += "    vec4 t" + n + " = texture(uTex" + n + ", vTex" + n +
                      (st.hasTexture == kVolumeTextureKind || st.hasTexture == kCubeTextureKind ? ".xyz" : ".xy") +
                      " / vTex" + n + ".w);\n";
            else
                fs += "    vec4 t" + n + " = vColor;\n";
        }
        // Colour and alpha go into one assignment, so both read the old "cur". The clamp holds
        // each stage to 0..1 before the next: MODULATE2X of 0.8 and 0.8 is 1.28 and is passed on
        // as 1.0.
        fs += "    cur = clamp(vec4(" + rgb + ", " + alpha + "), 0.0, 1.0);\n";
    }
    // Added after the texture stages and before fog, so textures do not darken highlights but fog
    // still covers them.
    if (key.specular)
        append(fs, "    cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n");
    // fog is the share of the scene colour that remains: 1 is clear and 0 is all fog.
    switch (key.fogMode) {
    case D3DFOG_EXP: append(fs, "    float fog = exp(-uFogParams.z * vFogDistance);\n"); break;
    case D3DFOG_EXP2: append(fs, "    float fog = exp(-pow(uFogParams.z * vFogDistance, 2.0));\n"); break;
    case D3DFOG_LINEAR:
        // With a start of 10 and an end of 50, a distance of 20 gives (50 - 20) / 40 = 0.75. The
        // max guards against a start equal to the end.
        append(fs, "    float fog = (uFogParams.y - vFogDistance) / max(uFogParams.y - uFogParams.x, 1e-6);\n");
        break;
    // The vertex brings its own factor in the specular alpha; without a specular colour nothing is
    // fogged.
    case 4: append(fs, hasSpecular ? "    float fog = vSpecular.a;\n" : "    float fog = 1.0;\n"); break;
    default: break;
    }
    // Fog changes the colour only, so the alpha test below sees the alpha of the texture stages.
    if (key.fogMode)
        append(fs, "    cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(fog, 0.0, 1.0));\n");
    // Compares in steps of 0..255, with uAlphaRef on that scale: an alpha of 0.5 becomes
    // floor(127.5 + 0.5) = 128. Rounding makes "equal" tests work despite small float errors.
    if (key.alphaFunc)
        fs += std::string("    {\n        float a = floor(cur.a * 255.0 + 0.5);\n        float r = uAlphaRef;\n"
                          "        if (!(") +
              compareOp(key.alphaFunc) + ")) discard;\n    }\n";
    // A dead alpha is left out, and with it whatever computes it alone.
    append(fs, key.alphaUnseen ? "    fragColor = vec4(cur.rgb, 1.0);\n}\n" : "    fragColor = cur;\n}\n");
}

} // namespace Brak::d3d9
