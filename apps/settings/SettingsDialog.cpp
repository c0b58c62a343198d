// The settings dialog's own controls: options, sound, music and quality, their labels and the rules
// that enable them.
#include <algorithm>
#include <string>

#include "D3DApplication/Autostart.h"
#include "Platform/Window/MessageBox.h"
#include "Utils/Helpers.h"
#include "Utils/TextTable.h"
#include "settings/SettingsDlg.h"
#include "settings/Texts.h"
#include "settings/ViewerLauncher.h"

namespace {

// Indexed by the "GraphicsQuality" level, so the names must stay in sync with the range 0 to
// kMaxQuality.
constexpr const char* kQualityNames[] = {"Minimal", "Low", "Middle", "High", "Maximal"};
constexpr int kMaxQuality = 4;

}  // namespace

// The setting is a "Disable..." flag, so the check is set only at 0, and any other value clears
// it.
void CSettingsDlg::SetCheckedInverted(int control, const std::string& setting)
{
    m_Controls.SetChecked(control, GetInt(setting) == 0);
}

void CSettingsDlg::StoreCheckedInverted(int control, const std::string& setting)
{
    // A set check stores 0 ("not disabled"), a clear one 1.
    SetInt(setting, m_Controls.IsChecked(control) ? 0 : 1);
}

void CSettingsDlg::UpdateLabel(int control)
{
    switch (control) {
    case kGammaTrackbar:
        // The stored value runs from 0 to 100 and is shown as value / 100 + 0.5: 0 shows 0.50, 75
        // shows 1.25 and 100 shows 1.50.
        m_Controls.SetText(kGammaLabel, FormatString(TranslateUtf8("Gamma control: %.2f"),
                                                     double(float(GetInt("GammaControl")) / 100.0f + 0.5f)));
        break;
    case kSoundsTrackbar:
        // With precision 1 an integer prints at least one digit, and "%%" prints the sign: 40
        // shows "Sounds volume: 40%".
        m_Controls.SetText(kSoundsLabel,
                           FormatString(TranslateUtf8("Sounds volume: %.01i%%"), GetInt("SoundsVolumePercentage")));
        break;
    case kMusicTrackbar:
        m_Controls.SetText(kMusicLabel,
                           FormatString(TranslateUtf8("Music volume: %.01i%%"), GetInt("MusicVolumePercentage")));
        break;
    case kQualityTrackbar: {
        // The trackbar keeps its thumb within the levels; so does the label.
        const int level = std::clamp(GetInt("GraphicsQuality"), 0, kMaxQuality);
        // A stored level outside 0..4, for example 7, shows "Maximal" instead of indexing past the
        // names.
        m_Controls.SetText(kQualityLabel, FormatString(TranslateUtf8("Graphics quality: %s"),
                                                       TranslateUtf8(kQualityNames[level]).c_str()));
        break;
    }
    default:
        break;
    }
}

void CSettingsDlg::ApplySoundRules()
{
    const bool sounds = GetInt("DisableSound") == 0;
    m_Controls.Enable(kSoundsTrackbar, sounds);
    m_Controls.Enable(kSoundsLabel, sounds);
}

void CSettingsDlg::ApplyMusicRules()
{
    const bool music = GetInt("DisableMusic") == 0;
    m_Controls.Enable(kMusicTrackbar, music);
    m_Controls.Enable(kMusicLabel, music);
    m_Controls.Enable(kUsePlaylistCheck, music);
    // Both rules read the settings, not the checks, so a handler must store a check before
    // applying them.
    m_Controls.Enable(kEditPlaylistButton, music && GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnVisit()
{
    // The address follows the language tag the text table currently holds.
    const std::string address = VisitAddress(GetLanguageTable().GetLanguageTag());
    std::string error;
    if (!m_Controls.OpenAddress(address, &error))
        m_Controls.ShowMessage(
            FormatString(TranslateUtf8("The web site %s could not be opened: %s."), address.c_str(), error.c_str()),
            TranslateUtf8("Error!"), MB_OK | MB_ICONERROR);
}

std::string CSettingsDlg::VisitAddress(const std::string& languageTag)
{
    const char* site = "https://quillmere.example.org";
    if (languageTag == "de")
        site = "https://de.quillmere.example.org";
    else if (languageTag == "fr")
        site = "https://fr.quillmere.example.org";
    else if (languageTag == "ru")
        site = "https://ru.quillmere.example.org";
    // The same query is appended to every site.
    return std::string(site) + "?source=quillmere&url=settings_more";
}

void CSettingsDlg::SelectInterfaceLanguage()
{
    GetLanguageTable().SelectLanguage(GetInterfaceLanguage());
    GetLanguageTable().SelectTextBlock("Screensaver Settings Dialog");
}

void CSettingsDlg::OnInitDialog()
{
    // The settings are loaded and the display lists built before any control or rule reads them.
    SelectInterfaceLanguage();
    LoadSettings();
    EnumerateDisplayModes();

    m_Controls.SetChecked(kShowFpsCommand, GetInt("ShowFPS") != 0);
    SetCheckedInverted(kExitOnMouseMoveCheck, "DisableOnMouseActivate");
    // The gamma trackbar is usable only when the default adapter reports full-screen gamma, but it
    // still shows the stored value.
    const bool gamma = (m_Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    m_Controls.Enable(kGammaTrackbar, gamma);
    m_Controls.Enable(kGammaLabel, gamma);
    m_Controls.SetTrackbar(kGammaTrackbar, 0, 100, GetInt("GammaControl"));
    UpdateLabel(kGammaTrackbar);

    m_Controls.SetChecked(kWidescreenCheck, GetInt("WidescreenMode") != 0);
    // Widescreen can be chosen only when it fits the stored aspect ratio.
    m_Controls.Enable(kWidescreenCheck, WidescreenFits(GetInt("MonitorAspectRatio")));
    FillAspectRatioCombo(kAspectRatioCombo);

    SetCheckedInverted(kSoundsCheck, "DisableSound");
    m_Controls.SetTrackbar(kSoundsTrackbar, 0, 100, GetInt("SoundsVolumePercentage"));
    UpdateLabel(kSoundsTrackbar);
    ApplySoundRules();

    m_Controls.SetChecked(kAutostartCommand, IsAutostartOn(AutostartCommandLine()));

    SetCheckedInverted(kMusicCheck, "DisableMusic");
    m_Controls.SetChecked(kUsePlaylistCheck, GetInt("UsePlaylist") != 0);
    m_Controls.SetTrackbar(kMusicTrackbar, 0, 100, GetInt("MusicVolumePercentage"));
    UpdateLabel(kMusicTrackbar);
    ApplyMusicRules();

    m_Controls.SetTrackbar(kQualityTrackbar, 0, kMaxQuality, GetInt("GraphicsQuality"));
    UpdateLabel(kQualityTrackbar);

    FillMonitorCombo();
    FillVideoModeCombo();
    // Runs last, so the user is told of damaged settings only after every control shows the values
    // that replaced them.
    TellOfDamagedSettings();
}

void CSettingsDlg::OnEnableSounds()
{
    // The setting is stored first because ApplySoundRules reads it.
    StoreCheckedInverted(kSoundsCheck, "DisableSound");
    ApplySoundRules();
}

void CSettingsDlg::OnEnableMusic()
{
    StoreCheckedInverted(kMusicCheck, "DisableMusic");
    ApplyMusicRules();
}

void CSettingsDlg::OnUsePlaylist()
{
    SetInt("UsePlaylist", m_Controls.IsChecked(kUsePlaylistCheck) ? 1 : 0);
    m_Controls.Enable(kEditPlaylistButton, GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnExitOnMouseMove()
{
    StoreCheckedInverted(kExitOnMouseMoveCheck, "DisableOnMouseActivate");
}

void CSettingsDlg::OnShowBlackScreens()
{
    SetInt("ShowBlackScreens", m_Controls.IsChecked(kBlankScreensCheck) ? 1 : 0);
}

void CSettingsDlg::OnWidescreenMode()
{
    SetInt("WidescreenMode", m_Controls.IsChecked(kWidescreenCheck) ? 1 : 0);
}

void CSettingsDlg::OnHScroll(int control)
{
    // Trackbars without a setting are ignored.
    const char* setting = control == kSoundsTrackbar    ? "SoundsVolumePercentage"
                          : control == kMusicTrackbar   ? "MusicVolumePercentage"
                          : control == kGammaTrackbar   ? "GammaControl"
                          : control == kQualityTrackbar ? "GraphicsQuality"
                                                        : nullptr;
    if (setting == nullptr)
        return;
    SetInt(setting, m_Controls.GetTrackbarPosition(control));
    UpdateLabel(control);
}

void CSettingsDlg::OnShowFPS()
{
    SetInt("ShowFPS", m_Controls.IsChecked(kShowFpsCommand) ? 1 : 0);
}

std::string CSettingsDlg::AutostartCommandLine()
{
    const std::string viewer = FindViewerPath(GetViewerPlaces());
    // Empty when no viewer is found, which IsAutostartOn always reads as off.
    return viewer.empty() ? std::string() : BuildAutorunCommandLine(viewer);
}

bool CSettingsDlg::IsAutostartOn(const std::string& commandLine)
{
    SAutostartEntry entry;
    // An empty command line counts as off without the entry being read.
    return !commandLine.empty() && ReadAutostartEntry(GetAutostartEntryPath(), &entry) && !entry.hidden &&
           entry.exec == commandLine;
}

void CSettingsDlg::OnAutostart()
{
    const std::string path = GetAutostartEntryPath();
    if (path.empty())
        return;
    const std::string commandLine = AutostartCommandLine();
    // Off keeps the entry and its command, hidden from the session, as the viewer's tray menu does.
    SAutostartEntry entry;
    const bool existed = ReadAutostartEntry(path, &entry);
    // A set check with no viewer found acts as off.
    const bool on = m_Controls.IsChecked(kAutostartCommand) && !commandLine.empty();
    // The command is written when turning on, or when a new entry is made for a found viewer. An
    // existing entry switched off keeps its Exec: exec X with the check cleared stays X and
    // becomes hidden.
    if (on || (!existed && !commandLine.empty()))
        entry.exec = commandLine;
    if (entry.exec.empty())
        return;  // no viewer to start, and no entry to hide
    // Hidden exactly when not on, so an entry made with the check clear is written hidden.
    entry.hidden = !on;
    WriteAutostartEntry(path, entry);
}
