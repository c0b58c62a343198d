// A material may ask, in its json user data under "diffuseMixMode", for its diffuse texture to be blended
// with its diffuse colour by one of four modes. Such a material looks for its effect among the mix-mode
// effects and hands the mode's number to their Lua blocks as `MatDiffMixType`.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct MaterialDiffuseMix {
    std::string effectPattern = "Basic.*";
    bool hasMixType = false;  // true when the user data names a mode, even an unknown one
    int32_t mixType = 0;      // MULTIPLY 1, OVERLAY 2, ADD 3, COLOR 4; any other name 0
};

// The material's user data; text that is not valid json is logged and read as no user data (null).
nlohmann::json ReadMaterialUserData(const std::string& metadata);

// The number of a mode name, compared exactly; 0 for any other name.
int32_t DiffuseMixTypeFromName(const std::string& name);

// What the user data asks for; a mode that is not a json string is logged and read as no request.
MaterialDiffuseMix ReadMaterialDiffuseMix(const nlohmann::json& userData);
