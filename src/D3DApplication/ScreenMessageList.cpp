/*
 * Keeps the timed texts on a clock of their own. Add stamps each entry's start time from that
 * clock, and Draw computes the fades from it. Each frame, Draw drops the expired entries and adds
 * the rest to the text batch twice with a faded alpha.
 */
#include "D3DApplication/ScreenMessageList.h"

#include <algorithm>

#include "Graphics/CachedText.h"

CScreenMessageList::CScreenMessageList() : m_Clock(1.0f, 0.0f, GetGlobalTimer()) {}

CScreenMessageList& CScreenMessageList::GetInstance()
{
    // Made with new and never deleted, so it is not destroyed at exit.
    static CScreenMessageList* list = new CScreenMessageList();
    return *list;
}

void CScreenMessageList::Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale,
                             float delay, float duration)
{
    m_Entries.push_back(TEntry{text, float(m_Clock.GetTime()) + delay, duration, x, y, color, scale, 0});
}

size_t CScreenMessageList::Draw(CachedText& text)
{
    const float now = float(m_Clock.GetTime());
    // An entry whose age exceeds its duration is removed; one whose age equals its duration stays
    // one more frame but is skipped below.
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [now](const TEntry& entry) { return now - entry.startTime > entry.duration; }),
                    m_Entries.end());
    for (TEntry& entry : m_Entries) {
        const float age = now - entry.startTime;
        if (age <= 0.0f || age >= entry.duration)
            continue;
        float alpha = entry.color.a;
        // Example: with a fade-in of 0.25 s, an age of 0.1 s and a colour alpha of 1, alpha
        // becomes 0.4; the fade-out ramps the same way over the last 0.25 s and multiplies on top
        // where both overlap.
        if (age < m_fFadeIn)
            alpha *= age / m_fFadeIn;
        if (age > entry.duration - m_fFadeOut)
            alpha *= (entry.duration - age) / m_fFadeOut;
        entry.alpha = int(alpha * 255.0f);
        // The black copy goes first at the entry's position, then the coloured one is shifted up
        // and left by the shadow offset, so the black shows to its lower right.
        text.AddText(entry.text, entry.x, entry.y, D3DXCOLOR(0.0f, 0.0f, 0.0f, alpha), entry.scale);
        D3DXCOLOR color = entry.color;
        color.a = alpha;
        text.AddText(entry.text, entry.x - m_fShadowX, entry.y - m_fShadowY, color, entry.scale);
    }
    return m_Entries.size();
}
