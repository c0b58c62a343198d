// The controls of the settings dialog as its model sees them, by control id: the window that shows the
// dialog implements this, so that the model runs, and is tested, without one.
#pragma once

#include <string>

#include "Platform/Win32/WinTypes.h"

// Control ids of the settings dialog that the model fills and reads.
enum : int {
    kEditPlaylistButton = 4,
    kVisitButton = 6,
    kVideoModeCombo = 1001,
    kMonitorCombo = 1002,
    kUseDesktopResCheck = 1012,
    kBlankScreensCheck = 1013,
    kSoundsCheck = 1022,
    kExitOnMouseMoveCheck = 1023,
    kMusicCheck = 1032,
    kGammaLabel = 1042,
    kGammaTrackbar = 1043,
    kMusicTrackbar = 1044,
    kMusicLabel = 1045,
    kSoundsLabel = 1046,
    kSoundsTrackbar = 1047,
    kAspectRatioCombo = 1058,
    kWidescreenCheck = 1059,
    kUsePlaylistCheck = 1069,
    kQualityTrackbar = 1070,
    kQualityLabel = 1071,
    // Commands the dialog handles that no control of its own sends: setting their checks does nothing and
    // they read as unchecked.
    kShowFpsCommand = 1021,
    kAutostartCommand = 1057,
};

class IDialogControls {
public:
    virtual ~IDialogControls() = default;

    // Combo boxes are drop-down lists without sorting: entries keep the order in which they are added.
    virtual void ResetCombo(int control) = 0;
    // Appends an entry carrying `data`; gives its position.
    virtual int AddComboEntry(int control, const std::string& text, LPARAM data) = 0;
    virtual void SelectComboEntry(int control, int position) = 0;
    // The position of the selected entry, or -1 when none is selected.
    virtual int GetComboSelection(int control) const = 0;
    virtual LPARAM GetComboEntryData(int control, int position) const = 0;

    // Texts are UTF-8.
    virtual void SetText(int control, const std::string& text) = 0;
    virtual void SetTrackbar(int control, int low, int high, int position) = 0;
    virtual int GetTrackbarPosition(int control) const = 0;

    virtual void SetChecked(int control, bool checked) = 0;
    virtual bool IsChecked(int control) const = 0;
    virtual void Enable(int control, bool enable) = 0;

    // A modal message box owned by the dialog; gives the button pressed (IDOK and the like).
    virtual int ShowMessage(const std::string& text, const std::string& caption, UINT type) = 0;
    // Opens a web address with the desktop's default handler; false, with the reason in `error`, when it
    // cannot (no browser, say).
    virtual bool OpenAddress(const std::string& address, std::string* error) = 0;
};
