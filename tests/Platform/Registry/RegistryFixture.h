// A private registry folder per test, and small helpers around the calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Registry/Registry.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

// The product's key, as the programs name it.
inline constexpr const char* kProductKey = "Software\\Vantorel\\Quillmere 3D Screensaver";

class RegistryTest : public testing::Test {
protected:
    void SetUp() override { UseFolder(m_folder); }

    void TearDown() override { unsetenv("QUILLMERE_REGISTRY_DIR"); }

    static void UseFolder(const std::string& folder) { setenv("QUILLMERE_REGISTRY_DIR", folder.c_str(), 1); }

    // Points the calls at the same folder under a new name, so that what follows reads the stores from
    // disk instead of from what this process already holds.
    void ReadFromDisk()
    {
        m_alias += "/.";
        UseFolder(m_folder + m_alias);
    }

    std::string StorePath(const char* root = "HKEY_CURRENT_USER") const { return m_folder + "/" + root + ".json"; }

    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        const LONG result =
            RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition);
        EXPECT_EQ(result, ERROR_SUCCESS) << path;
        return key;
    }

    static LONG Set(HKEY key, const char* name, DWORD type, const std::string& bytes)
    {
        return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }

    struct Value {
        LONG result = ERROR_SUCCESS;
        DWORD type = REG_NONE;
        std::string bytes;
    };

    // Asks for the size first and then reads the data into a buffer of exactly that size.
    static Value Query(HKEY key, const char* name)
    {
        Value value;
        DWORD size = 0;
        value.result = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
        if (value.result != ERROR_SUCCESS)
            return value;
        value.bytes.assign(size, '\0');
        value.result =
            RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(value.bytes.data()), &size);
        value.bytes.resize(size);
        return value;
    }

    static Value QueryPath(HKEY root, const char* path, const char* name)
    {
        HKEY key = nullptr;
        Value value;
        value.result = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
        if (value.result != ERROR_SUCCESS)
            return value;
        value = Query(key, name);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        return value;
    }

    TestSupport::TempFolder m_temp{"quillmere-registry"};
    std::string m_folder = m_temp.Path();
    std::string m_alias;
};
