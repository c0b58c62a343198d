vs_1_1
; Grass blades bent by four travelling sine waves and lit by a moving light, over the ground's light map.
; c0 (0, 0.5, 1, 2); c1.x wave time; c4-c7 world-view-projection; c8 sine series; c10.x range fix-up;
; c11-c13 bend weights along x, y, z; c14, c15 phase gradients along x, y; c16 phase speeds;
; c17 (4, pi/2, pi, 2pi); c18 light wave weights; c19 light scale and bias; c20, c21 light-map scale and
; far corner; c22 fog (start, end, 1/(end-start), density); c23-c26 world-view; c38 ambient.
; c27-c30 shadow-texture projection.
dcl_position v0
dcl_texcoord0 v7
; The phase of each wave, folded into about -pi..pi.
mov r0, c1.x
mul r0, r0, c16
mad r0, c14, v0.x, r0
mad r0, c15, v0.y, r0
frc r1.xy, r0
frc r2.xy, r0.zwzw
mov r1.zw, r2.xyxy
mul r1, r1, c10.x
add r1, r1, -c0.y
mul r1, r1, c17.w
; The four sines by their odd series.
mul r2, r1, r1
mul r3, r2, r1
mad r4, r3, c8.x, r1
mul r3, r3, r2
mad r4, r3, c8.y, r4
mul r3, r3, r2
mad r4, r3, c8.z, r4
mul r3, r3, r2
mad r4, r3, c8.w, r4
; The bend: nothing at the root (v = 1), most at the tip, as large as the blade.
dp4 r5.x, r4, c11
dp4 r5.y, r4, c12
dp4 r5.z, r4, c13
dp4 r5.w, r4, c13
add r6.x, c0.z, -v7.y
mul r6.x, r6.x, r6.x
mul r5, r5, r6.x
mul r5.xyz, r5.xyz, v7.z
mov r7, v0
add r7.xyz, v0.xyz, r5.xyz
m4x4 oPos, r7, c4
; The moving light.
dp4 r8.x, r4, c18
mov r9, c19
mad r10.xyz, -r9.xzx, r8.x, r9.y
mul oD0.xyz, r10.xyz, c38.xyz
; The light-map coordinates.
add r11.xy, r7.xy, -c21.xy
mul r11.xy, r11.xy, c20.xy
add r11.x, c0.z, -r11.x
mov r11.zw, c0.x
; The distance from the eye, of the unbent vertex.
m4x4 r0, v0, c23
dp3 r0.w, r0.xyz, r0.xyz
rsq r0.w, r0.w
rcp r0.w, r0.w
; Fog.
mul r1.w, r0.w, c22.w
mul r1.w, r1.w, r1.w
exp r1.w, r1.w
rcp r1.w, r1.w
mov oFog, r1.w
; The shadow texture projected from the bent vertex.
m4x4 r2, r7, c23
m4x4 r3, r2, c27
rcp r3.w, r3.w
mul oT1.xy, r3.xy, r3.w
mov oD0.w, c0.z
mov oT0, r11
mov oT2, r11
mov oT3, v7
