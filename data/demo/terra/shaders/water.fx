// The demo water, combined as the fixed texture stages combine water: the
// noise colour lit by the sun and doubled, under the mirrored sky of the
// first reflection map, whose texels carry the sky already weighted by the
// Fresnel factor F = 0.05 + 0.95 Fresnel(R.y, 2) (and the sun's broad
// sheen): colour = reflection + ground * (1 - F). F is computed here rather
// than read from the map's alpha, so that water without reflection maps
// (no sky) still shows its ground colour; the sun's sharp glint is added.
//
// The reflection maps hold the sky seen in a mirror: a world-space unit
// reflection vector R reads them at 0.5 + 0.5 (R.x, R.z) / (1 + R.y), the
// zenith at the centre and the horizon at the rim; vectors below the
// horizon read the rim. The waves are the volume of wave normals, placed by
// the bump map's transform (one tile every 256 units, its depth running
// with time); they tilt the normal that reflects the view.
float4x4 toCamera : xformToCamera;
float4x4 fromCamera : xformFromCamera;
float4x4 projection : xformProjection;
float4x4 bumpTransform;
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
sampler3D bumpSampler : register(s2) = sampler_state { Texture = <bumpMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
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
        // The wave normal: texture u along x, v along -z, blue up.
        vec3 at = (vec4(world, 1.0) * bumpTransform).xyz;
        vec3 wave = texture(bumpSampler, at).xyz * 2.0 - 1.0;
        vec3 n = normalize(normalize(normal) + vec3(wave.x, 0.0, -wave.y) * 0.12);
        vec3 v = normalize(world - eye);
        vec3 r = reflect(v, n);
        r.y = max(r.y, 0.0);
        r = normalize(r);
        vec3 mirrored = texture(reflectionSampler, vec2(0.5) + 0.5 * r.xz / (1.0 + r.y)).rgb;
        float c = max(r.y, 0.0);
        float g = sqrt(3.0 + c * c);
        float a = (g - c) / (g + c);
        float b = (c * (g + c) - 1.0) / (c * (g - c) + 1.0);
        float fresnel = 0.05 + 0.95 * clamp(0.5 * a * a * (1.0 + b * b), 0.0, 1.0);
        vec3 toSun = -normalize(sunDir);
        vec3 lit = sunAmbient + sunDiffuse * max(dot(n, toSun), 0.0);
        vec3 ground = 2.0 * texture(noiseSampler, world.xz * (1.0 / 4096.0)).rgb * lit;
        float glint = pow(max(dot(r, toSun), 0.0), 200.0);
        oColor = vec4(mirrored + ground * (1.0 - fresnel) + sunSpecular * glint, 1.0);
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
