// The demo water: the noise colour lit by the sun, mirrored sky from the
// Fresnel reflection maps, bump-mapped ripples and the sun's glint.
//
// The reflection maps hold the sky seen in a mirror: a world-space unit
// reflection vector R reads them at 0.5 + 0.5 (R.x, R.z) / (1 + R.y), the
// zenith at the centre and the horizon at the rim; vectors below the
// horizon read the rim. The sun's glint therefore lies where the sun's
// mirror image is.
float4x4 toCamera : xformToCamera;
float4x4 fromCamera : xformFromCamera;
float4x4 projection : xformProjection;
float3 sunDir = {0.0, 0.0, 1.0};
float3 sunSpecular = {1.0, 1.0, 1.0};
float3 sunDiffuse = {0.8, 0.8, 0.8};
float3 sunAmbient = {0.3, 0.3, 0.3};
texture noiseMap;
texture reflectionMap;
texture bumpMap;
texture reflectionTex2;
texture fresnelTex;
sampler2D noiseSampler : register(s0) = sampler_state { Texture = <noiseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler2D reflectionSampler : register(s1) = sampler_state { Texture = <reflectionMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D bumpSampler : register(s2) = sampler_state { Texture = <bumpMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler2D reflection2Sampler : register(s3) = sampler_state { Texture = <reflectionTex2>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D fresnelSampler : register(s4) = sampler_state { Texture = <fresnelTex>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
vertexshader waterVS {
    out vec3 world;
    out vec3 eye;
    out vec3 normal;
    void main() {
        vec4 p = inPosition * toCamera;
        gl_Position = p * projection;
        world = (p * fromCamera).xyz;
        eye = (vec4(0.0, 0.0, 0.0, 1.0) * fromCamera).xyz;
        normal = inNormal;
    }
}
pixelshader waterPS {
    in vec3 world;
    in vec3 eye;
    in vec3 normal;
    void main() {
        vec2 ripple = texture(bumpSampler, world.xz * (1.0 / 2048.0)).xy;
        vec3 n = normalize(normalize(normal) + vec3(ripple.x, 0.0, ripple.y) * 0.05);
        vec3 v = normalize(world - eye);
        vec3 r = reflect(v, n);
        r.y = max(r.y, 0.0);
        r = normalize(r);
        vec2 at = vec2(0.5) + 0.5 * r.xz / (1.0 + r.y);
        vec3 sky = texture(reflectionSampler, at).rgb + texture(reflection2Sampler, at).rgb;
        float facing = clamp(-dot(v, n), 0.0, 1.0);
        float fresnel = texture(fresnelSampler, vec2(facing, 0.5)).a;
        vec3 toSun = -normalize(sunDir);
        vec3 base = texture(noiseSampler, world.xz * (1.0 / 4096.0)).rgb;
        vec3 lit = base * (sunAmbient + sunDiffuse * max(dot(n, toSun), 0.0));
        float glint = pow(max(dot(r, toSun), 0.0), 200.0);
        oColor = vec4(mix(lit, sky, fresnel) + sunSpecular * glint, 1.0);
    }
}

technique Water
{
    pass P0
    {
        VertexShader = waterVS;
        PixelShader = waterPS;
    }
}
