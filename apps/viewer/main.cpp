// QuillmereViewer entry point.
#include "Utils/TextTable.h"

// The viewer's table of translated texts is its resource 111.
CLanguageTable g_LanguageTable("", 111);

int main()
{
    return 0;
}
