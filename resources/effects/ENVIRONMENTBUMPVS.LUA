-- EnvironmentBumpVS(bIsFrensel): the vertex shader of the environment-bump passes, as a <VertexShader>
-- element. It expects c0 WorldViewProjectionMatrix, c9 WorldMatrix, c13 EyePosition and c30 the bump
-- fading (x unused, y added to the squared eye distance, z the scale).
-- The tangent frame goes out as the rows of the pixel shader's texm3x3 matrix, world x, z and y (the
-- cube map's y is up), with the direction to the eye in w. The frame is in world space and its normal is
-- scaled by s = sqrt(d² + c30.y) * c30.z, or, for the Fresnel effects, in object space with the tangent
-- and binormal divided by s: either way the bumps flatten with the distance d to the eye.

local declaration = [[
<Declaration>
  <Stream>
    <Register Number="0" Type="Float3" Semantics="Position"/>
    <Register Number="1" Type="Float3" Semantics="Normal"/>
    <Register Number="2" Type="Float2" Semantics="TexCoord"/>
  </Stream>
  <Stream>
    <Register Number="5" Type="Float4" Semantics="Tangent"/>
    <Register Number="6" Type="Float4" Semantics="Binormal"/>
  </Stream>
</Declaration>
]]

local head = [[
vs.1.0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_tangent v5
dcl_binormal v6
m4x4 oPos, v0, c0
mov oT0.xy, v2
m4x4 r0, v0, c9
add r1, c13, -r0
dp3 r2.x, r1, r1
rsq r2.w, r2.x
mul r1.xyz, r1, r2.w
add r2.y, r2.x, c30.y
rsq r2.z, r2.y
rcp r2.z, r2.z
mul r2.z, r2.z, c30.z
]]

local worldFrame = [[
m3x3 r3.xyz, v5, c9
m3x3 r4.xyz, v6, c9
m3x3 r5.xyz, v1, c9
mul r5.xyz, r5, r2.z
]]

local objectFrame = [[
rcp r2.z, r2.z
mul r3.xyz, v5, r2.z
mul r4.xyz, v6, r2.z
mov r5.xyz, v1
]]

local rows = [[
mov oT1.x, r3.x
mov oT1.y, r4.x
mov oT1.z, r5.x
mov oT1.w, r1.x
mov oT2.x, r3.z
mov oT2.y, r4.z
mov oT2.z, r5.z
mov oT2.w, r1.z
mov oT3.x, r3.y
mov oT3.y, r4.y
mov oT3.z, r5.y
mov oT3.w, r1.y
]]

function EnvironmentBumpVS(bIsFrensel)
    local frame = worldFrame
    if bIsFrensel then
        frame = objectFrame
    end
    return "<VertexShader>\n" .. declaration .. "<Code><![CDATA[" .. head .. frame .. rows ..
        "]]></Code>\n</VertexShader>\n"
end
