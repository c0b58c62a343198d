// Timed texts on the screen: each fades in, stays and fades out, drawn with a black shadow into the frame's
// text batch. The command help is shown through it.
#pragma once

#include <string>
#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Utils/Timer.h"

class CachedText;

class CScreenMessageList {
public:
    struct TEntry {
        std::string text;
        float startTime;
        float duration;
        float x;
        float y;
        D3DXCOLOR color;
        float scale;
        int alpha;  // 0 to 255, as last drawn
    };

    // The list of the process, made on first use.
    static CScreenMessageList& GetInstance();

    // Shows the text from `delay` seconds on for `duration` seconds.
    void Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale, float delay,
             float duration);
    // Drops the expired entries and adds the visible ones to the batch; the number of entries left.
    size_t Draw(CachedText& text);

    // The shadow lies this far to the right and below the coloured text.
    void SetShadowOffset(float x, float y)
    {
        m_fShadowX = x;
        m_fShadowY = y;
    }
    CLocalTimer& Clock() { return m_Clock; }
    std::vector<TEntry>& Entries() { return m_Entries; }
    float FadeInTime() const { return m_fFadeIn; }
    float FadeOutTime() const { return m_fFadeOut; }

private:
    CScreenMessageList();

    float m_fFadeIn = 0.25f;
    float m_fFadeOut = 0.25f;
    float m_fShadowX = 0.8f;
    float m_fShadowY = 0.9f;
    CLocalTimer m_Clock;
    std::vector<TEntry> m_Entries;
};
