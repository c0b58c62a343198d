// The pond's water surface: reflection of the banks and the sky, refraction of the bottom, Fresnel, distance
// fog and a highlight of the scene's light. The pond finds every parameter by its semantic and chooses the
// features with the defines USE_SPECULAR_PLANAR_TEXTURE, USE_SPECULAR_LIGHTSOURCE, USE_REFRACTION_TEXTURE
// and USE_REFLECTION_DEPTH_TEXTURE.

float4x4 WorldViewProjection : MatrixWorldViewProjection;
float4x4 World : MatrixWorld;
float4 Eye : EyePosition;

float4 BumpDispl1 : BumpTexCoordDispl1;
float4 BumpDispl2 : BumpTexCoordDispl2;
float4 BumpDispl3 : BumpTexCoordDispl3;
float BumpTile : BumpTexCoordTile;

float ReflectIntensity : ReflectIntensityPixel;
float4 ReflectShade : ReflectShadeColor;
float Fresnel : FresnelPow;
float4 ScreenScale : ProjectionScale;
float4 ScreenShift : ProjectionShift;
float4 Fog : FogColor;
float FogDensitySquared : FogDensity2;
// Declared for the tuning panel's sake; the shading does not read them.
float Contrast : ReflectionContrast;
float Brightness : ReflectionBrightness;
float PlanarVsCubemap : PlanarVsCubemapFactor;
float4 RefractShade : RefractShadeColor;

texture DiffuseTexture : TextureDiffuse;
sampler DiffuseSampler = sampler_state { Texture = <DiffuseTexture>; };
texture BumpTexture : TextureBump;
sampler BumpSampler = sampler_state { Texture = <BumpTexture>; };
texture EnvironmentTexture : TextureEnvironment;
samplerCUBE EnvironmentSampler = sampler_state { Texture = <EnvironmentTexture>; };
texture ReflectionTexture : TextureReflection;
// The pond's images are smaller than the screen and are drawn magnified: their lookups are filtered, whatever
// filtering the scene left on their stages.
// Clamped: ripples that move a lookup past the edge of the mirrored view read its edge, not its far side. The
// pond draws only the part of the reflection that clamped lookups can reach.
sampler ReflectionSampler = sampler_state {
    Texture = <ReflectionTexture>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

#ifdef USE_REFRACTION_TEXTURE
float RefractIntensity : RefractIntensityPixel;
float4 RefractFog : RefractFogColor;
float RefractAttenuationFactor : RefractAttenuation;
texture DepthTexture : TextureDepth;
sampler DepthSampler = sampler_state {
    Texture = <DepthTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};
texture RefractionTexture : TextureRefraction;
sampler RefractionSampler = sampler_state {
    Texture = <RefractionTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};
#endif

#ifdef USE_SPECULAR_PLANAR_TEXTURE
texture SpecularTexture : TextureSpecular;
sampler SpecularSampler = sampler_state {
    Texture = <SpecularTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};
#endif

#ifdef USE_REFLECTION_DEPTH_TEXTURE
texture ReflectionDepthTexture : TextureReflectionDepth;
sampler ReflectionDepthSampler = sampler_state {
    Texture = <ReflectionDepthTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};
#endif

#ifdef USE_SPECULAR_LIGHTSOURCE
float4 LightPos : LightPosition;
float4 LightCol : LightColor;
float SpecPower : SpecularPower;
float SpecLevel : SpecularLevel;
#endif

struct SurfaceVertex {
    float4 position : POSITION;
    float4 screen : TEXCOORD0;
    float2 uv : TEXCOORD1;
    float3 world : TEXCOORD2;
    float2 bump1 : TEXCOORD3;
    float2 bump2 : TEXCOORD4;
    float2 bump3 : TEXCOORD5;
};

SurfaceVertex Surface(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    SurfaceVertex o;
    o.position = mul(float4(position, 1), WorldViewProjection);
    o.screen = o.position;
    o.uv = uv;
    o.world = mul(float4(position, 1), World).xyz;
    // Three octaves of the same ripples, each scrolling on its own.
    o.bump1 = (uv * BumpTile + BumpDispl1.xy) * 2;
    o.bump2 = (uv * BumpTile + BumpDispl2.xy) * 4;
    o.bump3 = (uv * BumpTile + BumpDispl3.xy) * 8;
    return o;
}

float3 RippleNormal(SurfaceVertex i)
{
    float3 sum = tex2D(BumpSampler, i.bump1).rgb + tex2D(BumpSampler, i.bump2).rgb + tex2D(BumpSampler, i.bump3).rgb;
    return normalize(sum * 2 - 3);
}

float4 Water(SurfaceVertex i) : COLOR
{
    float3 n = RippleNormal(i);
    float3 nr = normalize(n * float3(ReflectIntensity, ReflectIntensity, 1));
    float3 e = i.world - Eye.xyz;
    float d2 = dot(e, e);
    e = e / sqrt(d2);
    float3 r = reflect(e, nr);
    float4 environment = texCUBE(EnvironmentSampler, r.xzy * float3(-1, 1, -1));

    float2 f = (i.screen.xy / i.screen.w + ScreenShift.xy) * ScreenScale.xy + 0.5;
    float2 t = float2(f.x, -f.y);
    // How far the ripples bend the mirrored ray away from the one a flat surface would mirror.
    float2 o = float2(r.x * e.y - r.y * e.x, -e.z - r.z);
#ifdef USE_REFLECTION_DEPTH_TEXTURE
    o *= saturate(tex2D(ReflectionDepthSampler, f).r + 0.1);
#endif
    float4 reflection = tex2D(ReflectionSampler, f + o);
    float4 combined = lerp(reflection, environment, saturate(r.z * PlanarVsCubemap)) * ReflectShade;

#ifdef USE_REFRACTION_TEXTURE
    float z = tex2D(DepthSampler, t).r;
    float3 vr = refract(e, n, 0.01);
    float3 vi = refract(e, float3(0, 0, 1), 0.01);
    float2 tr = t + (vr - vi).xy * RefractIntensity * z;
    float m = max(z, tex2D(DepthSampler, tr).r);
    float k = clamp(exp(-RefractAttenuationFactor * m), 0, 1);
    float4 refraction = lerp(RefractFog, tex2D(RefractionSampler, tr), k) * RefractShade;
#else
    float4 refraction = RefractShade;
#endif

    float fresnel = pow(saturate(dot(r, e)), Fresnel) * 0.85741376962 + 0.14258623038;
    float4 water = lerp(refraction, combined, fresnel);
    float4 result = lerp(Fog, water, 1 / exp(d2 * FogDensitySquared));
#ifdef USE_SPECULAR_PLANAR_TEXTURE
    result += tex2D(SpecularSampler, f + o);
#endif
    return result;
}

#ifdef USE_SPECULAR_LIGHTSOURCE
float4 Highlight(SurfaceVertex i) : COLOR
{
    float3 n = RippleNormal(i);
    float3 v = normalize(Eye.xyz - i.world);
    float3 l = normalize(i.world - LightPos.xyz);
    float s = saturate(dot(reflect(l, n), v));
    return pow(abs(s), SpecPower) * SpecLevel * LightCol;
}
#endif

technique main {
    pass p0 {
        VertexShader = compile vs_1_1 Surface();
        PixelShader = compile ps_2_0 Water();
        AlphaBlendEnable = False;
        AlphaTestEnable = False;
        FogEnable = False;
    }
#ifdef USE_SPECULAR_LIGHTSOURCE
    pass p1 {
        VertexShader = compile vs_1_1 Surface();
        PixelShader = compile ps_2_0 Highlight();
        AlphaBlendEnable = True;
        AlphaTestEnable = False;
        SrcBlend = One;
        DestBlend = One;
        FogEnable = False;
    }
#endif
}
