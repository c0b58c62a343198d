// What the tuning panel draws through: the application's text batch with the font that gives the line
// height, and an immediate rectangle fill for row backgrounds. The cached text of the graphics layer is
// adapted to it by the application; tests record the calls.
#pragma once

#include <string>

#include "Platform/D3D9/D3D9Types.h"

class IPanelTextBatch {
public:
    // Adds one text with its top-left corner at (x, y), drawn at `scale`; returns its width in whole
    // pixels, where the next text of the same row starts.
    virtual int AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale) = 0;

    // Fills the screen rectangle between the corners (left, top) and (right, bottom) at once, so that
    // the texts of the batch, drawn later in the frame, stand on it.
    virtual void DrawRect(int left, int top, int right, int bottom, const D3DCOLORVALUE& colour) = 0;

    // The line height of the batch's font in pixels, before scaling.
    virtual int GetLineHeight() const = 0;

protected:
    ~IPanelTextBatch() = default;
};
