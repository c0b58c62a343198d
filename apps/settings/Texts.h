// The settings program's texts in the interface language, as its windows take them (UTF-8).
#pragma once

#include <string>

// The translation of `source` by the program's table, in UTF-8; `source` itself when there is none.
std::string TranslateUtf8(const std::string& source);

// What the user is told when OK could not save: the file and, in the system's words, why, and that the
// dialog keeps their choices to try again or to cancel.
std::string SaveFailureText();
