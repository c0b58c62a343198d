// Effect files held in memory, for the effect catalogue of the effect and scene tests.
#pragma once

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Utils/Storage.h"

namespace TestSupport {

// Effect files held in memory, listed in name order; names in `unreadable` are listed but do not open.
class EffectStorage : public Storage::IStorage {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> unreadable;
    int searches = 0;

    Storage::IStorageFile* OpenFile(const char* name) override
    {
        const auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        return new Storage::CSSSFile(std::vector<uint8_t>(found->second.begin(), found->second.end()));
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override
    {
        ++searches;
        const std::regex match(pattern, std::regex::icase);
        std::vector<std::string> all = unreadable;
        for (const auto& [name, text] : files)
            all.push_back(name);
        std::sort(all.begin(), all.end());
        for (const std::string& name : all) {
            if (std::regex_match(name, match))
                names->push_back(name);
        }
        return !names->empty();
    }
};

}  // namespace TestSupport
