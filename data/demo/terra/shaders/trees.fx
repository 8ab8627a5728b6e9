// The demo trees and houses: the model's texture lit by the material's
// "ambientAndDiffuse", its alpha faded out with distance and alpha-tested.
// The shader technique computes the fade from the camera-space position
// through "fadeMapPSXForm" (1 at the near end of the fade, 0 at the far
// end); the fixed-function technique reads the same ramp from the fade map
// on stage 1. The model's texture is the material's texture map "mainMap"
// on stage 0 in both.
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4x4 fadeMapPSXForm;
float4 ambientAndDiffuse = {0.65, 0.65, 0.65, 1.0};
sampler2D mainSampler : register(s0);
vertexshader treesVS {
    out vec2 uv;
    out float fade;
    void main() {
        vec4 p = inPosition * toCamera;
        gl_Position = p * projection;
        uv = inTexCoord0.xy;
        fade = clamp((p * fadeMapPSXForm).x, 0.0, 1.0);
    }
}
pixelshader treesPS {
    in vec2 uv;
    in float fade;
    void main() {
        vec4 c = texture(mainSampler, uv);
        oColor = vec4(c.rgb * ambientAndDiffuse.rgb * 2.0, c.a * ambientAndDiffuse.a * fade);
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
