// Particles: camera-facing quads whose texture set 1 carries the age
// (0 at birth, 1 at death) and a random number per particle. The puff
// fades with age, tinted a little by the random number.
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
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
        vec4 c = texture(puffSampler, corner);
        float shade = 0.85 + 0.15 * life.y;
        oColor = vec4(c.rgb * shade, c.a * (1.0 - life.x));
    }
}
technique Particles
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
