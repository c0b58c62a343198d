// The table of translated texts read from any file, then asked for texts in every language it names.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "Utils/TextTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The path carries the process id so parallel fuzzing processes do not overwrite each other's
    // file; it is built once and rewritten for each input.
    static const std::string path = "/tmp/quillmere-fuzz-text-table-" + std::to_string(getpid()) + ".xml";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CLanguageTable table(path, -1);
    // Four common tags and "xx", which is no language code; the empty text asks for a lookup with
    // no key.
    for (const char* tag : {"en", "de", "ru", "ja", "xx"}) {
        table.SelectLanguage(tag);
        table.GetLanguageName();
        for (const char* text : {"OK", "Cancel", "Settings", ""}) {
            std::string out;
            table.Translate(text, &out);
            table.TranslateToCodepage(text);
            table.TranslateWide(text);
        }
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The raw input is also converted for code page 0 and three fixed code pages, 65001 being
    // UTF-8.
    for (unsigned codePage : {0u, 1251u, 1252u, 65001u})
        Utf8ToCodepage(text.c_str(), codePage);
    return 0;
}
