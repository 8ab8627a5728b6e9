// The demo trees and houses: the model's texture lit by the scene's lights
// through the material's "ambientAndDiffuse", its alpha faded out with
// distance and alpha-tested. The shader technique lights each vertex as the
// fixed-function pipeline does (every light's ambient, and the directional
// lights' diffuse by the camera-space normal, times the material colour,
// clamped to 1) and doubles the product with the texture; it computes the
// fade from the camera-space position through "fadeMapPSXForm" (1 at the
// near end of the fade, 0 at the far end). The fixed-function technique
// takes the lit colour from the device's lights and reads the same ramp
// from the fade map on stage 1. The model's texture is the material's
// texture map "mainMap" on stage 0 in both.
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4x4 fadeMapPSXForm;
float4 ambientAndDiffuse = {0.65, 0.65, 0.65, 1.0};
int lightCount : lightsTotalNumber;
int3 lightKinds : lightsNumber;
float4 lightAmbient[4] : lightsAmbient;
float4 lightDiffuse[4] : lightsDiffuse;
float4 lightDirection[4] : lightsDirection;
sampler2D mainSampler : register(s0);
vertexshader treesVS {
    out vec2 uv;
    out float fade;
    out vec3 lit;
    void main() {
        vec4 p = inPosition * toCamera;
        gl_Position = p * projection;
        uv = inTexCoord0.xy;
        fade = clamp((p * fadeMapPSXForm).x, 0.0, 1.0);
        vec3 n = normalize((vec4(inNormal, 0.0) * toCamera).xyz);
        // Directional lights come first in the arrays.
        int directional = min(lightKinds.x, lightCount);
        vec3 sum = vec3(0.0);
        for (int i = 0; i < lightCount; ++i) {
            sum += lightAmbient[i].rgb;
            if (i < directional)
                sum += lightDiffuse[i].rgb * max(dot(n, -lightDirection[i].xyz), 0.0);
        }
        lit = clamp(sum * ambientAndDiffuse.rgb, 0.0, 1.0);
    }
}
pixelshader treesPS {
    in vec2 uv;
    in float fade;
    in vec3 lit;
    void main() {
        vec4 c = texture(mainSampler, uv);
        oColor = vec4(c.rgb * lit * 2.0, c.a * ambientAndDiffuse.a * fade);
    }
}

technique TreesShaded < string _pipe_maps = "mainMap 0"; >
{
    pass P0
    {
        VertexShader = treesVS;
        PixelShader = treesPS;
        AlphaTestEnable = True;
        AlphaRef = 128;
        AlphaFunc = Greater;
    }
}

technique Trees < string _pipe_maps = "mainMap 0 fadeMap 1"; >
{
    pass P0
    {
        ColorOp[0] = Modulate2x;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;

        ColorOp[1] = SelectArg1;
        ColorArg1[1] = Current;
        AlphaOp[1] = Modulate;
        AlphaArg1[1] = Texture;
        AlphaArg2[1] = Current;

        ColorOp[2] = Disable;
        AlphaOp[2] = Disable;
    }
}

technique Untextured
{
    pass P0
    {
        Texture[0] = NULL;
        ColorOp[0] = Add;
        ColorArg1[0] = Diffuse;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;

        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
}
