vs_1_1
; Foliage swayed by four travelling sine waves.
; c0 (0, 0.5, 1, 2); c1.x time; c4-c7 world-view-projection; c8 sine series; c10.x range fix-up;
; c11-c13 amplitudes along x, y, z; c14, c15 phase gradients; c16 phase speeds; c17 (4, pi/2, pi, 2pi);
; c18, c19 colour modulation; c20 fog (start, end, 1/(end-start), density); c21-c24 world-view;
; c25.x spatial frequency; c26 ambient (projected shadows: c26-c29 the texture projection).
dcl_position v0
dcl_texcoord0 v2
dcl_texcoord1 v3
mul r0.xy, v0.xy, c25.x
mul r1, c14, r0.x
mad r1, c15, r0.y, r1
mov r3.x, c1.x
mad r1, c16, r3.x, r1
frc r2.xy, r1
frc r3.xy, r1.zwzw
mov r2.zw, r3.xyxy
mov r4.x, c0.y
mad r2, r2, c10.x, -r4.x
mul r2, r2, c17.w
mul r3, r2, r2
mul r4, r3, r2
mad r5, r4, c8.x, r2
mul r4, r4, r3
mad r5, r4, c8.y, r5
mul r4, r4, r3
mad r5, r4, c8.z, r5
mul r4, r4, r3
mad r5, r4, c8.w, r5
dp4 r6.x, r5, c11
dp4 r6.y, r5, c12
dp4 r6.z, r5, c13
add r7.x, c0.z, -v2.y
mul r7.x, r7.x, r7.x
mov r8, v0
mad r8.xyz, r6.xyz, r7.x, v0.xyz
m4x4 oPos, r8, c4
m4x4 r12, r8, c21
m4x4 r13, r12, c26
rcp r13.w, r13.w
mul r13.xy, r13.xy, r13.w
mov oT1.xy, r13.xy
mov oT0, v3
mov oT2, v3
mov oT3, v2
m4x4 r11, v0, c21
dp3 r11.w, r11.xyz, r11.xyz
rsq r11.w, r11.w
rcp r11.w, r11.w
add r11.w, c20.y, -r11.w
mul r11.w, r11.w, c20.z
mov oFog, r11.w
