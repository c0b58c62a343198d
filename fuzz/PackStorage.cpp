// A pack opened from any bytes and searched: the first line of the input is the file-name pattern, the
// rest the pack. Every entry found is read whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FirstLine.h"
#include "MemoryFileStorage.h"
#include "Utils/NamePattern.h"
#include "Utils/PackStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const SFirstLine input = SplitFirstLine(data, size);
    const std::string& pattern = input.line;
    CMemoryFileStorage source;
    if (input.hasRest)
        source.bytes.assign(input.rest.begin(), input.rest.end());

    const CNamePattern expression(pattern.c_str());
    for (const char* name : {"Sky+environment", "Rock+object", "", "a.xml"})
        expression.Matches(name);

    Storage::CSSSFileStorage pack;
    if (!pack.Open(&source, "fuzz.pak"))
        return 0;
    std::vector<std::string> names;
    pack.FindFiles(pattern.c_str(), &names);
    pack.FindFiles(pattern.c_str(), nullptr);
    for (const std::string& name : names) {
        Storage::IStorageFile* file = pack.OpenFile(name.c_str());
        if (file == nullptr)
            continue;
        std::vector<uint8_t> bytes(file->GetSize());
        file->Read(bytes.data(), static_cast<unsigned>(bytes.size()));
        pack.CloseFile(file);
    }
    return 0;
}
