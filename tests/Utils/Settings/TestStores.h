// Redirects the registry and the state folder into a temporary folder for the whole test program, so that
// no test touches the user's own stores.
#pragma once

#include <string>

// The temporary folder that holds the redirected stores (native path).
const std::string& TestStoreFolder();
