// Both font kinds read from any bytes and made to measure and lay out text at any scale: the first four
// bytes are the scale, the rest the font file and the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Utils/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (g_Log.SetMaxLines(0), true);
    (void)quiet;
    if (size < sizeof(float))
        return 0;
    float scale = 0.0f;
    std::memcpy(&scale, data, sizeof scale);
    const std::string rest(reinterpret_cast<const char*>(data) + sizeof scale, size - sizeof scale);

    Font font;
    font.LoadFromMemory(rest.data(), rest.size());
    CachedText text;
    text.SetFont(&font);
    text.GetTextWidth(rest, scale);
    text.AddText(rest, scale, -scale, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), scale);
    text.AddTextAligned(rest, scale, scale, 0.5f, 0.5f, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), scale);

    ImmediateFont immediate;
    std::istringstream descriptor(rest);
    immediate.ParseText(descriptor);
    immediate.SetSize(scale);
    immediate.GetTextWidth(rest.c_str());
    return 0;
}
