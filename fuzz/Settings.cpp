// A registry store file parsed, its values loaded into the settings tree as the programs do, and the
// same bytes read as a settings text file and as paths of the tree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/Registry/RegistryFormat.h"
#include "Utils/Log.h"
#include "Utils/SettingsTree.h"

namespace {

void LoadValueNames(const Platform::RegistryKey& key, CSettingsTree& tree)
{
    for (const auto& value : key.Values()) {
        try {
            tree.GetValue(value.name) = CSettingsTree::TValue::FromString(value.data);
        } catch (const Node::KeyNotFound&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (g_Log.SetMaxLines(0), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Platform::RegistryKey root;
    std::string problem;
    CSettingsTree tree;
    if (Platform::ParseRegistry(text, root, problem)) {
        LoadValueNames(root, tree);
        Platform::SerializeRegistry(root);
    }

    static const std::string path = "/tmp/quillmere-fuzz-settings-" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    tree.LoadFromFile(path);
    std::ostringstream written;
    tree.WriteToStream(written, "");
    try {
        tree.GetValue(text);
        tree.Exists(text, CSettingsTree::TValue::kInt);
    } catch (const Node::KeyNotFound&) {
    }
    return 0;
}
