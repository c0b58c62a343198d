// QuillmereSettings entry point.
#include "Utils/TextTable.h"

// The settings program's table of translated texts is its resource 11.
CLanguageTable g_LanguageTable("", 11);

int main()
{
    return 0;
}
