// The settings: defaults by adapter, loading and saving the product key, and the interface language.
#include <sys/stat.h>

#include <filesystem>

#include "SettingsFixture.h"
#include "Support/Files.h"
#include "Utils/TextTable.h"
#include "settings/ViewerNotice.h"

namespace SettingsTests {
namespace {

// One adapter's facts (vendor id, shader level and memory in MiB) with the settings they must
// default to.
struct TDefaultsCase {
    DWORD vendor;
    UINT shaderLevel;
    UINT mib;
    int quality;
    int useDesktop;
    int width;
    int height;
    int format;
};

TEST_F(SettingsTest, DefaultsFollowTheAdaptersMakerShadersAndMemory)
{
    // Reading the rows for level 20: 257 MiB gives quality 4 with the desktop resolution, 256
    // gives 3 and still the desktop, 128 gives 2 and 64 gives 1, both at 1024×768. For the first
    // vendor, level 14 gives quality 4 but level 13 gives 0 at 800×600.
    const TDefaultsCase cases[] = {
        {0x10DE, 14, 512, 4, 1, 1024, 768, 22},
        {0x1002, 20, 257, 4, 1, 1024, 768, 22},
        {0x1002, 20, 256, 3, 1, 1024, 768, 22},
        {0x1002, 20, 128, 2, 0, 1024, 768, 22},
        {0x1002, 20, 64, 1, 0, 1024, 768, 22},
        {0x10DE, 13, 512, 0, 0, 800, 600, 22},
        {0x8086, 30, 1024, 1, 0, 800, 600, 22},
        {0x8086, 30, 64, 0, 0, 800, 600, 22},
        {0x8086, 13, 1024, 0, 0, 800, 600, 22},
        {0x8086, 30, 1, 0, 0, 800, 600, 23},
        // Less than 16 MiB takes the 16-bit format whichever branch was taken.
        {0x10DE, 20, 15, 1, 0, 1024, 768, 23},
        {0x10DE, 13, 15, 0, 0, 800, 600, 23},
        {0x8086, 30, 15, 0, 0, 800, 600, 23},
        {0x1002, 20, 16, 1, 0, 1024, 768, 22},
        // Memory that could not be measured is not taken for tiny memory.
        {0x10DE, 20, 0, 1, 0, 1024, 768, 22},
        {0, 0, 0, 0, 0, 800, 600, 22},
    };
    // A new model per case, so no case sees the values an earlier case set.
    for (const TDefaultsCase& c : cases) {
        CFakeControls fresh;
        CSettingsDlg model(fresh);
        // SetDefaults takes the facts directly, without Direct3D or sysfs, so each row tests only
        // the rule.
        model.SetDefaults({c.vendor, c.shaderLevel, c.mib});
        CSettingsTree& tree = model.Settings();
        // The label names the failing row in decimal, for example "4318 ps20 15 MiB".
        const std::string label =
            std::to_string(c.vendor) + " ps" + std::to_string(c.shaderLevel) + " " + std::to_string(c.mib) + " MiB";
        EXPECT_EQ(tree.GetValue("GraphicsQuality").GetInt(), c.quality) << label;
        EXPECT_EQ(tree.GetValue("UseDesktopRes").GetInt(), c.useDesktop) << label;
        EXPECT_EQ(tree.GetValue("ModeWidth").GetInt(), c.width) << label;
        EXPECT_EQ(tree.GetValue("ModeHeight").GetInt(), c.height) << label;
        EXPECT_EQ(tree.GetValue("ModeFormat").GetInt(), c.format) << label;
        // The volumes stay the same whatever the adapter.
        EXPECT_EQ(tree.GetValue("MusicVolumePercentage").GetInt(), 60) << label;
        EXPECT_EQ(tree.GetValue("SoundsVolumePercentage").GetInt(), 100) << label;
    }
}

// A lone card whose driver tells its memory: it drives every monitor.
void WriteCard(const TestSupport::TempFolder& folder, const std::string& card, const std::string& bytes)
{
    // These files go under the fixture's fake sysfs root; the memory is given in bytes.
    folder.Write("sysfs/class/drm/" + card + "/device/vendor", "0x1002\n");
    folder.Write("sysfs/class/drm/" + card + "/device/device", "0x67df\n");
    folder.Write("sysfs/class/drm/" + card + "/device/mem_info_vram_total", bytes + "\n");
}

TEST_F(SettingsTest, LoadingTakesTheDefaultAdaptersFacts)
{
    // 268435456 bytes is 256 MiB; with pixel shader 2.0 and this vendor it matches the table row
    // that gives quality 3 with the desktop resolution.
    WriteCard(m_folder, "card0", "268435456");
    configure = [](Platform::CRecordingDirect3D& d3d) {
        d3d.Adapters()[0].identifier.VendorId = 0x1002;
        d3d.Adapters()[0].monitor = reinterpret_cast<HMONITOR>(uintptr_t(1));
        d3d.Caps().PixelShaderVersion = D3DPS_VERSION(2, 0);
    };
    dialog.LoadSettings();
    EXPECT_EQ(dialog.Settings().GetValue("GraphicsQuality").GetInt(), 3);
    EXPECT_EQ(dialog.Settings().GetValue("UseDesktopRes").GetInt(), 1);
    // The caps read while loading are kept and returned as the default adapter's caps.
    EXPECT_EQ(dialog.DefaultAdapterCaps().PixelShaderVersion, DWORD(D3DPS_VERSION(2, 0)));

    // Without Direct3D the facts read as zeros: the small configuration.
    direct3dMissing = true;
    // A new model, so loading runs again with the factory now returning null.
    CFakeControls other;
    CSettingsDlg without(other);
    without.LoadSettings();
    EXPECT_EQ(without.Settings().GetValue("GraphicsQuality").GetInt(), 0);
    // All-zero facts match the table's last row: quality 0 at 800×600.
    EXPECT_EQ(without.Settings().GetValue("ModeWidth").GetInt(), 800);
}

TEST_F(SettingsTest, VideoMemoryIsThatOfTheStoredMonitorsAdapter)
{
    WriteCard(m_folder, "card0", "268435456");
    WriteCard(m_folder, "card1", "1073741824");
    m_folder.Write("sysfs/class/drm/card0-DP-1/status", "connected\n");
    m_folder.Write("sysfs/class/drm/card1-DP-2/status", "connected\n");
    UseAdapters({MakeAdapter(1, {1920, 1080, 60, D3DFMT_X8R8G8B8}, Modes({{1920, 1080}})),
                 MakeAdapter(2, {1920, 1080, 60, D3DFMT_X8R8G8B8}, Modes({{1920, 1080}}))});
    // Without a stored monitor the first adapter's card counts: 256 MiB.
    EXPECT_EQ(GetAdapterVideoMemory(), 268435456u);
    // Stored monitor 1 picks the second adapter, whose card holds 1 GiB.
    Store("CurMonitor", "2: 1");
    EXPECT_EQ(GetAdapterVideoMemory(), 1073741824u);
    // With a single adapter the stored monitor names none: adapter 0.
    UseAdapters({MakeAdapter(1, {1920, 1080, 60, D3DFMT_X8R8G8B8}, Modes({{1920, 1080}}))});
    EXPECT_EQ(GetAdapterVideoMemory(), 268435456u);
    direct3dMissing = true;
    // Without Direct3D no adapter is known, so the memory reads 0.
    EXPECT_EQ(GetAdapterVideoMemory(), 0u);
}

TEST_F(SettingsTest, SavingWritesTheDefaultsAndKeepsWhatTheKeyHeld)
{
    // "1: " tags a float; this value, the string and the untagged playlist text must all come back
    // byte for byte.
    Store("GammaControl", "1: 0.750000");
    Store("Language", "3: de");
    Store("ShowFPS", "2: 1");
    Store("PlayList", "/music/a.ogg\n");
    dialog.LoadSettings();
    // A float the dialog does not understand reads as 0 but is written back as it was.
    EXPECT_EQ(dialog.Settings().GetValue("GammaControl").GetInt(), 0);
    EXPECT_EQ(dialog.Settings().GetValue("ShowFPS").GetInt(), 1);
    // Reading a missing value leaves an unset entry, which is never written.
    EXPECT_EQ(dialog.Settings().GetValue("UsePlaylist").GetInt(), 0);
    // SaveSettings writes kept values unchanged and adds the defaults with their tag, for example
    // music 60 as "2: 60".
    dialog.SaveSettings();
    // An empty message list means the save succeeded.
    EXPECT_TRUE(controls.messages.empty());
    EXPECT_EQ(StoredValue("GammaControl"), "1: 0.750000");
    EXPECT_EQ(StoredValue("Language"), "3: de");
    EXPECT_EQ(StoredValue("ShowFPS"), "2: 1");
    EXPECT_EQ(StoredValue("PlayList"), "/music/a.ogg\n");
    EXPECT_EQ(StoredValue("MusicVolumePercentage"), "2: 60");
    EXPECT_EQ(StoredValue("EnableMultiMonitorMode"), "2: 1");
    EXPECT_EQ(StoredValue("UsePlaylist"), "");
    EXPECT_EQ(StoredValue("CurMonitor"), "");
}

TEST_F(SettingsTest, ASaveFailureNamesTheFileAndWhyTranslatedKeepsTheDialogOpenAndTellsTheViewer)
{
    // The store cannot be created below a plain file, whatever rights the test has.
    m_folder.Write("blocked", "");
    // The store folder is set below the plain file "blocked", so creating it fails with "Not a
    // directory".
    const TestSupport::ScopedEnv registry("QUILLMERE_REGISTRY_DIR", m_folder.File("blocked/registry").c_str());
    const TestSupport::ScopedEnv runtime("XDG_RUNTIME_DIR", m_folder.Path().c_str());
    std::filesystem::create_directory(m_folder.File("quillmere"));
    chmod(m_folder.File("quillmere").c_str(), 0700);
    const Listener viewer(m_folder.File("quillmere/viewer.sock"));
    ASSERT_TRUE(viewer.Bound());
    // German is selected along with the dialog's text block so that the error message is
    // translated.
    ASSERT_TRUE(GetLanguageTable().SelectLanguage("de"));
    GetLanguageTable().SelectTextBlock("Screensaver Settings Dialog");

    dialog.LoadSettings();
    EXPECT_FALSE(dialog.OnOK()) << "the dialog stays open";
    // English is restored before any assertion can stop the test, since this fixture does not
    // reset the shared language table.
    GetLanguageTable().SelectLanguage("en");

    ASSERT_EQ(controls.messages.size(), 1u);
    const std::string& text = controls.messages[0].text;
    EXPECT_EQ(text, "Die Einstellungen konnten nicht in \"" +
                        m_folder.File("blocked/registry/HKEY_LOCAL_MACHINE.json") +
                        "\" gespeichert werden: Not a directory. Ihre Auswahl ist noch im Dialog: Klicken Sie auf OK, "
                        "um es erneut zu versuchen, oder auf Abbrechen, um ohne Speichern zu schließen.");
    EXPECT_EQ(controls.messages[0].caption, "Fehler!");
    EXPECT_EQ(controls.messages[0].type, UINT(MB_OK | MB_ICONERROR));
    // The viewer is told to reload even though saving failed.
    EXPECT_EQ(viewer.Receive(), "reload\n");

    // Once the folder can be made, OK again saves what the dialog held.
    std::filesystem::remove(m_folder.File("blocked"));
    // Changed in the model after the failure, so the stored 7 proves that the second OK saves the
    // dialog's current values.
    dialog.Settings().GetValue("SoundsVolumePercentage") = CSettingsTree::TValue::FromInt(7);
    EXPECT_TRUE(dialog.OnOK());
    // Still one message: the successful OK adds nothing.
    EXPECT_EQ(controls.messages.size(), 1u);
    EXPECT_EQ(StoredValue("SoundsVolumePercentage"), "2: 7");
}

TEST_F(SettingsTest, DamagedSettingsAreResetAndToldOfOnce)
{
    const std::string store = m_folder.File("registry/HKEY_LOCAL_MACHINE.json");
    std::filesystem::create_directories(m_folder.File("registry"));
    // A store cut off in the middle of a value, so it cannot be parsed.
    m_folder.Write("registry/HKEY_LOCAL_MACHINE.json", R"({"version":1,"root":{"values":[{"name":"La)");
    dialog.OnInitDialog();

    std::vector<std::string> kept;
    // The damaged file is kept under the store's name with ".corrupt-" and a suffix appended;
    // exactly one such file must exist.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.File("registry")))
        if (entry.path().string().rfind(store + ".corrupt-", 0) == 0)
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(controls.messages.size(), 1u);
    EXPECT_EQ(controls.messages[0].text, "The saved settings were damaged and could not be read, so they have been "
                                         "reset to their defaults. The damaged file was kept as \"" +
                                             kept[0] + "\".");
    EXPECT_EQ(controls.messages[0].caption, "Settings reset");
    EXPECT_EQ(controls.messages[0].type, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(controls.trackbars[kMusicTrackbar].position, 60) << "the defaults are shown";

    CFakeControls again;
    CSettingsDlg reopened(again);
    // A second dialog finds nothing damaged and shows no message, so the warning comes only once.
    reopened.OnInitDialog();
    EXPECT_TRUE(again.messages.empty());
}

TEST_F(SettingsTest, OnlyTheExactTypedTagsSelectALanguage)
{
    // Only "3: " followed by exactly a supported tag selects a language; upper case, a trailing
    // space, a missing tag, an integer tag or an unsupported language all give English.
    const std::pair<const char*, const char*> cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: DE", "en"}, {"3: de ", "en"},
        {"de", "en"},    {"2: 1", "en"},  {"3: es", "en"}, {"3: en", "en"},
    };
    EXPECT_EQ(GetInterfaceLanguage(), "en");  // no value at all
    for (const auto& [stored, language] : cases) {
        Store("Language", stored);
        EXPECT_EQ(GetInterfaceLanguage(), language) << '"' << stored << '"';
    }
}

}  // namespace
}  // namespace SettingsTests
