// A fresh state manager on a fresh recording device per test, "fnt0" blobs built from a few glyphs, and
// ways to look at what text drawing wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/Font.h"
#include "Support/CachedStates.h"
#include "Support/ImageFiles.h"
#include "Support/RecordedStates.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"

struct TBlobGlyph {
    uint32_t code;  // the whole code field, padding included
    int32_t xOffset, yOffset, x, y, width, height, advance;
};

struct TBlobKerning {
    uint16_t first;
    uint16_t second;
    int32_t amount;
};

inline void PutInt32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(value >> shift));
}

inline void PutInt16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value));
    out.push_back(static_cast<char>(value >> 8));
}

// An uncompressed 32-bit TGA, rows from the top; each texel white with the alpha of `alpha(x, y)`.
template <class AlphaOf>
std::string MakeTga(int width, int height, AlphaOf alpha)
{
    TestSupport::Bytes texels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            TestSupport::Append(texels, {0xFF, 0xFF, 0xFF, static_cast<uint8_t>(alpha(x, y))});
    }
    // Descriptor 0x28: eight bits of alpha, rows from the top.
    const TestSupport::Bytes tga =
        TestSupport::MakeTga(2, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 32, 0x28, texels);
    return std::string(tga.begin(), tga.end());
}

inline std::string MakeTga(int width, int height)
{
    return MakeTga(width, height, [](int, int) { return 0xFF; });
}

struct TBlob {
    char encoding = '0';
    int32_t lineHeight = 20;
    int32_t textureWidth = 64;
    int32_t textureHeight = 64;
    std::vector<TBlobGlyph> glyphs;
    std::vector<TBlobKerning> kerning;
    std::string image = MakeTga(64, 64);

    std::string Build() const
    {
        std::string blob = "fnt0";
        blob.push_back(encoding);
        blob.append(3, static_cast<char>(0xCC));
        PutInt32(blob, static_cast<uint32_t>(lineHeight));
        PutInt32(blob, static_cast<uint32_t>(textureWidth));
        PutInt32(blob, static_cast<uint32_t>(textureHeight));
        PutInt32(blob, static_cast<uint32_t>(image.size()));
        PutInt32(blob, static_cast<uint32_t>(glyphs.size()));
        PutInt32(blob, static_cast<uint32_t>(kerning.size()));
        for (const TBlobGlyph& glyph : glyphs) {
            PutInt32(blob, glyph.code);
            for (int32_t field :
                 {glyph.xOffset, glyph.yOffset, glyph.x, glyph.y, glyph.width, glyph.height, glyph.advance})
                PutInt32(blob, static_cast<uint32_t>(field));
        }
        for (const TBlobKerning& pair : kerning) {
            PutInt16(blob, pair.first);
            PutInt16(blob, pair.second);
            PutInt32(blob, static_cast<uint32_t>(pair.amount));
        }
        return blob + image;
    }
};

inline bool Load(Font& font, const std::string& blob)
{
    return font.LoadFromMemory(blob.data(), blob.size());
}

class FontTest : public testing::Test {
protected:
    void SetUp() override
    {
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // Objects that hold textures or buffers must be gone by now.
        Font::ReleaseRectBuffers();
        TestSupport::DestroyManagers();
        if (!device)
            return;
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        TestSupport::ExpectReleased(device);
    }

    static CDeviceStateManager* Manager() { return CDeviceStateManager::GetInstance(); }

public:
    // The memory copy of the one managed buffer of that name.
    template <class TManager>
    static typename TManager::TBufferRef FindBuffer(const char* name)
    {
        typename TManager::TBufferRef found;
        for (const auto& block : TManager::GetInstance()->GetBlocks()) {
            for (const auto& entry : block->buffers) {
                if (auto buffer = entry.lock(); buffer && buffer->GetName() == name) {
                    EXPECT_FALSE(found) << "more than one buffer named " << name;
                    found = buffer;
                }
            }
        }
        return found;
    }
    static std::vector<TTextVertex> VerticesOf(const char* name, size_t count)
    {
        std::vector<TTextVertex> vertices(count);
        auto buffer = FindBuffer<CVertexBufferManager>(name);
        if (buffer && buffer->GetSize() >= count * sizeof(TTextVertex))
            std::memcpy(vertices.data(), buffer->GetData(false), count * sizeof(TTextVertex));
        return vertices;
    }

protected:
    // The value a state had on the device when `method` was first called.
    DWORD RenderStateAt(const char* method, D3DRENDERSTATETYPE state) const
    {
        return TestSupport::RenderStateAt(*device, method, state);
    }
    DWORD SamplerStateAt(const char* method, DWORD sampler, D3DSAMPLERSTATETYPE type) const
    {
        return TestSupport::SamplerStateAt(*device, method, sampler, type);
    }

    Platform::CRecordingDevice* device = nullptr;
};

// Every state the cache keeps and the push level, to compare before and after a call.
inline std::vector<DWORD> CachedStates()
{
    std::vector<DWORD> values = TestSupport::CachedStateValues();
    values.push_back(static_cast<DWORD>(CDeviceStateManager::GetInstance()->GetPushLevel()));
    return values;
}
