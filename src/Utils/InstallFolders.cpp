/*
 * Builds the ordered list of folders in which the product's programs look for each other and finds
 * a file in them. The list holds the program's own folder, then AppPath under the settings key, or
 * both uninstall entries' InstallLocation when AppPath is empty, then the install prefix. The list
 * keeps only absolute folders. GetInstallFolders is the one source of that order.
 * FindInstalledProgram and DescribeProgramSearch each call it afresh, so each reads the registry
 * again.
 */
#include "Utils/InstallFolders.h"

#include <sys/stat.h>

#include "Platform/Registry/Registry.h"
#include "Platform/Win32/Modules.h"
#include "Utils/RegistryHelpers.h"

namespace {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string ReadMachineText(const std::string& key, const char* name, bool view64)
{
    // The value starts empty, so a read that leaves it untouched yields an empty folder, which
    // IsAbsolute drops later.
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, &value, view64);
    return value;
}

bool IsAbsolute(const std::string& folder)
{
    // Only a leading '/' counts: an empty value is rejected here, and so is a relative or
    // drive-letter path such as "C:\Prog".
    return !folder.empty() && folder[0] == '/';
}

std::string Join(const std::string& folder, const std::string& fileName)
{
    // A '/' is added only when missing: "/opt/q" and "/opt/q/" both join with "a" to give
    // "/opt/q/a". The folder is never empty here, because only absolute folders reach this point.
    return folder + (folder.back() == '/' ? "" : "/") + fileName;
}

}  // namespace

std::string GetInstallPrefixProgramFolder()
{
    return QUILLMERE_INSTALL_BINDIR;
}

SInstallPlaces GetInstallPlaces(const std::string& settingsKey, const std::string& productTitle)
{
    return {Platform::GetProgramFolder(), settingsKey, productTitle, GetInstallPrefixProgramFolder()};
}

std::vector<std::string> GetInstallFolders(const SInstallPlaces& places)
{
    std::vector<std::string> candidates{places.ownFolder};
    const std::string appPath = ReadMachineText(places.settingsKey, "AppPath", true);
    if (!appPath.empty()) {
        candidates.push_back(appPath);
    } else {
        // Both uninstall entries are added even when empty; the filter below drops them.
        for (const char* entry : {"_is1", " and Animated Wallpaper_is1"})
            candidates.push_back(
                ReadMachineText(std::string(kUninstallKey) + places.productTitle + entry, "InstallLocation", false));
    }
    candidates.push_back(places.prefixFolder);
    std::vector<std::string> folders;
    for (const std::string& folder : candidates)
        if (IsAbsolute(folder))
            folders.push_back(folder);
    return folders;
}

std::string FindInstalledProgram(const std::string& fileName, const SInstallPlaces& places)
{
    for (const std::string& folder : GetInstallFolders(places)) {
        const std::string path = Join(folder, fileName);
        struct stat info {};
        // A folder or other non-regular entry of that name is passed over, and the search goes on
        // in the next folder.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return path;
    }
    return {};
}

std::string DescribeProgramSearch(const std::string& fileName, const SInstallPlaces& places)
{
    std::string folders;
    for (const std::string& folder : GetInstallFolders(places))
        folders += (folders.empty() ? "" : ", ") + folder;
    return fileName + " was looked for in: " + folders;
}
