// Building burns: particle.fx's camera-facing quads, the puff multiplied
// by Color. The burn builder fades Color's alpha to 0 at the end of the
// burn, so a fire dies down instead of stopping at once.
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4 Color = {1.0, 1.0, 1.0, 1.0};
texture puff;
sampler2D puffSampler : register(s0) = sampler_state { Texture = <puff>; MinFilter = Linear; MagFilter = Linear; };
vertexshader vs {
    out vec2 corner;
    out vec2 life;
    void main() { gl_Position = (inPosition * toCamera) * projection; corner = inTexCoord0.xy; life = inTexCoord1.xy; }
}
pixelshader ps {
    in vec2 corner;
    in vec2 life;
    void main() {
        vec4 c = texture(puffSampler, corner) * Color;
        float shade = 0.85 + 0.15 * life.y;
        oColor = vec4(c.rgb * shade, c.a * (1.0 - life.x));
    }
}
technique Burn
{
    pass P0
    {
        VertexShader = vs;
        PixelShader = ps;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZWriteEnable = False;
        CullMode = None;
    }
}
