-- EnvironmentBumpPS(): the pixel shader of the environment-bump passes, as a <PixelShader> element. The
-- normal map in t0 is turned by the texm3x3 matrix of t1 .. t3 and the environment cube map in stage 3 is
-- read along the eye vector reflected about it.

function EnvironmentBumpPS()
    return [==[
<PixelShader>
<Code><![CDATA[ps.1.0
tex t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3vspec t3, t0_bx2
mov r0, t3
]]></Code>
</PixelShader>
]==]
end
