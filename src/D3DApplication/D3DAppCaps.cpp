// The log lines that describe the first adapter's capabilities after the window is made.
#include "D3DApplication/d3dapp.h"
#include "Utils/Log.h"

// Logs the D3DCAPS9 held in m_d3dCaps, which Create copies from the first device of the first
// adapter, as one "Name = value" line per field between blank lines, after the first adapter's
// identifier. Create calls it once, after the window is made and while m_pD3D is set.
void CD3DApplication::LogDeviceCaps()
{
    const D3DCAPS9& c = m_d3dCaps;
    LogPrintf(g_Log, "\n");
    // m_Adapters[0] is filled here: Create ends the process when EnumerateAdapters fails, and
    // success leaves at least one adapter in the table.
    LogAdapterIdentifier(m_Adapters[0].identifier);
    LogPrintf(g_Log, "\n");
    // Bit-mask fields are printed as unsigned decimals, not as flag names, so reading them means
    // splitting them against the D3DCAPS9 flag values.
    LogPrintf(g_Log, "Caps = %u\n", c.Caps);
    LogPrintf(g_Log, "Caps2 = %u\n", c.Caps2);
    LogPrintf(g_Log, "Caps3 = %u\n", c.Caps3);
    LogPrintf(g_Log, "CursorCaps = %u\n", c.CursorCaps);
    LogPrintf(g_Log, "DevCaps = %u\n", c.DevCaps);
    LogPrintf(g_Log, "PrimitiveMiscCaps = %u\n", c.PrimitiveMiscCaps);
    LogPrintf(g_Log, "RasterCaps = %u\n", c.RasterCaps);
    LogPrintf(g_Log, "ZCmpCaps = %u\n", c.ZCmpCaps);
    LogPrintf(g_Log, "SrcBlendCaps = %u\n", c.SrcBlendCaps);
    LogPrintf(g_Log, "DestBlendCaps = %u\n", c.DestBlendCaps);
    LogPrintf(g_Log, "AlphaCmpCaps = %u\n", c.AlphaCmpCaps);
    LogPrintf(g_Log, "ShadeCaps = %u\n", c.ShadeCaps);
    LogPrintf(g_Log, "TextureCaps = %u\n", c.TextureCaps);
    LogPrintf(g_Log, "TextureFilterCaps = %u\n", c.TextureFilterCaps);
    LogPrintf(g_Log, "CubeTextureFilterCaps = %u\n", c.CubeTextureFilterCaps);
    LogPrintf(g_Log, "VolumeTextureFilterCaps = %u\n", c.VolumeTextureFilterCaps);
    LogPrintf(g_Log, "TextureAddressCaps = %u\n", c.TextureAddressCaps);
    LogPrintf(g_Log, "VolumeTextureAddressCaps = %u\n", c.VolumeTextureAddressCaps);
    LogPrintf(g_Log, "LineCaps = %u\n", c.LineCaps);
    LogPrintf(g_Log, "MaxTextureWidth = %u\n", c.MaxTextureWidth);
    LogPrintf(g_Log, "MaxTextureHeight = %u\n", c.MaxTextureHeight);
    LogPrintf(g_Log, "MaxVolumeExtent = %u\n", c.MaxVolumeExtent);
    LogPrintf(g_Log, "MaxTextureRepeat = %u\n", c.MaxTextureRepeat);
    LogPrintf(g_Log, "MaxTextureAspectRatio = %u\n", c.MaxTextureAspectRatio);
    LogPrintf(g_Log, "MaxAnisotropy = %u\n", c.MaxAnisotropy);
    // The explicit double matches %f, which reads a double from the variadic arguments.
    LogPrintf(g_Log, "MaxVertexW = %f\n", double(c.MaxVertexW));
    // The four guard-band edges share one line, in the order left, top, right, bottom.
    LogPrintf(g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", double(c.GuardBandLeft), double(c.GuardBandTop),
              double(c.GuardBandRight), double(c.GuardBandBottom));
    LogPrintf(g_Log, "ExtentsAdjust = %f\n", double(c.ExtentsAdjust));
    LogPrintf(g_Log, "StencilCaps = %u\n", c.StencilCaps);
    LogPrintf(g_Log, "FVFCaps = %u\n", c.FVFCaps);
    LogPrintf(g_Log, "TextureOpCaps = %u\n", c.TextureOpCaps);
    LogPrintf(g_Log, "MaxTextureBlendStages = %u\n", c.MaxTextureBlendStages);
    LogPrintf(g_Log, "MaxSimultaneousTextures = %u\n", c.MaxSimultaneousTextures);
    LogPrintf(g_Log, "VertexProcessingCaps = %u\n", c.VertexProcessingCaps);
    LogPrintf(g_Log, "MaxActiveLights = %u\n", c.MaxActiveLights);
    LogPrintf(g_Log, "MaxUserClipPlanes = %u\n", c.MaxUserClipPlanes);
    LogPrintf(g_Log, "MaxVertexBlendMatrices = %u\n", c.MaxVertexBlendMatrices);
    LogPrintf(g_Log, "MaxVertexBlendMatrixIndex = %u\n", c.MaxVertexBlendMatrixIndex);
    // MaxPointSize is a float, but the cast truncates it to an integer: 64.0 logs as 64 and 1.5
    // logs as 1.
    LogPrintf(g_Log, "MaxPointSize = %u\n", unsigned(c.MaxPointSize));
    LogPrintf(g_Log, "MaxPrimitiveCount = %u\n", c.MaxPrimitiveCount);
    LogPrintf(g_Log, "MaxVertexIndex = %u\n", c.MaxVertexIndex);
    LogPrintf(g_Log, "MaxStreams = %u\n", c.MaxStreams);
    LogPrintf(g_Log, "MaxStreamStride = %u\n", c.MaxStreamStride);
    // A shader version keeps the major number in bits 8 to 15 and the minor number in bits 0 to 7,
    // so a value whose low 16 bits are 0x0300 logs as 3.0.
    LogPrintf(g_Log, "VertexShaderVersion = %u.%u\n", (c.VertexShaderVersion >> 8) & 0xFF,
              c.VertexShaderVersion & 0xFF);
    LogPrintf(g_Log, "MaxVertexShaderConst = %u\n", c.MaxVertexShaderConst);
    LogPrintf(g_Log, "PixelShaderVersion = %u.%u\n", (c.PixelShaderVersion >> 8) & 0xFF, c.PixelShaderVersion & 0xFF);
    LogPrintf(g_Log, "PixelShader1xMaxValue = %f\n", double(c.PixelShader1xMaxValue));
    LogPrintf(g_Log, "DevCaps2 = %u\n", c.DevCaps2);
    LogPrintf(g_Log, "MasterAdapterOrdinal = %u\n", c.MasterAdapterOrdinal);
    LogPrintf(g_Log, "AdapterOrdinalInGroup = %u\n", c.AdapterOrdinalInGroup);
    LogPrintf(g_Log, "NumberOfAdaptersInGroup = %u\n", c.NumberOfAdaptersInGroup);
    LogPrintf(g_Log, "DeclTypes = %u\n", c.DeclTypes);
    LogPrintf(g_Log, "NumSimultaneousRTs = %u\n", c.NumSimultaneousRTs);
    LogPrintf(g_Log, "StretchRectFilterCaps = %u\n", c.StretchRectFilterCaps);
    LogPrintf(g_Log, "VS20Caps.Caps = %u\n", c.VS20Caps.Caps);
    // The flow-control depths, temp counts and slot counts are signed fields of the shader caps
    // structures, hence %i.
    LogPrintf(g_Log, "VS20Caps.DynamicFlowControlDepth = %i\n", c.VS20Caps.DynamicFlowControlDepth);
    LogPrintf(g_Log, "VS20Caps.NumTemps = %i\n", c.VS20Caps.NumTemps);
    LogPrintf(g_Log, "VS20Caps.StaticFlowControlDepth = %i\n", c.VS20Caps.StaticFlowControlDepth);
    LogPrintf(g_Log, "PS20Caps.Caps = %u\n", c.PS20Caps.Caps);
    LogPrintf(g_Log, "PS20Caps.DynamicFlowControlDepth = %i\n", c.PS20Caps.DynamicFlowControlDepth);
    LogPrintf(g_Log, "PS20Caps.NumTemps = %i\n", c.PS20Caps.NumTemps);
    LogPrintf(g_Log, "PS20Caps.StaticFlowControlDepth = %i\n", c.PS20Caps.StaticFlowControlDepth);
    LogPrintf(g_Log, "PS20Caps.NumInstructionSlots = %i\n", c.PS20Caps.NumInstructionSlots);
    LogPrintf(g_Log, "VertexTextureFilterCaps = %u\n", c.VertexTextureFilterCaps);
    LogPrintf(g_Log, "MaxVShaderInstructionsExecuted = %u\n", c.MaxVShaderInstructionsExecuted);
    LogPrintf(g_Log, "MaxPShaderInstructionsExecuted = %u\n", c.MaxPShaderInstructionsExecuted);
    LogPrintf(g_Log, "MaxVertexShader30InstructionSlots = %u\n", c.MaxVertexShader30InstructionSlots);
    LogPrintf(g_Log, "MaxPixelShader30InstructionSlots = %u\n", c.MaxPixelShader30InstructionSlots);
    // The closing blank line separates the caps block from whatever is logged next.
    LogPrintf(g_Log, "\n");
}
