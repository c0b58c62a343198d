// Temporary folders for the tests, and the redirection of every per-user store (registry, state and
// configuration folders) into one temporary folder for the whole test program.
#pragma once

#include <string>

#include "Support/TempFolder.h"

class TempFolder : public TestSupport::TempFolder {
public:
    TempFolder() : TestSupport::TempFolder("quillmere-utils") {}
};
