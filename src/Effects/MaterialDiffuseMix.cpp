/*
 * Turns a material's metadata text into json and reads from it the diffuse mix request. A mode
 * given as a json string switches the effect search to the mix-mode effects and records the mode's
 * number for their Lua blocks.
 */
#include "Effects/MaterialDiffuseMix.h"

#include <array>
#include <utility>

#include "Utils/Log.h"

nlohmann::json ReadMaterialUserData(const std::string& metadata)
{
    // Pack data comes from outside: a broken text must not stop the loading of the material.
    nlohmann::json userData = nlohmann::json::parse(metadata, nullptr, false);
    if (userData.is_discarded()) {
        LogPrintf(&g_Log, "Material user data is not valid json: %s\n", metadata.c_str());
        return nullptr;
    }
    return userData;
}

int32_t DiffuseMixTypeFromName(const std::string& name)
{
    static const std::array<std::pair<const char*, int32_t>, 4> modes = {
        {{"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}}};
    for (const auto& [modeName, number] : modes) {
        if (name == modeName)
            return number;
    }
    return 0;
}

MaterialDiffuseMix ReadMaterialDiffuseMix(const nlohmann::json& userData)
{
    MaterialDiffuseMix mix;
    // Null user data, as returned for broken text, is not an object and keeps the Basic pattern
    // with no mix type.
    if (!userData.is_object() || !userData.contains("diffuseMixMode"))
        return mix;
    const nlohmann::json& mode = userData["diffuseMixMode"];
    if (!mode.is_string()) {
        LogPrintf(&g_Log, "Material user data: \"diffuseMixMode\" is not a string: %s\n", mode.dump().c_str());
        return mix;
    }
    // The pattern changes before the name is looked up, so lowercase "multiply" still picks the
    // mix-mode effects, with type 0.
    mix.effectPattern = "MatDiffMix.*";
    mix.hasMixType = true;
    mix.mixType = DiffuseMixTypeFromName(mode.get<std::string>());
    return mix;
}
