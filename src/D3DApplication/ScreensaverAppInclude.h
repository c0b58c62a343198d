// The screensaver and animated-wallpaper shell on top of the Direct3D framework: product strings, the
// user's settings, the tuning tree, the overlay font and text, sounds and music, keyboard commands and
// widescreen emulation. The scene application derives from it and fills the scene operations in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/ScreensaverSound.h"
#include "D3DApplication/TrayMenu.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Graphics/TexMap.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Model/Scene.h"
#include "Sound/SoundObject.h"
#include "Utils/SettingsTree.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl/TuningControl.h"

class CDeviceStateManager;
class CMusicPlayer;
namespace Platform {
class InstanceLock;
class InstanceChannel;
namespace Desktop {
class DesktopWatch;
}
}  // namespace Platform

// One keyboard command: the key and window message it answers, what the command list shows, and the
// handler called with `argument`, which returns true when it consumed the key.
struct TCommandInfo {
    uint32_t key = 0;
    uint32_t message = 0;
    std::function<bool(int)> handler;
    std::string keyLabel;
    std::string description;
    int32_t argument = 0;
};

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier,
                        public ITrayWallpaperSound {
public:
    // The command line without the program's path.
    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

    // --- Framework operations this shell replaces ---
    HRESULT PrepareSettings() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT UpdateFrame() override = 0;
    HRESULT RenderFrame() override;
    HRESULT DeleteResources() override;
    void CheckStopEvent() override;
    void SetupDisplayMode(DWORD adapter) override;
    HRESULT Create(HINSTANCE instance) override;
    INT RunMessageLoop() override;
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::string GetLocalizedText(const std::string& text) override;
    std::string GetProductName() override { return m_strProductName; }
    std::string GetProductKey() override { return m_strProductKey; }
    std::string GetVersionText() override { return m_strVersion; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;
    void OnBackBufferResized() override;

    // --- Operations this shell adds, in slot order ---
    // The scene application starts its ambient sounds here; the shell has none.
    virtual void StartAmbientSounds() {}
    virtual void DrawLoadingScreen(int steps);
    virtual int DrawCommandList(D3DCOLOR color, int x, int y, int lineStep);
    // Called while the loading screen is drawn, after the progress bar and before the texts.
    virtual void OnDrawLoadingScreen() {}
    // Nothing asks for it; there is no first message.
    virtual const char* GetFirstScreenMessage() { return nullptr; }
    virtual void DrawCommandHelp();
    virtual std::string GetInstallDirectory(const std::string& name);
    virtual std::string FindExternalScenePack();
    virtual bool OnKeyOrButtonDown(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMonitorPowerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCameraKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void LoadScene() = 0;
    virtual void InitSounds();
    virtual int ReadSettings();
    virtual void InitDefaultSettings();
    virtual void SetSoundsVolume(int percent, bool onlyPositional);
    virtual void DeleteSounds();
    virtual void DeleteScene() = 0;
    virtual void UpdateSoundListener();
    virtual void RenderScene() = 0;
    virtual void ApplyTextureFiltering();
    virtual bool ExecuteCommand(uint32_t key);
    virtual void AddCommand(uint32_t key, uint32_t message, const std::string& keyLabel, const std::string& description,
                            std::function<bool(int)> handler, int32_t argument);

    // --- The interfaces handed to other subsystems ---
    void OnValueChanged(const std::string& path, float value) override;
    // Scene loading's progress: draws one loading step and keeps the window's messages flowing.
    int OnLoadingProgress(int current, int total) override;
    void ModifyTextureSize(const std::string& name, UINT& width, UINT& height) override;

    // --- The sound wiring ---
    // Loads a sound for the scene with the user's volume; the object is listed in m_Sounds and returned
    // also when loading failed (it is then silent).
    SoundObject* LoadSound(const char* name, bool use3D, bool frequencyControl);
    // The tray's switches for sounds and music in wallpaper mode, stored in the settings key by SaveTrayChanges.
    void ToggleSoundsInWallpaper() override;
    void ToggleMusicInWallpaper() override;
    bool IsSoundsInWallpaper() override;
    bool IsMusicInWallpaper() override;
    // Once a frame: sounds and music follow their switches and volumes in the settings, which the reload
    // message reads again, for the time since the last frame.
    void FollowSoundSettings();
    // Sounds and music move toward their settings by `seconds`.
    void FollowSoundSettings(float seconds);
    // The music's volume at that share of the user's music volume, faded while the music is switched on or
    // off, in percent.
    int MusicVolumeAt(float share);
    // While the wallpaper stands still the sound rests: the music holds where it is and the sound device
    // stops mixing; Resume lets both go on.
    void PauseSound();
    void ResumeSound();

    // --- Non-virtual helpers of the shell ---
    // The mode's title: the wallpaper title in wallpaper mode, else the product title.
    const std::string& GetModeTitle() const;
    // "Software\Vantorel\<product title>" under HKEY_LOCAL_MACHINE.
    std::string GetSettingsKey() const;
    // The integer of a setting; 0 when it is missing or of another type.
    int GetIntSetting(std::string_view path);
    // The integer of a per-monitor setting "<name><adapter>", else of "<name>".
    int GetMonitorSetting(const std::string& name, DWORD adapter);
    void InitFont();
    // The texts' scale for the back buffer's height and width.
    void UpdateFontScale();
    // The close request: rendering off, then WM_CLOSE to the window.
    void RequestClose();
    // --- The wallpaper's tray menu ---
    // The items, from the state of the moment; on the main thread.
    std::vector<STrayMenuItem> BuildTrayMenu();
    // Offers the tray icon with its menu, whose commands come back to the window as WM_COMMAND.
    void AddTrayIcon();
    // Carries a menu command out; false for an id that is no command of the menu. Start and Stop are taken
    // only in the state in which the menu offers them.
    bool HandleTrayCommand(UINT id);
    void StartWallpaper();
    void StopWallpaper();
    // A balloon of the tray icon: a desktop notification with the wallpaper title over the translated text,
    // shown for that long; only logged when no notification service takes it.
    void ShowBalloon(const std::string& text, float seconds);
    // True when the desktop's picture setting has changed since the last look; the same picture set again
    // is no change.
    bool CheckWallpaperChanged();
    // The compositing manager came or went: the wallpaper stops and the desktop shows its own picture.
    void OnCompositionChanged();
    // Starts a new wallpaper process and closes this one once it runs; nothing once Exit or an earlier
    // restart has asked the window to close.
    void RestartApplication();
    // The settings program with "/c", from the tray; the viewer goes on. Nothing new starts while the one it
    // started last still runs.
    void StartSettingsProgram();
    // Writes what the menu's switches changed since the last write: the autostart entry and the sound and
    // music switches of the settings key. Each toggle changes the state at once; its file is written at the
    // end of the message pass, so that a flood of toggles writes each file once.
    void SaveTrayChanges();
    // The monitor's aspect ratio as the "MonitorAspectRatio" setting chooses it.
    float GetMonitorAspectRatio();
    // The text factor of the current back-buffer width.
    float GetFontFactor() const;

    // --- Members, in declaration order ---
    std::string m_strProductName;
    std::string m_strProductTitle;
    std::string m_strWallpaperTitle;
    std::string m_strProductKey;
    std::string m_strVersion;
    std::string m_strBuildHash;
    // The single instance's per-user lock, held until the process ends, and its channel, on which a newer
    // instance asks this one to stop.
    std::unique_ptr<Platform::InstanceLock> m_hInstanceMutex;
    std::unique_ptr<Platform::InstanceChannel> m_hStopEvent;
    Font m_Font;
    CachedText m_Text;
    D3DXCOLOR m_TextColor;
    float m_fFontScale;
    Scene* m_pMainScene;
    bool m_bSplashFade;
    CMusicPlayer* m_pMusicPlayer;
    std::vector<SoundObject*> m_Sounds;
    bool m_bMusicPending;
    bool m_bMusicOn;
    bool m_bSoundsPending;
    bool m_bSoundsOn;
    bool m_bSoundsMutedByStop;
    bool m_bMusicMutedByStop;
    bool m_bSoundsInWallpaper;
    bool m_bMusicInWallpaper;
    // The sounds and the music faded by their switches in the settings, and the shares of the user's volumes
    // last asked for (the scene's fades, the monitor's power), at which setting changes are applied.
    CSoundSwitchFade m_SoundsFade;
    CSoundSwitchFade m_MusicFade;
    int m_nSoundsShare = 100;
    float m_fMusicShare = 1.0f;
    DWORD m_dwSoundSettingsFollowed = 0;
    bool m_bSoundPaused = false;
    CSettingsTree m_Settings;
    float m_fGamma;
    int m_bShowFPS;
    bool m_bShowFPSChanged;
    bool m_bWidescreenChanged;
    CDeviceStateManager* m_pStateManager;
    CLocalTimer m_LocalTimer;
    bool m_bWidescreenMonitor;
    bool m_bFPSCommandOff;
    int m_nLoadingStep;
    int m_nLoadingTotal;
    float m_fPictureAspect;
    bool m_bWidescreenEmulation;
    float m_fEmulatedAspect;
    bool m_bEmulationForced;
    D3DVIEWPORT9 m_FullViewport;
    D3DVIEWPORT9 m_EmulatedViewport;
    float m_fFontFactor640;
    float m_fFontFactor800;
    float m_fFontFactor1024;
    float m_fFontFactor1280;
    D3DCOLOR m_ClearColor;
    bool m_bFirstFrameRendered;
    int m_bFullSizeTextures;
    bool m_bOpenSettingsAfterExit;
    UINT m_uReloadMessage;
    TuningControl m_Tuning;
    int m_nFirstMouseX;
    int m_nFirstMouseY;
    std::vector<TCommandInfo> m_Commands;
    int m_nFrames;
    float m_fLowestFPS;
    float m_fHighestFPS;
    float m_fFirstFrameTime;
    HWND m_hTrayMenuWnd;
    // The tray's sound and music switches: the application's own, unless a test hands in others.
    ITrayWallpaperSound* m_pTraySound = this;
    // The tray icon while the wallpaper output runs; null without a session bus.
    std::unique_ptr<Platform::TrayIcon> m_pTrayIcon;
    UINT m_uTaskbarCreatedMessage;
    bool m_bRunAtStartup;
    bool m_bRunAtStartupChanged;
    // The menu toggled autostart, and the entry has not been written since.
    bool m_bAutorunWritePending = false;
    // The settings of the sound and music switches the menu toggled that wait for SaveTrayChanges.
    std::vector<const char*> m_PendingSwitchWrites;
    // The settings program the tray started last, until it is seen to have ended.
    HANDLE m_hSettingsProcess = nullptr;
    // Exit or a restart that started its new wallpaper has asked the window to close.
    bool m_bClosingFromTray = false;
    std::string m_strLastWallpaper;
    // Tells of changes to the desktop's picture setting and its compositing manager while the wallpaper
    // output runs; null otherwise.
    std::unique_ptr<Platform::Desktop::DesktopWatch> m_hWallpaperChangeEvent;

protected:
    // The command line the object was made with; the switches are looked for in it.
    std::string m_strCommandLine;
    // The font the overlay texts use.
    Font* m_pCurrentFont = nullptr;
    // "/a" was on the command line.
    bool m_bAutorunSwitch = false;
    // The language of the texts is chosen on the first translation.
    bool m_bLanguageSelected = false;
    // Writes the autostart value when its state changed; the autostart entry is set up by its own step.
    virtual void WriteAutorun();
    // Reads whether the viewer is in the session's autostart; on start and on the reload message.
    virtual void ReadAutorun();
    // The running program's file, which the autostart entry and the restart start.
    virtual std::string GetProgramFilePath();
    // Create's reading of the settings into the framework.
    void ReadStartupSettings();
    // After the loop of wallpaper mode: the tray icon goes and the desktop gets its own wallpaper back.
    virtual void EndWallpaperOutput();
    // The installed settings program; empty, said on the standard error and in the log with the folders
    // looked in, when there is none.
    std::string GetSettingsProgramPath();
    // Why there is no settings program: the folders looked in.
    std::string DescribeMissingSettingsProgram();
    // Starts the settings program after the loop (the S key) and waits for it a while; false when it
    // could not be started. A missing one is said in a message box as well: the screensaver is gone, and
    // the user who pressed the key sees nothing else.
    bool OpenSettingsProgram();
    // The log file's path; empty when logging is switched off.
    std::string GetLogPath();
    // The name of the single instance: one for all wallpapers, else the product title.
    std::string GetInstanceName() const;
    // Takes the per-user lock of the mode: E_FAIL for a second screensaver; a second wallpaper asks the
    // running one to stop until it holds the lock.
    HRESULT TakeInstance();
    // A close request met while loading: the rest of the loading is skipped and the window closes through
    // the normal clean-up.
    [[noreturn]] void EndLoadingOnClose();
    // After the device set-up of wallpaper mode: the wallpaper picture, autostart state and tray icon.
    virtual void BeginWallpaperOutput();

    // --- Steps of the device set-up and the frame ---
    // Wallpaper mode starts with sounds and music muted unless their settings are on.
    void MuteSoundsForWallpaper();
    // Flips the wallpaper switch `name`, applies it through `toggleMute` and stores it in the settings key.
    void ToggleInWallpaper(const char* name, bool& mutedByStop, const std::function<void()>& toggleMute);
    void SetUpWidescreen();
    void SetUpGamma();
    void AddCommands();
    void ApplyCustomFrameLimit();
    void ReadOverlayTuning();
    // The tuning panel over the picture, while both its switches are on.
    void DrawTuningPanel();
    void DrawOverlayTexts();
    void CountFrame();
    void LogMemoryStatistics();
    void StoreToggledSettings();
    // --- Steps of the keyboard commands ---
    void TakeScreenshot();
    bool ToggleWidescreenEmulation();
    // --- Steps of the loading screen ---
    bool IsLoadingScreenDue(int percent);
    void LoadLogo();
    void DrawProgressBar(int percent, float scaleX, float scaleY);
    void PresentLoadingScreen(bool intoSplash);
    // The size the loading screen is laid out for: the window's.
    SIZE LoadingScreenSize();
    // Where the logo of that size goes on the loading screen.
    RECT LogoRectangle(UINT pictureWidth, UINT pictureHeight);
    // In overlay mode the loading screen goes to the overlay as the frames do; false when it is presented
    // otherwise.
    virtual bool PresentWallpaperLoadingScreen();

    // The loading screen's state, set up on its first drawing.
    struct SLoadingScreen {
        bool started = false;
        D3DXCOLOR helpColor;
        D3DXCOLOR progressTextColor;
        D3DXCOLOR barBackgroundColor;
        D3DXCOLOR barForegroundColor;
        int lastPercent = 255;
        double lastDrawTime = 0.0;
        TComRef<IDirect3DTexture9> logo;
        bool logoLoaded = false;
        RECT logoRect{};
    };
    SLoadingScreen m_Loading;
    // The command help's state, set up on its first start.
    struct SCommandHelp {
        bool started = false;
        bool restart = true;
        float lastDelay = 0.0f;
        float lastDuration = 7.0f;
    };
    SCommandHelp m_Help;
    CLocalTimer m_HelpClock{1.0f, 0.0f, GetGlobalTimer()};

private:
    std::string m_strWindowTitleText;
    // How long a new wallpaper waited for the running one to quit.
    DWORD m_dwTakeOverMilliseconds = 0;
    // The frame's once-only steps and the overlay's tuned values, read on the first frame.
    bool m_bFirstRenderFrame = true;
    bool m_bFrameRateSampled = false;
    bool m_bOverlayTuningRead = false;
    bool m_bTuningPanelOn = false;
    float m_fShadowShiftX = 0.0f;
    float m_fShadowShiftY = 0.0f;
    D3DXCOLOR m_FrameRateColor;
};
