-- BumpVS(DiffuseTexCoordIndex, BumpTexCoordIndex, LightTexCoordIndex): the vertex shader of the per-light
-- bump passes, as a <VertexShader> element with its declaration. A light-map index of -1 means no light
-- map. Constants: c0 WorldViewProjectionMatrix, c4 WorldMatrix, c8 LightPosition, c9 EyePosition,
-- c10 LightRangeValues (constant, linear and quadratic attenuation, range), c11 InverseTransposeWorldMatrix,
-- c15 (0.5, 0.5, 0.5, 0.25), c16 DiffuseTransformMatrix, c20 (0, 0, 1, 0).
-- Out: oT0 and oT1 the diffuse and normal-map coordinates, oT2 the half vector and oD1 the light vector
-- (both in tangent space, the light vector packed into 0..1), oD0 the attenuation, oT3 the light-map
-- coordinates.

function VSRegister(number, type, semantics)
    return string.format('<Register Number="%d" Type="%s" Semantics="%s"/>\n', number, type, semantics)
end

local function Declaration(coordinates)
    local text = "<Declaration>\n<Stream>\n" .. VSRegister(0, "Float3", "Position") ..
        VSRegister(1, "Float3", "Normal")
    for index = 0, coordinates - 1 do
        text = text .. VSRegister(2 + index, "Float2", "TexCoord")
    end
    return text .. "</Stream>\n<Stream>\n" .. VSRegister(2 + coordinates, "Float4", "Tangent") ..
        VSRegister(3 + coordinates, "Float4", "Binormal") .. "</Stream>\n</Declaration>\n"
end

local function Inputs(coordinates)
    local text = "dcl_position v0\ndcl_normal v1\n"
    for index = 0, coordinates - 1 do
        text = text .. string.format("dcl_texcoord%d v%d\n", index, 2 + index)
    end
    return text .. string.format("dcl_tangent v%d\ndcl_binormal v%d\n", 2 + coordinates, 3 + coordinates)
end

local function Lighting(coordinates)
    return string.format([[
m4x4 oPos, v0, c0
m4x4 r0, v0, c4
m3x3 r1.xyz, v%d, c11
m3x3 r2.xyz, v%d, c11
m3x3 r3.xyz, v1, c11
add r4, c8, -r0
dp3 r5.x, r4, r4
rsq r5.y, r5.x
rcp r5.z, r5.y
mul r4.xyz, r4, r5.y
add r6, c9, -r0
dp3 r7.x, r6, r6
rsq r7.x, r7.x
mad r6.xyz, r6, r7.x, r4
dp3 r8.x, r4, r1
dp3 r8.y, r4, r2
dp3 r8.z, r4, r3
dp3 r9.x, r6, r1
dp3 r9.y, r6, r2
dp3 r9.z, r6, r3
mov oT2.xyz, r9
mad oD1.xyz, r8, c15, c15
mov r10.x, c20.z
mov r10.y, r5.z
mov r10.z, r5.x
dp3 r10.w, r10, c10
rcp r10.w, r10.w
mul r10.w, r10.w, c15.w
slt r11.x, r5.z, c10.w
mul oD0, r10.w, r11.x
]], 2 + coordinates, 3 + coordinates)
end

function BumpVS(DiffuseTexCoordIndex, BumpTexCoordIndex, LightTexCoordIndex)
    os.setlocale("windows-1251", "collate")
    local coordinates = math.max(DiffuseTexCoordIndex, BumpTexCoordIndex, LightTexCoordIndex) + 1
    local code = "vs.1.1\n" .. Inputs(coordinates) .. Lighting(coordinates) ..
        string.format("add oT0.xy, v%d, c18\nadd oT1.xy, v%d, c18\n", 2 + DiffuseTexCoordIndex,
            2 + BumpTexCoordIndex)
    if LightTexCoordIndex > -1 then
        code = code .. string.format("mov oT3.xy, v%d\n", 2 + LightTexCoordIndex)
    end
    return "<VertexShader>\n" .. Declaration(coordinates) .. "<Code><![CDATA[" .. code ..
        "]]></Code>\n</VertexShader>\n"
end
