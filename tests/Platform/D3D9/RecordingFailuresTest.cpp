/*
 * Tests the recording device's call log, injected failures, lost-device and reset rules, scene and
 * draw checks, and shader storage, each on the fixture's fresh device. The log keeps every call in
 * order with its method name, its arguments and its result. Tests read it by index, by all calls
 * to a name, or by the last call to a name. Failures are injected per method name, either with
 * FailOnce (optionally after some calls pass) or with FailAlways until StopFailing. The tests show
 * that a failed call leaves the device state as it was. Each test releases what it created before
 * the fixture checks the device.
 */
#include <gtest/gtest.h>

#include "RecordingFixture.h"

// Arg reads an argument as an integer, Number reads it as a floating value, and Record reads it
// back as a struct. Indices count the method's parameters from 0, so Clear's colour is argument 3
// and its Z is argument 4.
TEST_F(RecordingDeviceTest, CallsAreLoggedInOrderWithTheirArguments)
{
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    D3DMATRIX view{};
    view._11 = 2.0f;
    device->SetTransform(D3DTS_VIEW, &view);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 0.5f, 0);

    const auto& calls = device->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "SetRenderState");
    EXPECT_EQ(calls[0].Arg(0), uint64_t(D3DRS_ZFUNC));
    EXPECT_EQ(calls[0].Arg(1), uint64_t(D3DCMP_GREATER));
    EXPECT_EQ(calls[1].method, "SetTransform");
    EXPECT_EQ(calls[1].Record<D3DMATRIX>(1)._11, 2.0f);
    EXPECT_EQ(calls[2].Arg(3), 0xFF102030u);
    EXPECT_EQ(calls[2].Number(4), 0.5);
    EXPECT_EQ(calls[2].result, D3D_OK);
    // CountCalls counts log entries by method name, so the one SetRenderState here counts 1 among
    // the three calls.
    EXPECT_EQ(device->CountCalls("SetRenderState"), 1u);
    device->ClearCalls();
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(RecordingDeviceTest, InjectedFailuresChangeNothing)
{
    // Only the next SetRenderState fails. Its E_FAIL is still logged, which the CallsTo check
    // below reads.
    device->FailOnce("SetRenderState", E_FAIL);
    EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), E_FAIL);
    DWORD value = 0;
    // Lighting starts as TRUE, so reading TRUE shows that the failed set changed nothing.
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, DWORD(TRUE)) << "a failed set leaves the state";
    EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK) << "once means once";
    // LastCall gives the newest call to a name, and CallsTo gives all of them in order, so index 0
    // is the failed first call.
    EXPECT_EQ(device->LastCall("SetRenderState")->result, D3D_OK);
    EXPECT_EQ(device->CallsTo("SetRenderState")[0].result, E_FAIL);

    // The second texture fails, and every one after it while the failure stays.
    device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
    IDirect3DTexture9* first = nullptr;
    IDirect3DTexture9* second = nullptr;
    // The extra argument 1 lets this first creation pass before the injected failure applies.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &first, nullptr), D3D_OK);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &second, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(second, nullptr);
    // The failed creation handed back null and added no live object, so only first counts.
    EXPECT_EQ(device->LiveObjectCount(), 1u);

    // Methods of created objects are logged under their interface-qualified name, unlike device
    // methods.
    device->FailAlways("IDirect3DTexture9::LockRect", D3DERR_WASSTILLDRAWING);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(first->LockRect(0, &locked, nullptr, 0), D3DERR_WASSTILLDRAWING);
    EXPECT_EQ(first->LockRect(0, &locked, nullptr, 0), D3DERR_WASSTILLDRAWING);
    device->StopFailing("IDirect3DTexture9::LockRect");
    // Had a failed lock left the level locked, this lock would be refused as a second lock on the
    // same level.
    EXPECT_EQ(first->LockRect(0, &locked, nullptr, 0), D3D_OK) << "failed locks did not leave it locked";
    first->UnlockRect(0);
    first->Release();
}

// LoseDevice moves the device to the lost state. Reset stays refused until MakeResettable moves
// the device to DEVICENOTRESET.
TEST_F(RecordingDeviceTest, LostDeviceAnswersUntilResetBringsItBack)
{
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->LoseDevice();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->SetRenderState(D3DRS_FOGENABLE, FALSE), D3D_OK) << "rendering calls fail silently";
    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST) << "not yet resettable";

    device->MakeResettable();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Present keeps reporting the loss after MakeResettable, and only a successful Reset clears
    // it.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The new size is what the viewport and the back buffer are checked against after the reset.
    params.BackBufferWidth = 800;
    params.BackBufferHeight = 600;
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // A reset brings back the default states and a back buffer of the new size.
    DWORD value = 0;
    // FOGENABLE was TRUE before the loss, and the check expects the default FALSE after the reset.
    device->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 800u);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Height, 600u);
    back->Release();
}

// Reset is refused while the program still holds a default-pool resource or the back buffer. A
// refused reset keeps the device in DEVICENOTRESET.
TEST_F(RecordingDeviceTest, ResetFailsWhileDefaultPoolResourcesLive)
{
    IDirect3DTexture9* target = nullptr;
    IDirect3DTexture9* managed = nullptr;
    device->LoseDevice();
    // While lost, creation still works (on stand-in memory), in every pool.
    ASSERT_EQ(
        device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    // Binding managed to stage 0 gives the device its own reference. The reset drops that
    // reference, so managed->Release can reach 0 below.
    device->SetTexture(0, managed);
    device->MakeResettable();

    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "a failed reset leaves the device lost";

    // Releasing the default-pool target removes the only thing blocking the reset.
    target->Release();
    ASSERT_EQ(device->Reset(&params), D3D_OK) << "managed resources survive a reset";
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr) << "a reset unbinds textures";
    EXPECT_EQ(managed->Release(), 0u);

    // Holding the back buffer also blocks a reset.
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    back->Release();
    EXPECT_EQ(device->Reset(&params), D3D_OK);
}

TEST_F(RecordingDeviceTest, ScenesAndDrawsAreChecked)
{
    D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                    D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    UINT count = 0;
    // Passing null asks only for the element count, which includes D3DDECL_END.
    declaration->GetDeclaration(nullptr, &count);
    EXPECT_EQ(count, 2u) << "the count includes the end element";

    float quad[4][3] = {};
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    // No BeginScene has been called yet, so the draw is refused even though the FVF is set.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3DERR_INVALIDCALL)
        << "outside a scene";
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    // Argument 2 is the vertex data. A strip of 2 triangles reads 4 vertices of 12 bytes, which is
    // the 48 bytes of quad.
    EXPECT_EQ(device->LastCall("DrawPrimitiveUP")->Bytes(2).size(), sizeof quad) << "the vertices are logged";
    // SetIndices was never called, so an indexed draw has no index buffer to read.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL)
        << "no index buffer set";
    ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
    // fvf starts at 1, so a GetFVF that wrote nothing would not pass as 0.
    DWORD fvf = 1;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u) << "a declaration replaces the FVF";
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL) << "inside a scene";
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    // Unbinding the declaration drops the device's reference, so the Release below frees it before
    // the fixture checks for leaks.
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
}

TEST_F(RecordingDeviceTest, DrawsOfMorePrimitivesThanTheCapAreRefused)
{
    float quad[4][3] = {};
    const WORD order[6] = {0, 1, 2, 2, 1, 3};
    IDirect3DIndexBuffer9* indices = nullptr;
    // The index buffer and FVF are set so that the indexed draw below fails on its count and not
    // on missing state.
    ASSERT_EQ(device->CreateIndexBuffer(sizeof order, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    device->SetIndices(indices);
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // 0x55555556 triangles count 2 vertices in 32 bits: taken, each draw would log a few bytes and pass.
    const UINT wrapping = 0x55555556;
    // All four draw paths must refuse the same count against the default cap.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, wrapping), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, wrapping), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, wrapping, quad, sizeof quad[0]), D3DERR_INVALIDCALL);
    EXPECT_EQ(
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, wrapping, order, D3DFMT_INDEX16, quad, sizeof quad[0]),
        D3DERR_INVALIDCALL);
    // The cap itself is drawn; one more is refused before its vertices are read.
    device->MutableCaps().MaxPrimitiveCount = 2;
    // A strip of 2 triangles reads 4 vertices, exactly the quad, while 3 triangles would need a
    // fifth vertex.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 3, quad, sizeof quad[0]), D3DERR_INVALIDCALL);
    EXPECT_TRUE(device->LastCall("DrawPrimitiveUP")->Bytes(1).empty());
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetIndices(nullptr);
    indices->Release();
}

TEST_F(RecordingDeviceTest, ShadersKeepTheirTokensAndConstants)
{
    // The stream holds a vertex-shader version token, one more token and D3DSIO_END: 3 DWORDs, so
    // GetFunction reports 12 bytes.
    const DWORD function[] = {D3DVS_VERSION(2, 0), 0x12345678, D3DSIO_END};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(function, &shader), D3D_OK);
    UINT size = 0;
    shader->GetFunction(nullptr, &size);
    EXPECT_EQ(size, sizeof function);
    IDirect3DPixelShader9* wrongKind = nullptr;
    // CreatePixelShader checks the version token and refuses a vertex-shader version.
    EXPECT_EQ(device->CreatePixelShader(function, &wrongKind), D3DERR_INVALIDCALL) << "a vertex shader's version";

    ASSERT_EQ(device->SetVertexShader(shader), D3D_OK);
    IDirect3DVertexShader9* current = nullptr;
    // GetVertexShader adds a reference, which is released at once so the shader can reach 0 at the
    // end.
    device->GetVertexShader(&current);
    EXPECT_EQ(current, shader);
    current->Release();

    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two vectors starting at 254 fill registers 254 and 255. Starting at 255, the second vector
    // would be register 256, past the last, so that whole call is refused.
    ASSERT_EQ(device->SetVertexShaderConstantF(254, values, 2), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, values, 2), D3DERR_INVALIDCALL);
    float read[4] = {};
    // Register 255 still holds the second vector of the first call, whose w is values[7] = 8. This
    // shows the refused call wrote nothing.
    device->GetVertexShaderConstantF(255, read, 1);
    EXPECT_EQ(read[3], 8.0f);
    // Unbinding before the release drops the device's reference, so the shader's count can reach
    // 0.
    device->SetVertexShader(nullptr);
    EXPECT_EQ(shader->Release(), 0u);
}
