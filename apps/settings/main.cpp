// QuillmereSettings entry point.
#include <memory>

#include "Utils/TextTable.h"

int main()
{
    // The settings program's table of translated texts is its resource 11.
    SetLanguageTable(std::make_unique<CLanguageTable>("", 11));
    return 0;
}
