// The tuning panel: its header line, the filter, the keys that move through and edit the tree, and the
// save of the whole tree with rotating backups.
#include <cctype>
#include <cstdio>

#include "Platform/Win32/Files.h"
#include "Utils/Helpers.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"

using CLeaf = TuningControl::CLeaf;
using CVisibleFilter = TuningControl::CVisibleFilter;
using TPanelStyle = TuningControl::TPanelStyle;

namespace {

// Windows virtual-key codes; letters and digits arrive as their uppercase ASCII codes.
enum : unsigned {
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyShift = 16,
    kKeyControl = 17,
    kKeyDelete = 46,
    kKeyNumpadPlus = 107,
    kKeyNumpadMinus = 109,
    kKeyF5 = 116,
    kKeyF6 = 117,
    kKeyMinus = 189,
    kKeyFullStop = 190,
};

// Save keeps .bak1 (newest) through .bak5 (oldest).
constexpr int kBackupCount = 5;

int CutToPixels(float value)
{
    return TuningText::TruncateToInt(value);
}

// "tuning.txt" and 3 give "tuning.txt.bak3".
std::string BackupName(const std::string& fileName, int number)
{
    return FormatString("%s.bak%i", fileName.c_str(), number);
}

}  // namespace

// ---- The filter ---------------------------------------------------------------------------------------

bool CVisibleFilter::Clear()
{
    // Each edit of the text re-runs Apply and returns whether the whole text parsed.
    m_Text.clear();
    return Apply();
}

bool CVisibleFilter::AppendChar(char character)
{
    m_Text += character;
    return Apply();
}

bool CVisibleFilter::SetText(const std::string& text)
{
    m_Text = text;
    return Apply();
}

bool CVisibleFilter::Backspace()
{
    // Nothing to remove, so the tree is left as it is and true is returned.
    if (m_Text.empty())
        return true;
    m_Text.pop_back();
    return Apply();
}

// The text is split at dots into name parts; an empty part adds no word. Words found before an
// unparsable rest are still kept, but the result is false. For example, "AB CD" keeps "AB" and
// fails on the rest.
bool CVisibleFilter::Parse(const std::string& text)
{
    TuningText::CCursor cursor(text);
    for (;;) {
        std::string word;
        if (cursor.NamePart(word))
            AddWord(word);
        if (!cursor.Literal('.'))
            break;
    }
    cursor.SkipBlanks();
    return cursor.AtEnd();
}

void CVisibleFilter::AddWord(const std::string& word)
{
    m_Words.push_back(word);
}

// Rebuilds the text from the words joined by dots, dropping empty parts and whatever Parse did not
// take. A trailing dot is kept so typing can go on into the next level, so "CAM..FOV." becomes
// "CAM.FOV.".
void CVisibleFilter::NormalizeText()
{
    if (m_Text.empty())
        return;
    const char last = m_Text.back();
    std::string text;
    for (const std::string& word : m_Words) {
        if (!text.empty())
            text += '.';
        text += word;
    }
    // A text of dots alone has no words and keeps one dot.
    if (last == '.')
        text += '.';
    m_Text = std::move(text);
}

// Every filter opening is cleared before applying, so openings from an earlier text do not linger.
// The text is normalised afterwards, from the words just parsed.
bool CVisibleFilter::Apply()
{
    m_Words.clear();
    const bool result = Parse(m_Text);
    m_pRoot->ClearFilterOpen();
    m_pRoot->ApplyFilter(m_Words);
    NormalizeText();
    return result;
}

// ---- Drawing ------------------------------------------------------------------------------------------

void TuningControl::DrawHeader(IPanelTextBatch& batch, const TPanelStyle& style) const
{
    // The header sits two rows above the topmost window row. With ShowedParametersDispl 10, line
    // height 16, scale 1 and Pos.y 400, the header is at y 208, while the first window row is at
    // 240.
    const float lineHeight = static_cast<float>(batch.GetLineHeight());
    const int x = CutToPixels(style.Pos.x);
    const int y = CutToPixels(
        static_cast<float>(-2 - int64_t{style.ShowedParametersDispl}) * lineHeight * style.FontScale + style.Pos.y);
    // The filter text follows the path in parentheses, and `end` tracks the right edge for the
    // background.
    float end =
        static_cast<float>(x) + static_cast<float>(batch.AddText(m_SelectedPath, static_cast<float>(x),
                                                                 static_cast<float>(y), style.Path, style.FontScale));
    if (!m_Filter.GetText().empty())
        end += static_cast<float>(
            batch.AddText(" (" + m_Filter.GetText() + ")", end, static_cast<float>(y), style.Filter, style.FontScale));
    if (!style.EnableBackground)
        return;
    batch.DrawRect(CutToPixels(static_cast<float>(x) - style.BackgroundDispl.x),
                   CutToPixels(static_cast<float>(y) - style.BackgroundDispl.y),
                   CutToPixels(end + style.BackgroundDispl.x),
                   CutToPixels(static_cast<float>(y) + lineHeight * style.FontScale + style.BackgroundDispl.y),
                   style.BackgroundColor);
}

void TuningControl::Draw(IPanelTextBatch& batch, const TPanelStyle& style) const
{
    DrawHeader(batch, style);
    // The selected row is the centre row, so it sits at Pos.y.
    m_Root.Draw(batch, style, 0, 0, " --------", m_SelectedRow, m_bShowDetails);
}

// Colours are read from "<prefix>.Colors.<name>.r/g/b" with alpha fixed at 1. FontScale is defined
// with a default of 1; the other values are only read.
TPanelStyle TuningControl::GetPanelStyle(const std::string& prefix)
{
    TPanelStyle style;
    auto colour = [&](const char* name) {
        const std::string path = prefix + ".Colors." + name;
        return D3DCOLORVALUE{GetValueRef(path + ".r"), GetValueRef(path + ".g"), GetValueRef(path + ".b"), 1.0f};
    };
    auto point = [&](const std::string& path) {
        return TPanelStyle::TPoint{GetValueRef(path + ".x"), GetValueRef(path + ".y")};
    };
    style.ActiveAdd = colour("ActiveAdd");
    style.Branches = colour("Branches");
    style.Leaves = colour("Leaves");
    style.Values = colour("Values");
    style.Details = colour("Details");
    style.BackgroundColor = colour("BackgroundColor");
    style.Path = colour("Path");
    style.Filter = colour("Filter");
    style.EnableBackground = GetValueRef(prefix + ".EnableBackground") != 0.0f;
    style.BackgroundDispl = point(prefix + ".BackgroundDispl");
    style.FontScale = DefineValue(1.0f, prefix + ".FontScale");
    style.TabShift = TuningText::TruncateToInt(GetValueRef(prefix + ".TabShift"));
    style.Pos = point(prefix + ".Pos");
    style.ShowedParametersDispl = TuningText::TruncateToInt(GetValueRef(prefix + ".ShowedParametersDispl"));
    return style;
}

// ---- Keys ---------------------------------------------------------------------------------------------

TuningControl::CLeaf* TuningControl::GetSelectedValueLeaf() const
{
    // Only rows showing a value qualify. A multi-value header row has sub-index -1 and gets null.
    if (!m_pSelectedNode || !m_pSelectedNode->IsLeaf() || m_SelectedSubIndex < 0)
        return nullptr;
    return static_cast<CLeaf*>(m_pSelectedNode);
}

void TuningControl::CommitSelected(CLeaf& leaf)
{
    leaf.GetValues();  // enables the leaf
    // Only the first value is passed to ChangeValue.
    ChangeValue(m_SelectedPath, leaf.GetValue(0)->GetCurrent());
}

void TuningControl::ReselectPath()
{
    // Filter changes renumber the rows, so the selection is found again by its path.
    SelectPath(SplitPath(m_SelectedPath), m_SelectedSubIndex);
}

void TuningControl::OnKey(unsigned key)
{
    // While drawing is off only X is handled, which turns it back on.
    if (GetValueRef("Tuning.EnableDraw") == 0.0f && key != 'X')
        return;
    // Without a key-state callback every modifier counts as up.
    const auto isDown = [this](unsigned modifier) { return m_KeyDown && m_KeyDown(modifier); };
    // Control wins over Shift; with Shift alone only Delete does anything.
    if (isDown(kKeyControl))
        OnControlKey(key);
    else if (isDown(kKeyShift)) {
        if (key == kKeyDelete)
            OnShiftDelete();
    } else
        OnValueKey(key);
}

void TuningControl::OnControlKey(unsigned key)
{
    char character;
    // Letter keys give uppercase characters, which fits WordMatches comparing against uppercased
    // names. The minus key types '_'.
    if (key < 128 && std::isalnum(static_cast<int>(key)))
        character = static_cast<char>(key);
    else if (key == kKeyFullStop)
        character = '.';
    else if (key == kKeyMinus)
        character = '_';
    else
        return;
    m_Filter.AppendChar(character);
    // Rows change with the filter, so the selection is refreshed with a zero step.
    SelectRow(0);
}

void TuningControl::OnShiftDelete()
{
    // On a value of a multi-value leaf only that value goes. Anywhere else the selected node is
    // disabled, and on a branch that means every leaf below it.
    CLeaf* leaf = GetSelectedValueLeaf();
    if (leaf && leaf->IsMultiValue()) {
        leaf->RemoveValue(m_SelectedSubIndex);  // keeps the last value
        CommitSelected(*leaf);
    } else if (m_pSelectedNode) {
        m_pSelectedNode->Disable();
    }
    SelectRow(0);
}

void TuningControl::OnValueKey(unsigned key)
{
    CLeaf* const valueLeaf = GetSelectedValueLeaf();
    CLeaf* const anyLeaf =
        m_pSelectedNode && m_pSelectedNode->IsLeaf() ? static_cast<CLeaf*>(m_pSelectedNode) : nullptr;
    // The value of the selected row, its leaf enabled on the way; null when the row shows no value.
    const auto selectedValue = [&]() -> CValue* {
        if (!valueLeaf)
            return nullptr;
        valueLeaf->GetValues();
        return valueLeaf->GetValue(m_SelectedSubIndex);
    };
    const auto typeInto = [&](char character) {
        if (CValue* value = selectedValue())
            value->AppendCandidate(character);
    };

    // Digits go into the selected value's candidate text; Enter parses it.
    if (key >= '0' && key <= '9') {
        typeInto(static_cast<char>(key));
        return;
    }
    switch (key) {
    case kKeyBackspace:
        // Backspace edits only the filter; with an empty filter it just reselects.
        if (!m_Filter.GetText().empty())
            m_Filter.Backspace();
        ReselectPath();
        break;
    case kKeyTab:
        // Tab opens or closes branches and multi-value header rows only; single-value leaves and
        // value rows ignore it.
        if (m_pSelectedNode && (!anyLeaf || (anyLeaf->IsMultiValue() && m_SelectedSubIndex < 0))) {
            m_pSelectedNode->SetOpen(!m_pSelectedNode->IsOpen());
            SelectRow(0);
        }
        break;
    case kKeyEnter:
        if (CValue* value = selectedValue()) {
            value->ParseCandidate();
            CommitSelected(*valueLeaf);
        }
        break;
    case kKeyDelete:
        m_Filter.Clear();
        ReselectPath();
        break;
    case 'A':
        SelectRow(+1);
        break;
    case 'D':
    case 'E':
        // The step is 10^stepExponent, so E makes it ten times larger and D ten times smaller, on
        // any leaf row.
        if (anyLeaf)
            anyLeaf->ChangeStepExponent(key == 'E' ? +1 : -1);
        break;
    case 'I':
        m_bShowDetails = !m_bShowDetails;
        break;
    case 'N':
        if (valueLeaf) {
            valueLeaf->SetNamedMode(m_SelectedSubIndex, !valueLeaf->IsNamedMode(m_SelectedSubIndex));
            CommitSelected(*valueLeaf);
        }
        break;
    case 'Q':
        SelectRow(-1);
        break;
    case 'S':
    case 'W':
        if (valueLeaf) {
            valueLeaf->StepValue(m_SelectedSubIndex, key == 'W' ? +1 : -1);
            CommitSelected(*valueLeaf);
        }
        break;
    case 'X': {
        // Drawing's switch is flipped and passed to ChangeValue; Z below only flips its value in
        // place.
        float& enable = GetValueRef("Tuning.EnableDraw");
        enable = enable == 0.0f ? 1.0f : 0.0f;
        ChangeValue("Tuning.EnableDraw", enable);
        break;
    }
    case 'Z': {
        float& background = GetValueRef("Tuning.EnableBackground");
        background = background == 0.0f ? 1.0f : 0.0f;
        break;
    }
    case kKeyNumpadPlus:
        if (anyLeaf && anyLeaf->IsMultiValue() && anyLeaf->IsOpen()) {
            anyLeaf->InsertValue(m_SelectedSubIndex);  // -1, the header row: at the front
            CommitSelected(*anyLeaf);
            SelectRow(+1);
        }
        break;
    case kKeyNumpadMinus:
    case kKeyMinus:
        typeInto('-');
        break;
    case kKeyF5:
    case kKeyF6:
        // F5 opens everything and F6 closes everything.
        SetOpenAll(key == kKeyF5);
        break;
    case kKeyFullStop:
        typeInto('.');
        break;
    default:
        break;
    }
}

// ---- Saving -------------------------------------------------------------------------------------------

void TuningControl::WriteSelection(FILE* file) const
{
    // Written as "(path) " so the selection can be restored on loading.
    if (!m_SelectedPath.empty())
        std::fputs(("(" + m_SelectedPath + ") \r\n").c_str(), file);
}

bool TuningControl::WriteTree(const std::string& fileName) const
{
    FILE* file = Platform::OpenFile(fileName.c_str(), "w");
    if (!file)
        return false;
    // Values come first, then open states, then the selection line.
    m_Root.WriteValues(file, std::string());
    m_Root.WriteOpenState(file, std::string());
    WriteSelection(file);
    const bool written = std::ferror(file) == 0;
    // The close is checked too, since buffered text reaches the disk there.
    return (std::fclose(file) == 0) && written;
}

bool TuningControl::Save(const std::string& fileName)
{
    // The new text is complete on disk before any older version moves, so a failed save loses nothing.
    const std::string temporary = fileName + ".tmp";
    if (!WriteTree(temporary)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    // Missing versions are no error: the first saves have fewer to keep.
    DeleteFileA(BackupName(fileName, kBackupCount).c_str());
    // Rotating from the oldest down means each move targets a name that was just vacated: .bak5 is
    // deleted, .bak4 moves to .bak5, and so on. The moves therefore need no replace flag.
    for (int number = kBackupCount; number >= 2; --number)
        MoveFileExA(BackupName(fileName, number - 1).c_str(), BackupName(fileName, number).c_str(), 0);
    MoveFileExA(fileName.c_str(), BackupName(fileName, 1).c_str(), 0);
    // The result reflects only the final move of the new text into place.
    return MoveFileExA(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}
