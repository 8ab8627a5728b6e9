// Particle cloud puffs: the puff atlas on stage 0 times the vertex colour
// the sky drawing gives each puff.
sampler2D mainSampler : register(s0);
float4 ambientAndDiffuse;
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
vertexshader vs {
    out vec2 uv;
    out vec4 colour;
    void main() {
        gl_Position = (inPosition * toCamera) * projection;
        uv = inTexCoord0.xy;
        colour = inDiffuse;
    }
}
pixelshader ps {
    in vec2 uv;
    in vec4 colour;
    void main() { oColor = texture(mainSampler, uv) * colour; }
}
technique Puffs < string _pipe_maps = "mainMap 0"; >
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
