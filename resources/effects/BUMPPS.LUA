-- BumpPS(SpecularPow, bLight): the pixel shader of the per-light bump passes, as a <PixelShader> element.
-- t0 the diffuse texture, t1 the normal map, t2 the normalization cube map (the half vector), t3 the light
-- map when bLight; v1 the packed light vector, v0 the attenuation. Constants: c0 LightMaterialAmbient,
-- c1 LightMaterialDiffuse, c2 LightMaterialSpecular.
-- Colour = ((c0 + c1 * N.L) * texture + c2 * (N.H)^n), scaled by 2 * light map or 4 * attenuation; alpha
-- = 4 * attenuation with a light map (the pass adds by source alpha), else the texture's alpha.

-- The squarings after the first two, by specular power: "sq" squares, "sq4" squares times 4, saturated.
local exponents = {
    [4] = {"sq", "sq"},
    [5] = {"sq", "sq", "sq"},
    [6] = {"sq", "sq", "sq4"},
    [7] = {"sq", "sq4", "sq4"},
    [8] = {"sq4", "sq4", "sq4"},
}

local function Specular(SpecularPow)
    local text = "mul r1, r1, r1\nmul r1, r1, r1\n"
    for _, step in ipairs(exponents[SpecularPow] or {"sq"}) do
        if step == "sq" then
            text = text .. "mul r1, r1, r1\n"
        else
            text = text .. "mul_x4_sat r1, r1, r1\n"
        end
    end
    return text
end

function BumpPS(SpecularPow, bLight)
    local code = "ps.1.1\ntex t0\ntex t1\ntex t2\n"
    if bLight then
        code = code .. "tex t3\n"
    end
    code = code .. "dp3_sat r0, t1_bx2, v1_bx2\ndp3_sat r1, t1_bx2, t2_bx2\n" .. Specular(SpecularPow) ..
        "mad r0, r0, c1, c0\nmul r0, r0, t0\nmad r0, c2, r1, r0\n"
    if bLight then
        code = code .. "mul_x2 r0.rgb, r0, t3\n+mov_x4 r0.a, v0.a\n"
    else
        code = code .. "mul_x4 r0.rgb, r0, v0\n+mov r0.a, t0.a\n"
    end
    return "<PixelShader>\n<Code><![CDATA[" .. code .. "]]></Code>\n</PixelShader>\n"
end
