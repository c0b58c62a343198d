// Every program defines the table of translated texts once; this test program embeds none, so its table
// is empty and texts come back as they are.
#include "Utils/TextTable.h"

CLanguageTable g_LanguageTable("", 111);
