// The OpenGL side of the Direct3D 9 device: it keeps every device state Direct3D defines, turns them into
// OpenGL state and generated fixed-function programs at draw time, and draws, clears, copies and reads
// back images. The device objects above it only translate the Direct3D calls and own the resources.
//
// Conventions: every framebuffer the renderer draws into is one of its own framebuffer objects whose row 0
// is the top row of the Direct3D image (clip control GL_UPPER_LEFT, depth 0..1), so textures, render
// targets and locked memory share one orientation; only presentation to a window flips.
#pragma once

#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/D3D9/D3D9Limits.h"
#include "Platform/D3D9/D3D9States.h"
#include "Platform/D3D9/D3D9Structs.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/OpenGL/FixedFunction.h"
#include "Platform/OpenGL/GeometryStage.h"
#include "Platform/OpenGL/GlFormats.h"
#include "Platform/OpenGL/GlStateCache.h"
#include "Platform/OpenGL/GlVertexLayout.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Platform::GL {

// One image the renderer can draw into or read from: a level (and cube face) of a texture, or a
// renderbuffer.
struct GlImage {
    GLuint texture = 0;
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D or a GL_TEXTURE_CUBE_MAP_* face
    GLint level = 0;
    GLuint renderbuffer = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    const FormatInfo* format = nullptr;

    bool IsEmpty() const { return texture == 0 && renderbuffer == 0; }
    bool operator==(const GlImage& other) const
    {
        return texture == other.texture && target == other.target && level == other.level &&
               renderbuffer == other.renderbuffer;
    }
};

// A vertex or pixel shader as the renderer draws with it; uniforms follow the naming rules of
// ShaderTranslation.h.
struct GlShaderStage {
    GLuint shader = 0;  // compiled GL shader object of the default variant, shared by shaders of the same code
    bool isPixel = false;
    const DWORD* function = nullptr;  // the shader's code, kept by its owner
    size_t words = 0;
    // Texture stages whose bound kind (2D or cube) selects another translation of the code.
    uint32_t typedStages = 0;
    bool fogged = false;  // a pixel shader below model 3, which the device fogs
};

// One register file of shader constants: the stage it belongs to, what its registers hold and how many
// values of that type make one register.
enum class GlConstantType : uint8_t { Float, Int, Bool };
struct GlConstantFile {
    bool pixel;
    GlConstantType type;
    UINT registers;
    UINT width;
};
inline constexpr GlConstantFile kVertexConstantFileF{false, GlConstantType::Float, kVertexConstantsF, 4};
inline constexpr GlConstantFile kVertexConstantFileI{false, GlConstantType::Int, kConstantsI, 4};
inline constexpr GlConstantFile kVertexConstantFileB{false, GlConstantType::Bool, kConstantsB, 1};
inline constexpr GlConstantFile kPixelConstantFileF{true, GlConstantType::Float, kPixelConstantsF, 4};
inline constexpr GlConstantFile kPixelConstantFileI{true, GlConstantType::Int, kConstantsI, 4};
inline constexpr GlConstantFile kPixelConstantFileB{true, GlConstantType::Bool, kConstantsB, 1};

// Per-program uniform locations and the versions of the state groups last uploaded into it.
struct GlProgramEntry;

bool operator==(const FixedVertexKey& a, const FixedVertexKey& b);
bool operator==(const FixedPixelKey& a, const FixedPixelKey& b);

// The compiled stages a program is linked from; geometry is 0 for programs without a geometry stage.
struct GlProgramStages {
    GLuint vertex = 0, pixel = 0, geometry = 0;
    bool operator==(const GlProgramStages&) const = default;
};

// Hashes the keys that are plain bytes.
struct ByteKeyHash {
    size_t operator()(const FixedVertexKey& key) const { return HashKey(key); }
    size_t operator()(const FixedPixelKey& key) const { return HashKey(key); }
    size_t operator()(const GeometryKey& key) const { return HashKey(key); }
    size_t operator()(const GlProgramStages& key) const { return HashKey(key); }
};

class GlRenderer {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Sets up the objects the renderer needs in the current context. The context must stay current
    // whenever the renderer is used.
    bool Initialize(std::string& error);
    // Deletes the renderer's GL objects while its context is still current.
    void Shutdown();

    // Direct3D's documented default states; also what Reset restores.
    void ResetStates();

    // --- states -----------------------------------------------------------------------------------------
    void SetRenderState(DWORD state, DWORD value);
    DWORD GetRenderState(DWORD state) const { return state < kRenderStateCount ? m_renderStates[state] : 0; }
    void SetTextureStageState(DWORD stage, DWORD type, DWORD value);
    DWORD GetTextureStageState(DWORD stage, DWORD type) const;
    void SetSamplerState(DWORD sampler, DWORD type, DWORD value);
    DWORD GetSamplerState(DWORD sampler, DWORD type) const;
    void SetTransform(DWORD type, const D3DMATRIX& matrix);
    const D3DMATRIX& GetTransform(DWORD type) const;
    void SetMaterial(const D3DMATERIAL9& material);
    const D3DMATERIAL9& GetMaterial() const { return m_material; }
    void SetLight(DWORD index, const D3DLIGHT9& light);
    bool GetLight(DWORD index, D3DLIGHT9& light) const;
    void LightEnable(DWORD index, bool enable);
    bool IsLightEnabled(DWORD index) const;
    void SetClipPlane(DWORD index, const float plane[4]);
    void GetClipPlane(DWORD index, float plane[4]) const;
    void SetViewport(const D3DVIEWPORT9& viewport);
    const D3DVIEWPORT9& GetViewport() const { return m_viewport; }
    void SetScissorRect(const RECT& rect);
    const RECT& GetScissorRect() const { return m_scissor; }

    // --- bindings ---------------------------------------------------------------------------------------
    void SetRenderTarget(DWORD index, const GlImage& image);
    const GlImage& GetRenderTarget(DWORD index) const { return m_colorTargets[index]; }
    void SetDepthStencil(const GlImage& image);
    // wideRange: the texture's format reads outside 0..1 (signed or floating point).
    void SetTexture(DWORD stage, GLuint texture, TextureType type, bool wideRange = false);
    void SetStreamSource(UINT stream, GLuint buffer, UINT offset, UINT stride);
    void SetIndices(GLuint buffer, bool index32);
    void SetVertexLayout(const GlVertexLayout* layout);
    void SetVertexShader(const GlShaderStage* shader);
    void SetPixelShader(const GlShaderStage* shader);
    // T is the file's value type (float, int or BOOL); registers beyond the file are left out.
    template <class T>
    void SetShaderConstants(const GlConstantFile& file, UINT start, const T* data, UINT count);
    template <class T>
    void GetShaderConstants(const GlConstantFile& file, UINT start, T* data, UINT count) const;
    // The compiled default variant of a shader's code, translated and compiled once for every shader of the
    // same code (so their programs are linked once too); 0 with the reason in error when the code cannot be
    // translated or compiled. Each success is given back through ForgetShader.
    GLuint AcquireShader(const DWORD* function, size_t words, bool pixel, std::string& error);
    // Drops every binding of a GL object that is about to be deleted.
    void ForgetTexture(GLuint texture);
    void ForgetRenderbuffer(GLuint renderbuffer);
    void ForgetBuffer(GLuint buffer);
    // Unbinds a shader that is going away and gives back its compiled code.
    void ForgetShader(const GlShaderStage* shader);

    // --- drawing ----------------------------------------------------------------------------------------
    // Each returns false when nothing could be drawn (no program, no vertex layout, invalid arguments).
    bool Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    bool Draw(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    bool DrawIndexed(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT primitiveCount);
    bool DrawUp(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    bool DrawIndexedUp(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount, const void* indices,
                       bool index32, const void* vertices, UINT stride);

    // Copies a rectangle between images, scaling as needed.
    bool Blit(const GlImage& source, const RECT& sourceRect, const GlImage& destination, const RECT& destRect,
              bool linear);
    // Fills a rectangle of a colour image with one colour (ColorFill).
    bool FillImage(const GlImage& image, const RECT& rect, D3DCOLOR color);
    // Reads a rectangle of an image into memory laid out as `format` (Direct3D layout, row 0 at the top).
    bool ReadImage(const GlImage& source, const RECT& rect, const FormatInfo& format, uint8_t* destination,
                   size_t pitch);
    // Copies an image to the default framebuffer of the current drawable, flipped and scaled to its size.
    void PresentImage(const GlImage& source, const RECT* sourceRect, int drawableWidth, int drawableHeight);

    // A copy of source into destination (of the same size and format) that waits until source is about to
    // change, as a swap chain keeps its presented frame: nothing is copied for frames nobody reads back. When
    // the write that ends the wait replaces all of source, exchange (if given) swaps the two textures'
    // names in their owners instead, and the renderer follows the swap in its own bindings. A later
    // deferral from the same source replaces the earlier one.
    void DeferCopy(const GlImage& source, const GlImage& destination, std::function<void()> exchange);
    // Makes a deferred copy out of source happen now: before source is written (replacingAll when the write
    // covers all of it) and before the destination is read.
    void ResolveDeferredCopy(const GlImage& source, bool replacingAll)
    {
        if (!m_deferredCopies.empty())
            ResolveDeferredCopySlow(source, replacingAll);
    }

    // The result ValidateDevice reports for the current states.
    HRESULT Validate();

private:
    struct StreamBinding {
        GLuint buffer = 0;
        UINT offset = 0;
        UINT stride = 0;
    };
    enum Dirty : uint32_t {
        kDirtyVertexKey = 1u << 1,    // anything the fixed-function vertex key reads
        kDirtyPixelKey = 1u << 2,     // anything the fixed-function pixel key reads
        kDirtyVertexInput = 1u << 3,  // layout or streams
        kDirtyTargets = 1u << 4,
        kDirtyViewport = 1u << 5,
        kDirtyBlend = 1u << 6,         // blending and colour write masks
        kDirtyDepthStencil = 1u << 7,  // depth and stencil tests, depth write mask, depth bias
        kDirtyRasterizer = 1u << 8,    // culling, fill mode, scissor, clip distances, point size
        kDirtyGeometry = 1u << 9,      // what the geometry stage does (GeometryKey)
        // Every raster state, for the operations that change OpenGL state behind the device's back.
        kDirtyRaster = kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer,
    };
    // Uniforms come in groups, each with a version that changes with what it is computed from; a program
    // sends a group again when its version differs from the one it last sent.
    enum Group : int {
        kGroupWorld,       // the world (blend) matrices
        kGroupView,        // the view matrix
        kGroupProjection,  // the projection, and whether the layout is pretransformed (the fog's depth source)
        kGroupTextureMatrices,
        kGroupClipPlanes,  // the planes and D3DRS_CLIPPLANEENABLE
        kGroupLighting,
        kGroupViewport,
        kGroupPixel,
        kGroupPoints,  // point sizes, scale and sprites, and whether the draw is of points
        kGroupCount
    };
    // The register ranges set in one constant file, so that a program sends only those changed since it
    // last sent the file. A program further behind than the log reaches sends the whole file.
    struct ConstantChanges {
        static constexpr int kLogSize = 16;
        uint64_t serial = 0;  // the number of the latest change
        uint16_t first[kLogSize] = {};
        uint16_t end[kLogSize] = {};
        void Record(UINT start, UINT count);
    };
    // What the fixed-function keys read of a layout, so that switching between layouts that agree on it
    // keeps the programs.
    struct LayoutTraits {
        bool pretransformed = false, hasNormal = false, hasColor0 = false, hasColor1 = false, hasPointSize = false;
        uint8_t blendWeights = 0;
        uint8_t texSizes[8] = {};
        bool operator==(const LayoutTraits&) const = default;
    };
    // What one attribute location was last given, so that unchanged ones are not specified again.
    struct AttributePointer {
        GLuint buffer = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        size_t offset = 0;
        bool operator==(const AttributePointer&) const = default;
    };

    struct DeferredCopy {
        GlImage source;
        GlImage destination;
        std::function<void()> exchange;
    };
    void ResolveDeferredCopySlow(const GlImage& source, bool replacingAll);
    // Whether a clear of the current viewport and scissor rectangle without rectangles covers the image.
    bool ClearCovers(const GlImage& image) const;
    PrimitiveKind RasterisedAs(D3DPRIMITIVETYPE type) const;
    bool PrepareDraw(D3DPRIMITIVETYPE type, UINT primitiveCount);
    // The raster dirty bit a render state belongs to; 0 for states the raster groups do not read.
    static uint32_t RasterDirtyBit(DWORD state);
    void ApplyBlendState();
    void ApplyDepthStencilState();
    void ApplyRasterizerState();
    void ApplyTargets();
    void ApplyViewport();
    void ApplySamplers();
    void FindAttributes(GlProgramEntry& entry);
    bool ApplyVertexInput(GLuint overrideBuffer, UINT overrideOffset, UINT overrideStride, INT baseVertex);
    void BindArrayBuffer(GLuint buffer);
    void BindElementBuffer(GLuint buffer);
    void BuildVertexKey(FixedVertexKey& key) const;
    void BuildPixelKey(FixedPixelKey& key) const;
    void BuildGeometryKey(GeometryKey& key, D3DPRIMITIVETYPE type) const;
    // Values computed from the states once per change and shared by every program; each remembers the
    // versions of the matrices it was computed from.
    struct DerivedTransforms {
        uint64_t worldViewFrom[kBlendMatrixCount][2] = {};
        uint64_t normalFrom[kBlendMatrixCount][2] = {};
        uint64_t planesFrom[2] = {};
        float worldView[kBlendMatrixCount][16];
        float normal[kBlendMatrixCount][9];
        float planes[kClipPlaneCount][4];
    };
    struct DerivedLights {
        uint64_t version = ~0ull;
        float globalAmbient[4];
        float diffuse[kLightCount][4], specular[kLightCount][4], ambient[kLightCount][4];
        float position[kLightCount][3], direction[kLightCount][3], attenuation[kLightCount][4], spot[kLightCount][3];
    };
    // The first count world-view (and normal) matrices, brought up to date.
    const DerivedTransforms& WorldViews(UINT count, bool normals);
    const DerivedTransforms& ClipPlanes();
    const DerivedLights& Lights();
    GlProgramEntry* FindProgram();
    // The shaders' variants for the current states: the cube maps bound to a pixel shader's typed stages,
    // the alpha test and fog around it, the clip planes after a vertex shader.
    GLuint PixelStage(const GlShaderStage& stage);
    GLuint VertexStage(const GlShaderStage& stage);
    // The geometry stage of m_geometryKey, 0 when the draw needs none or the driver cannot compile it.
    GLuint GeometryStage();
    GLuint ShaderVariant(const GlShaderStage& stage, uint32_t variant, uint32_t cubeStages,
                         std::string (*defines)(uint32_t variant));
    void UploadUniforms(GlProgramEntry& entry);
    void UploadTransformUniforms(GlProgramEntry& entry);
    void UploadPointUniforms(const GlProgramEntry& entry) const;
    void UploadConstants(GlProgramEntry& entry, const GlConstantFile& file);
    static int ConstantFileIndex(const GlConstantFile& file) { return int(file.pixel) * 3 + int(file.type); }
    void Touch(Group group) { ++m_versions[group]; }
    const void* Registers(const GlConstantFile& file) const;
    UINT StreamUpload(const void* data, size_t size, GLenum target);

    // State.
    DWORD m_renderStates[kRenderStateCount] = {};
    DWORD m_stageStates[kStageCount][kTextureStageStateCount] = {};
    DWORD m_samplerStates[kPixelSamplerCount][kSamplerStateCount] = {};
    D3DMATRIX m_view{}, m_projection{}, m_world[kBlendMatrixCount]{}, m_texture[kStageCount]{};
    uint64_t m_worldVersions[kBlendMatrixCount] = {};  // of each world matrix, for the derived ones
    D3DMATRIX m_spare{};
    D3DMATERIAL9 m_material{};
    std::unordered_map<DWORD, D3DLIGHT9> m_lights;
    std::vector<DWORD> m_enabledLights;  // in enabling order, at most 8 take effect
    float m_clipPlanes[kClipPlaneCount][4] = {};
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissor{};

    // Bindings.
    GlImage m_colorTargets[kRenderTargetCount];
    GlImage m_depthStencil;
    GLuint m_textures[kPixelSamplerCount] = {};
    TextureType m_textureTypes[kPixelSamplerCount] = {};
    uint8_t m_wideTextures = 0;  // a bit for each texture stage whose texture reads outside 0..1
    StreamBinding m_streams[kStreamCount];
    GLuint m_indexBuffer = 0;
    bool m_index32 = false;
    const GlVertexLayout* m_layout = nullptr;
    LayoutTraits m_keyTraits;  // of the last layout set
    bool m_hasKeyTraits = false;
    PrimitiveKind m_primitive = kTriangles;  // what the rasteriser draws
    const GlShaderStage* m_vertexShader = nullptr;
    const GlShaderStage* m_pixelShader = nullptr;
    float m_vertexConstants[kVertexConstantsF][4] = {};
    float m_pixelConstants[kPixelConstantsF][4] = {};
    int m_vertexConstantsI[kConstantsI][4] = {};
    int m_pixelConstantsI[kConstantsI][4] = {};
    BOOL m_vertexConstantsB[kConstantsB] = {};
    BOOL m_pixelConstantsB[kConstantsB] = {};

    // Derived.
    uint32_t m_dirty = ~0u;
    uint32_t m_samplerDirty = 0xFFFF;
    uint64_t m_versions[kGroupCount] = {};
    ConstantChanges m_constantChanges[6];  // by ConstantFileIndex
    DerivedTransforms m_derivedTransforms;
    DerivedLights m_derivedLights;
    FixedVertexKey m_vertexKey;
    FixedPixelKey m_pixelKey;
    GlProgramEntry* m_currentProgram = nullptr;
    GLuint m_currentVertexStage = 0;
    GLuint m_currentPixelStage = 0;
    GLuint m_currentGeometryStage = 0;
    GeometryKey m_geometryKey;
    std::unordered_map<FixedVertexKey, GLuint, ByteKeyHash> m_fixedVertexShaders;
    std::unordered_map<FixedPixelKey, GLuint, ByteKeyHash> m_fixedPixelShaders;
    std::unordered_map<GeometryKey, GLuint, ByteKeyHash> m_geometryShaders;
    std::unordered_map<GlProgramStages, std::unique_ptr<GlProgramEntry>, ByteKeyHash> m_programs;
    struct SharedShader {
        GLuint shader = 0;
        size_t users = 0;
    };
    std::map<std::pair<bool, std::vector<DWORD>>, SharedShader> m_sharedShaders;  // by (pixel, code)
    std::map<std::pair<GLuint, uint32_t>, GLuint> m_shaderVariants;               // by (default variant, variant bits)

    // GL objects.
    GLuint m_vao = 0;
    GLuint m_drawFramebuffer = 0;
    GLuint m_readFramebuffer = 0;
    GLuint m_blitFramebuffer = 0;
    GLuint m_samplers[kPixelSamplerCount] = {};
    GLuint m_streamBuffer = 0;
    GLuint m_streamIndexBuffer = 0;
    size_t m_streamOffset = 0;
    size_t m_streamIndexOffset = 0;
    uint32_t m_enabledAttributes = 0;
    AttributePointer m_attributes[kAttrCount];
    bool m_inputFromStreams = false;          // the attributes point into the bound streams (not drawn from memory)
    bool m_positionFed = false;               // a position attribute is among them
    GLint m_inputLocations[kAttrCount] = {};  // the program's input locations they were given for
    GLuint m_arrayBuffer = 0;
    GLuint m_elementBuffer = 0;
    GlStateCache m_gl;
    std::vector<DeferredCopy> m_deferredCopies;
    GlImage m_attachedColor[kRenderTargetCount];
    GlImage m_attachedDepth;
    bool m_depthHasStencil = false;
};

}  // namespace Platform::GL
