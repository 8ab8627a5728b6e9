// Fire: particle.fx's camera-facing quads, coloured by age. A young
// particle burns yellow, turns orange, and ends as dark smoke; the puff
// fades with age as in particle.fx.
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
        vec3 flame = mix(vec3(1.0, 0.85, 0.35), vec3(1.0, 0.42, 0.08), smoothstep(0.0, 0.35, life.x));
        vec3 colour = mix(flame, vec3(0.3, 0.27, 0.25), smoothstep(0.35, 0.85, life.x));
        float shade = 0.85 + 0.15 * life.y;
        oColor = vec4(c.rgb * colour * shade, c.a * (1.0 - life.x));
    }
}
technique Fire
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
