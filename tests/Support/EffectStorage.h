// Effect files held in memory, for the effect catalogue of the effect and scene tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Utils/Storage.h"

namespace TestSupport {

// Effect files held in memory, listed in name order; names in `unreadable` are listed but do not open.
// A file's time is 0 (a built-in file) unless `times` gives one.
class EffectStorage : public Storage::IStorage {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> unreadable;
    std::map<std::string, int64_t> times;
    int searches = 0;

    int64_t GetFileTime(const char* name) override
    {
        const auto found = times.find(name);
        return found == times.end() ? 0 : found->second;
    }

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
