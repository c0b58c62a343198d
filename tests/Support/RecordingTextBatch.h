// A text batch of the tuning panel that records what the panel draws instead of drawing it. Every character
// is 10 pixels wide.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Utils/TuningControl/PanelTextBatch.h"

namespace TestSupport {

class RecordingBatch : public IPanelTextBatch {
public:
    struct Text {
        std::string text;
        float x;
        float y;
        D3DCOLORVALUE colour;
        float scale;
    };
    struct Rect {
        int left;
        int top;
        int right;
        int bottom;
    };

    static constexpr int kCharacterWidth = 10;

    int AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale) override
    {
        texts.push_back({text, x, y, colour, scale});
        return static_cast<int>(text.size()) * kCharacterWidth;
    }
    void DrawRect(int left, int top, int right, int bottom, const D3DCOLORVALUE&) override
    {
        rects.push_back({left, top, right, bottom});
    }
    int GetLineHeight() const override { return lineHeight; }

    // The texts of each drawn row joined, top to bottom.
    std::vector<std::string> Rows() const
    {
        std::map<float, std::string> rows;
        for (const Text& text : texts)
            rows[text.y] += text.text;
        std::vector<std::string> result;
        for (const auto& [y, row] : rows)
            result.push_back(row);
        return result;
    }

    int lineHeight = 20;
    std::vector<Text> texts;
    std::vector<Rect> rects;
};

}  // namespace TestSupport
