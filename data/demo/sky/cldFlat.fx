// The flat cloud layer: the cloud texture tinted by the layer's colour,
// its alpha faded by the vertex alpha (towards the rim) and by the
// vertical fade the sky drawing sets. Texture coordinates go through the
// layer's texture transform, which scrolls the clouds.
texture mainTex;
sampler2D mainSampler : register(s0) = sampler_state { Texture = <mainTex>; MinFilter = Linear; MagFilter = Linear; };
float4 ambientAndDiffuse;
float fade : verticalFadeFactor;
float4x4 toCamera : xformToCamera;
float4x4 textureTransform : textureXForm0;
float4x4 projection : xformProjection;
vertexshader vs {
    out vec2 uv;
    out float vertexAlpha;
    void main() {
        gl_Position = (inPosition * toCamera) * projection;
        uv = (vec4(inTexCoord0.xy, 1.0, 0.0) * textureTransform).xy;
        vertexAlpha = inDiffuse.a;
    }
}
pixelshader ps {
    in vec2 uv;
    in float vertexAlpha;
    void main() {
        vec4 c = texture(mainSampler, uv);
        oColor = vec4(c.rgb * ambientAndDiffuse.rgb, c.a * vertexAlpha * fade);
    }
}
technique Flat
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
