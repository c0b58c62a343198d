// Where the product's two programs find each other. They are installed side by side, so each looks beside
// itself first, then in the folder that "AppPath" names under the product's settings key (only when that is
// empty, in the "InstallLocation" of the product's two uninstall entries), then in the program folder of
// the build's install prefix. Only absolute folders count: the working folder and PATH are never searched.
#pragma once

#include <string>
#include <vector>

struct SInstallPlaces {
    std::string ownFolder;     // this program's folder
    std::string settingsKey;   // the product's key under HKEY_LOCAL_MACHINE, holding "AppPath"
    std::string productTitle;  // names the uninstall entries "<title>_is1" and "<title> and Animated Wallpaper_is1"
    std::string prefixFolder;  // the install prefix's program folder
};

// The program folder of the prefix the build installs into ("/usr/local/bin" unless configured otherwise).
std::string GetInstallPrefixProgramFolder();

// The places of a running program of the product: its own folder and the install prefix, with the product's
// settings key and title.
SInstallPlaces GetInstallPlaces(const std::string& settingsKey, const std::string& productTitle);

// The folders to look in, in their order; folders that are not absolute are left out.
std::vector<std::string> GetInstallFolders(const SInstallPlaces& places);

// The absolute path of the first regular file `fileName` in those folders; empty when there is none.
std::string FindInstalledProgram(const std::string& fileName, const SInstallPlaces& places);

// Names the program and the folders it was looked for in, for the message that it was not found:
// "<fileName> was looked for in: <folder>, <folder>".
std::string DescribeProgramSearch(const std::string& fileName, const SInstallPlaces& places);
