// The volume and mute switch of a music player whose output takes a level in hundredths of a decibel (a
// filter graph's audio, a streaming sound buffer). Muting puts the output to silence and keeps the volume
// it had; a volume set while muted is kept too and is what unmuting brings back.
#pragma once

#include "Platform/Audio/DirectSound.h"
#include "Sound/SoundObject.h"

class CMuteSwitch {
public:
    // Hands the level of `percent` to `applyLevel` (a LONG to a success), or keeps it while muted.
    template <class ApplyLevel>
    bool SetVolume(int percent, ApplyLevel applyLevel)
    {
        if (m_bMuted) {
            m_savedVolume = percent;
            return true;
        }
        return applyLevel(PercentToVolume(static_cast<unsigned>(percent)));
    }

    // Mutes, keeping `currentPercent()`, or unmutes to the volume kept, and hands the new level on.
    template <class CurrentPercent, class ApplyLevel>
    void Toggle(CurrentPercent currentPercent, ApplyLevel applyLevel)
    {
        LONG level = DSBVOLUME_MIN;
        if (m_bMuted) {
            m_bMuted = false;
            level = PercentToVolume(static_cast<unsigned>(m_savedVolume));
        } else {
            m_savedVolume = currentPercent();
            m_bMuted = true;
        }
        applyLevel(level);
    }

private:
    int m_savedVolume = 0;
    bool m_bMuted = false;
};
