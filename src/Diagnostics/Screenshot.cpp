#include "Diagnostics/Screenshot.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/KnownFolders.h"

namespace {

const char* const kPrefix = "Function \"Screenshot\": ";

// Larger than any user-dirs.dirs that xdg-user-dirs writes.
constexpr size_t kLargestUserDirs = 64 << 10;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

void SkipBlanks(std::string_view& text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
}

// The folder one line of user-dirs.dirs names for `key`: key="$HOME/..." or key="/...", blanks allowed
// before the key and around '=', backslash escapes undone, the value ended by its closing quote. Empty for
// a line of any other form.
std::string UserDirsLineValue(std::string_view line, std::string_view key, const std::string& home)
{
    SkipBlanks(line);
    if (!line.starts_with(key))
        return {};
    line.remove_prefix(key.size());
    SkipBlanks(line);
    if (!line.starts_with('='))
        return {};
    line.remove_prefix(1);
    SkipBlanks(line);
    if (!line.starts_with('"'))
        return {};
    line.remove_prefix(1);
    std::string folder;
    if (line.starts_with("$HOME/")) {
        folder = home + "/";
        line.remove_prefix(6);
    } else if (!line.starts_with('/')) {
        return {};
    }
    for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '"') {
            // One folder, written without the separators it may end with.
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            return folder;
        }
        if (line[at] == '\\' && at + 1 < line.size())
            ++at;
        folder += line[at];
    }
    return {};  // no closing quote
}

}  // namespace

std::string PicturesFolderFromUserDirs(const std::string& text, const std::string& home)
{
    std::string folder;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        // The last line that names the folder counts.
        std::string named =
            UserDirsLineValue(std::string_view(text).substr(start, end - start), "XDG_PICTURES_DIR", home);
        if (!named.empty())
            folder = std::move(named);
        start = end + 1;
    }
    return folder;
}

std::string GetPicturesFolder()
{
    std::string text;
    const std::string home = Platform::HomeDirectory();
    if (Platform::ReadRegularFile(Platform::XdgConfigHome() + "/user-dirs.dirs", kLargestUserDirs, &text))
        if (std::string folder = PicturesFolderFromUserDirs(text, home); !folder.empty())
            return folder;
    return home + "/Pictures";
}

std::string GetScreenshotFileName(const std::string& prefix)
{
    const std::string folder = GetPicturesFolder() + "/";
    std::string candidate;
    for (int n = 1; n <= 999; ++n) {
        char number[32];
        std::snprintf(number, sizeof number, " Screenshot %02i.jpg", n);
        candidate = folder + prefix + number;
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            return candidate;
    }
    return candidate;
}

int Screenshot(UINT monitor, BOOL multiMonitor, IDirect3DDevice9* device, const char* namePrefix, const char* fileName)
{
    if (device == nullptr)
        throw std::invalid_argument(std::string(kPrefix) + "LPDIRECT3DDEVICE9 lpDevice is NULL.");
    if (fileName == nullptr) {
        // A pictures folder the user never opened may not exist yet.
        std::error_code ignored;
        std::filesystem::create_directories(GetPicturesFolder(), ignored);
    }
    const std::string path =
        fileName != nullptr ? std::string(fileName) : GetScreenshotFileName(namePrefix != nullptr ? namePrefix : "");
    // The holders release the surface and the Direct3D object whatever way the picture ends.
    TComRef<IDirect3D9> direct3d;
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(device->GetDirect3D(direct3d.Put())))
        direct3d->GetAdapterDisplayMode(monitor, &mode);
    TComRef<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   surface.Put(), nullptr)))
        throw std::runtime_error(std::string(kPrefix) + "IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    if (FAILED(device->GetFrontBufferData(multiMonitor ? monitor : 0, surface.Get())))
        throw std::runtime_error(std::string(kPrefix) + "IDirect3DDevice8::GetFrontBuffer failed.");
    if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr)))
        throw std::runtime_error(std::string(kPrefix) + "The file \"" + path + "\" could not be created.");
    return 0;
}
