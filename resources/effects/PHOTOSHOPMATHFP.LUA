-- BlendingModesPS(): HLSL helpers for the pixel shaders of the material mix-mode effects: colour-space
-- conversions and the usual image-editor blend formulas, per channel ("...f" macros, on one float) and
-- per colour (on float3). PhotoshopBlend(DiffuseVar, MatDiffMixType): the statement that blends the
-- red, green and blue of the named variable (base) with those of MaterialDiffuse (blend) by the
-- material's mode: 1 multiply, 2 overlay, 3 add, 4 colour; nothing for any other mode.

local helpers = [==[
float3 Desaturate(float3 color, float luminosity)
{
    float3 grey = dot(color, float3(0.3, 0.59, 0.11));
    return lerp(color, grey, luminosity);
}

float3 RGBToHSL(float3 color)
{
    float3 hsl = float3(0.0, 0.0, 0.0);
    float fmin = min(min(color.r, color.g), color.b);
    float fmax = max(max(color.r, color.g), color.b);
    float delta = fmax - fmin;
    hsl.z = (fmax + fmin) / 2.0;
    if (delta != 0.0) {
        if (hsl.z < 0.5)
            hsl.y = delta / (fmax + fmin);
        else
            hsl.y = delta / (2.0 - fmax - fmin);
        float deltaR = (((fmax - color.r) / 6.0) + (delta / 2.0)) / delta;
        float deltaG = (((fmax - color.g) / 6.0) + (delta / 2.0)) / delta;
        float deltaB = (((fmax - color.b) / 6.0) + (delta / 2.0)) / delta;
        if (color.r == fmax)
            hsl.x = deltaB - deltaG;
        else if (color.g == fmax)
            hsl.x = (1.0 / 3.0) + deltaR - deltaB;
        else
            hsl.x = (2.0 / 3.0) + deltaG - deltaR;
        if (hsl.x < 0.0)
            hsl.x += 1.0;
        else if (hsl.x > 1.0)
            hsl.x -= 1.0;
    }
    return hsl;
}

float HueToRGB(float f1, float f2, float hue)
{
    if (hue < 0.0)
        hue += 1.0;
    else if (hue > 1.0)
        hue -= 1.0;
    if ((6.0 * hue) < 1.0)
        return f1 + (f2 - f1) * 6.0 * hue;
    if ((2.0 * hue) < 1.0)
        return f2;
    if ((3.0 * hue) < 2.0)
        return f1 + (f2 - f1) * ((2.0 / 3.0) - hue) * 6.0;
    return f1;
}

float3 HSLToRGB(float3 hsl)
{
    if (hsl.y == 0.0)
        return float3(hsl.z, hsl.z, hsl.z);
    float f2 = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : (hsl.z + hsl.y) - (hsl.y * hsl.z);
    float f1 = 2.0 * hsl.z - f2;
    return float3(HueToRGB(f1, f2, hsl.x + (1.0 / 3.0)), HueToRGB(f1, f2, hsl.x),
                  HueToRGB(f1, f2, hsl.x - (1.0 / 3.0)));
}

float3 ContrastSaturationBrightness(float3 color, float brt, float sat, float con)
{
    const float3 average = float3(0.5, 0.5, 0.5);
    float3 brtColor = color * brt;
    float3 intensity = dot(brtColor, float3(0.2125, 0.7154, 0.0721));
    float3 satColor = lerp(intensity, brtColor, sat);
    return lerp(average, satColor, con);
}

#define BlendAddf(base, blend) min(base + blend, 1.0)
#define BlendSubtractf(base, blend) max(base + blend - 1.0, 0.0)
#define BlendLightenf(base, blend) max(blend, base)
#define BlendDarkenf(base, blend) min(blend, base)
#define BlendLinearDodgef BlendAddf
#define BlendLinearBurnf BlendSubtractf
#define BlendLinearLightf(base, blend) (blend < 0.5 ? BlendLinearBurnf(base, (2.0 * blend)) : BlendLinearDodgef(base, (2.0 * (blend - 0.5))))
#define BlendScreenf(base, blend) (1.0 - ((1.0 - base) * (1.0 - blend)))
#define BlendOverlayf(base, blend) (base < 0.5 ? (2.0 * base * blend) : (1.0 - 2.0 * (1.0 - base) * (1.0 - blend)))
#define BlendSoftLightf(base, blend) ((blend < 0.5) ? (2.0 * base * blend + base * base * (1.0 - 2.0 * blend)) : (sqrt(base) * (2.0 * blend - 1.0) + 2.0 * base * (1.0 - blend)))
#define BlendColorDodgef(base, blend) ((blend == 1.0) ? blend : min(base / (1.0 - blend), 1.0))
#define BlendColorBurnf(base, blend) ((blend == 0.0) ? blend : max((1.0 - ((1.0 - base) / blend)), 0.0))
#define BlendVividLightf(base, blend) ((blend < 0.5) ? BlendColorBurnf(base, (2.0 * blend)) : BlendColorDodgef(base, (2.0 * (blend - 0.5))))
#define BlendPinLightf(base, blend) ((blend < 0.5) ? BlendDarkenf(base, (2.0 * blend)) : BlendLightenf(base, (2.0 * (blend - 0.5))))
#define BlendHardMixf(base, blend) ((BlendVividLightf(base, blend) < 0.5) ? 0.0 : 1.0)
#define BlendReflectf(base, blend) ((blend == 1.0) ? blend : min(base * base / (1.0 - blend), 1.0))

#define Blend(base, blend, funcf) float3(funcf(base.r, blend.r), funcf(base.g, blend.g), funcf(base.b, blend.b))

#define BlendNormal(base, blend) (blend)
#define BlendLighten(base, blend) Blend(base, blend, BlendLightenf)
#define BlendDarken(base, blend) Blend(base, blend, BlendDarkenf)
#define BlendMultiply(base, blend) (base * blend)
#define BlendAverage(base, blend) ((base + blend) / 2.0)
#define BlendAdd(base, blend) min(base + blend, float3(1.0, 1.0, 1.0))
#define BlendSubtract(base, blend) max(base + blend - float3(1.0, 1.0, 1.0), float3(0.0, 0.0, 0.0))
#define BlendDifference(base, blend) abs(base - blend)
#define BlendNegation(base, blend) (float3(1.0, 1.0, 1.0) - abs(float3(1.0, 1.0, 1.0) - base - blend))
#define BlendExclusion(base, blend) (base + blend - 2.0 * base * blend)
#define BlendScreen(base, blend) Blend(base, blend, BlendScreenf)
#define BlendOverlay(base, blend) Blend(base, blend, BlendOverlayf)
#define BlendSoftLight(base, blend) Blend(base, blend, BlendSoftLightf)
#define BlendHardLight(base, blend) BlendOverlay(blend, base)
#define BlendColorDodge(base, blend) Blend(base, blend, BlendColorDodgef)
#define BlendColorBurn(base, blend) Blend(base, blend, BlendColorBurnf)
#define BlendLinearDodge BlendAdd
#define BlendLinearBurn BlendSubtract
#define BlendLinearLight(base, blend) Blend(base, blend, BlendLinearLightf)
#define BlendVividLight(base, blend) Blend(base, blend, BlendVividLightf)
#define BlendPinLight(base, blend) Blend(base, blend, BlendPinLightf)
#define BlendHardMix(base, blend) Blend(base, blend, BlendHardMixf)
#define BlendReflect(base, blend) Blend(base, blend, BlendReflectf)
#define BlendGlow(base, blend) BlendReflect(blend, base)
#define BlendPhoenix(base, blend) (min(base, blend) - max(base, blend) + float3(1.0, 1.0, 1.0))
#define BlendOpacity(base, blend, F, O) (F(base, blend) * O + base * (1.0 - O))

float3 BlendHue(float3 base, float3 blend)
{
    float3 baseHSL = RGBToHSL(base);
    return HSLToRGB(float3(RGBToHSL(blend).r, baseHSL.g, baseHSL.b));
}

float3 BlendSaturation(float3 base, float3 blend)
{
    float3 baseHSL = RGBToHSL(base);
    return HSLToRGB(float3(baseHSL.r, RGBToHSL(blend).g, baseHSL.b));
}

float3 BlendColor(float3 base, float3 blend)
{
    float3 blendHSL = RGBToHSL(blend);
    return HSLToRGB(float3(blendHSL.r, blendHSL.g, RGBToHSL(base).b));
}

float3 BlendLuminosity(float3 base, float3 blend)
{
    float3 baseHSL = RGBToHSL(base);
    return HSLToRGB(float3(baseHSL.r, baseHSL.g, RGBToHSL(blend).b));
}

float3 sRGBToLinear(float3 color)
{
    return pow(abs(color), 2.2);
}

float3 LinearTosRGB(float3 color)
{
    return pow(abs(color), 1.0 / 2.2);
}
]==]

function BlendingModesPS()
    return helpers
end

local statements = {
    [1] = "%s.rgb = BlendMultiply(%s.rgb, MaterialDiffuse.rgb);\n",
    [2] = "%s.rgb = Blend(%s.rgb, MaterialDiffuse.rgb, BlendOverlayf);\n",
    [3] = "%s.rgb = BlendAdd(%s.rgb, MaterialDiffuse.rgb);\n",
    [4] = "%s.rgb = BlendColor(%s.rgb, MaterialDiffuse.rgb);\n",
}

function PhotoshopBlend(DiffuseVar, MatDiffMixType)
    local statement = statements[MatDiffMixType]
    if statement == nil then
        return ""
    end
    return string.format(statement, DiffuseVar, DiffuseVar)
end
