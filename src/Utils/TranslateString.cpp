// The program's table, which the program hands over at start-up.
#include "Utils/TextTable.h"

namespace {

std::unique_ptr<CLanguageTable>& ProgramTable()
{
    // The function-local static is built on first use, so GetLanguageTable works before any
    // handover.
    static std::unique_ptr<CLanguageTable> table = std::make_unique<CLanguageTable>();
    return table;
}

}  // namespace

void SetLanguageTable(std::unique_ptr<CLanguageTable> table)
{
    // Null is replaced by a fresh empty table, so the pointer is never null.
    ProgramTable() = table ? std::move(table) : std::make_unique<CLanguageTable>();
}

CLanguageTable& GetLanguageTable()
{
    return *ProgramTable();
}

std::string TranslateString(const std::string& source)
{
    std::string translation;
    // Translate sets `translation` to `source` first, so a failed lookup returns the source
    // unchanged.
    GetLanguageTable().Translate(source, &translation);
    return translation;
}
