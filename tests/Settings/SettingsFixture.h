// What the settings program's tests share: dialog controls that record what the model does to them, a
// recording Direct3D object with the adapters a test sets up, and the product key in a private store.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Registry/Registry.h"
#include "Platform/Window/MessageBox.h"
#include "Support/Recording/RecordingDirect3D.h"
#include "Support/TempFolder.h"
#include "settings/DialogControls.h"
#include "settings/SettingsDlg.h"

namespace SettingsTests {

// Controls kept in memory: combo entries with their data and selection, check marks, enabled states and
// the message boxes shown.
class CFakeControls : public IDialogControls {
public:
    struct TCombo {
        std::vector<std::pair<std::string, LPARAM>> entries;
        int selection = -1;
    };
    struct TTrackbar {
        int low;
        int high;
        int position;
    };
    struct TMessage {
        std::string text;
        std::string caption;
        UINT type;
    };

    void ResetCombo(int control) override { combos[control] = {}; }
    int AddComboEntry(int control, const std::string& text, LPARAM data) override
    {
        combos[control].entries.emplace_back(text, data);
        return int(combos[control].entries.size()) - 1;
    }
    void SelectComboEntry(int control, int position) override { combos[control].selection = position; }
    int GetComboSelection(int control) const override
    {
        auto found = combos.find(control);
        return found == combos.end() ? -1 : found->second.selection;
    }
    LPARAM GetComboEntryData(int control, int position) const override
    {
        return combos.at(control).entries.at(size_t(position)).second;
    }
    void SetText(int control, const std::string& text) override { texts[control] = text; }
    void SetTrackbar(int control, int low, int high, int position) override
    {
        trackbars[control] = {low, high, std::clamp(position, low, high)};
    }
    int GetTrackbarPosition(int control) const override { return trackbars.at(control).position; }
    void SetChecked(int control, bool value) override { checked[control] = value; }
    bool IsChecked(int control) const override { return checked.count(control) != 0 && checked.at(control); }
    void Enable(int control, bool value) override { enabled[control] = value; }
    int ShowMessage(const std::string& text, const std::string& caption, UINT type) override
    {
        messages.push_back({text, caption, type});
        return IDOK;
    }
    // Every address is recorded; none opens while `openFailure` holds a reason.
    bool OpenAddress(const std::string& address, std::string* error) override
    {
        opened.push_back(address);
        *error = openFailure;
        return openFailure.empty();
    }

    // Selects the entry carrying the data, as the user would; false when there is none.
    bool SelectData(int control, LPARAM data)
    {
        auto& entries = combos[control].entries;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].second == data) {
                combos[control].selection = int(i);
                return true;
            }
        return false;
    }
    std::vector<std::string> Texts(int control) const
    {
        std::vector<std::string> texts;
        if (combos.count(control) != 0)
            for (const auto& entry : combos.at(control).entries)
                texts.push_back(entry.first);
        return texts;
    }
    LPARAM SelectedData(int control) const
    {
        const int selection = GetComboSelection(control);
        return selection < 0 ? -1 : GetComboEntryData(control, selection);
    }

    std::map<int, TCombo> combos;
    std::map<int, std::string> texts;
    std::map<int, TTrackbar> trackbars;
    std::map<int, bool> checked;
    std::map<int, bool> enabled;
    std::vector<TMessage> messages;
    std::vector<std::string> opened;  // web addresses, in order
    std::string openFailure;
};

// A listening Unix socket, the stand-in of a running viewer; closing it leaves its file behind, as a
// viewer that crashed would.
class Listener {
public:
    explicit Listener(const std::string& path);
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool Bound() const { return m_bound; }
    void Close();
    // The text of the first waiting connection, read to its end; empty when none comes in 10 s.
    std::string Receive() const;
    // True when a connection waits now.
    bool HasWaiting() const;

private:
    int m_fd = -1;
    bool m_bound = false;
};

// Display number n (from 1): the adapter "\\.\DISPLAYn" on monitor n with the desktop mode and the
// full-screen modes given.
Platform::SRecordingAdapter MakeAdapter(int number, D3DDISPLAYMODE desktop, std::vector<D3DDISPLAYMODE> modes);
// The display modes of those sizes in the format, at 60 Hz.
std::vector<D3DDISPLAYMODE> Modes(const std::vector<std::pair<UINT, UINT>>& sizes, D3DFORMAT format = D3DFMT_X8R8G8B8);

// Each test gets a product key of its own (a new store folder), no display server (the virtual monitors
// stand in) and a recording Direct3D object that `configure` sets up whenever the model creates one.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest();
    ~SettingsTest() override;

    // The value as stored under the product key; empty when it is missing.
    static std::string StoredValue(const std::string& name);
    static void Store(const std::string& name, const std::string& text);

    // The adapters of every Direct3D object the model creates; the virtual monitor of display n is named
    // "Monitor n".
    void UseAdapters(std::vector<Platform::SRecordingAdapter> adapters);

    TestSupport::TempFolder m_folder{"quillmere-settings"};
    TestSupport::ScopedEnv m_registry{"QUILLMERE_REGISTRY_DIR", m_folder.File("registry").c_str()};
    TestSupport::ScopedEnv m_display{"DISPLAY", nullptr};
    TestSupport::ScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
    TestSupport::ScopedEnv m_sysfs{"QUILLMERE_SYSFS_ROOT", m_folder.File("sysfs").c_str()};
    // The desktop session's autostart folder, which the dialog reads and may write.
    TestSupport::ScopedEnv m_config{"XDG_CONFIG_HOME", m_folder.File("config").c_str()};
    // Sets up each Direct3D object the model creates; none is created while `direct3dMissing` holds.
    std::function<void(Platform::CRecordingDirect3D&)> configure;
    bool direct3dMissing = false;
    CFakeControls controls;
    CSettingsDlg dialog{controls};
};

}  // namespace SettingsTests
