// Rain streaks: the streak texture times the rain colour, whose alpha the
// rain batch lowers for longer streaks.
texture tex;
sampler2D streakSampler : register(s0) = sampler_state { Texture = <tex>; MinFilter = Linear; MagFilter = Linear; };
float4 color;
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
vertexshader vs {
    out vec2 uv;
    void main() { gl_Position = (inPosition * toCamera) * projection; uv = inTexCoord0.xy; }
}
pixelshader ps {
    in vec2 uv;
    void main() { oColor = texture(streakSampler, uv) * color; }
}
technique Streaks
{
    pass P0
    {
        VertexShader = vs;
        PixelShader = ps;
        ZEnable = TRUE;
        ZWriteEnable = FALSE;
        AlphaBlendEnable = TRUE;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
    }
}
