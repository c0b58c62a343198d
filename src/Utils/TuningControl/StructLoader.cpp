/*
 * Parses a tuning settings file, one ParseLine call per line, into the branch tree under m_pRoot.
 * Each line is tried as a value line, then an open line, a selection line and a comment line, each
 * from column 0. A CCursor backtracks by having its position reset. A value line fills the pending
 * path, values and CLeafInfo through small setters, and CommitValue then writes them into the tree
 * as a leaf and clears them. Open lines mark an existing node open, and selection lines remember a
 * path. The mode decides whether a leading '#' disables a value and whether disabled values are
 * dropped.
 */
#include "Utils/TuningControl/StructLoader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utils/Log.h"
#include "Utils/TuningControl/TuningText.h"

using CStructLoader = TuningControl::CStructLoader;

namespace {

// Steps below this are no steps; the exponent stays 0.
constexpr double kSmallestStep = 1e-10;
// How far the logarithm of a written step may lie from a whole number and still be taken as that
// number: the writer writes 10 to the exponent as a float, which is a little above or below the power
// itself (0.1000000015 for -1, 0.0099999998 for -2).
constexpr double kStepExponentTolerance = 1e-6;

std::string JoinPath(const TuningControl::TPath& parts)
{
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty())
            path += '.';
        path += part;
    }
    return path;
}

}  // namespace

CStructLoader::CStructLoader(CBranch* root, int mode) : m_pRoot(root), m_Mode(mode) {}

bool CStructLoader::ParseLine(const std::string& line, int mode)
{
    // Blank lines succeed, change nothing and keep the previous mode.
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    m_Mode = mode;
    // Clears anything left pending from an earlier line that stopped partway.
    Reset();
    // Each kind of line is tried from the start of the line; the first that matches counts.
    CCursor cursor(line);
    if (ParseValueLine(cursor))
        return true;
    cursor.SetPosition(0);
    if (ParseOpenLine(cursor))
        return true;
    cursor.SetPosition(0);
    if (ParseSelectionLine(cursor))
        return true;
    cursor.SetPosition(0);
    return ParseCommentLine(cursor);
}

// The parts come in this order: optional '#', path, optional [] marker, values joined by ';', then
// optional step, range, type or precision, and named values. Only the path and one value are
// required.
bool CStructLoader::ParseValueLine(CCursor& cursor)
{
    if (cursor.Literal('#'))
        SetDisabled();
    if (!ParsePath(cursor))
        return false;
    if (cursor.Literal("[]"))
        SetMultiValue();
    if (!ParseValues(cursor))
        return false;
    double step = 0.0;
    // A number after the value list that is not joined by ';' is taken as the step.
    if (cursor.Real(step))
        SetStep(TuningText::ToFloat(step));
    // Each optional part restores the cursor when it is incomplete and leaves the rest for
    // CheckEnd, which only logs. The value is committed either way.
    ParseRange(cursor);
    ParseTypeOrPrecision(cursor);
    ParseNamedValues(cursor);
    CheckEnd(cursor);
    CommitValue();
    return true;
}

bool CStructLoader::ParsePath(CCursor& cursor)
{
    std::string part;
    if (!cursor.NamePart(part))
        return false;
    AddPathPart(part);
    for (;;) {
        const size_t start = cursor.GetPosition();
        // A '.' with no name part after it is put back, so a trailing dot is left for the next
        // parser.
        if (!cursor.Literal('.') || !cursor.NamePart(part)) {
            cursor.SetPosition(start);
            return true;
        }
        AddPathPart(part);
    }
}

bool CStructLoader::ParseValues(CCursor& cursor)
{
    double value = 0.0;
    if (cursor.Real(value))
        AddValue(TuningText::ToFloat(value));
    else if (cursor.Literal("inf"))
        AddValue(0.0f);  // "inf" stands for a value not yet known, read as 0
    else
        return false;
    for (;;) {
        const size_t start = cursor.GetPosition();
        // A ';' with no number after it is put back, and the values end there.
        if (!cursor.Literal(';') || !cursor.Real(value)) {
            cursor.SetPosition(start);
            return true;
        }
        AddValue(TuningText::ToFloat(value));
    }
}

void CStructLoader::ParseRange(CCursor& cursor)
{
    const size_t start = cursor.GetPosition();
    if (!cursor.Literal('<'))
        return;
    double limit = 0.0;
    // Either limit may be left out: `<,5>` reads no minimum, then the comma, then 5 as the
    // maximum.
    if (cursor.Real(limit))
        SetMinimum(TuningText::ToFloat(limit));
    if (!cursor.Literal(',')) {
        cursor.SetPosition(start);
        return;
    }
    if (cursor.Real(limit))
        SetMaximum(TuningText::ToFloat(limit));
    if (!cursor.Literal('>'))
        cursor.SetPosition(start);
}

void CStructLoader::ParseTypeOrPrecision(CCursor& cursor)
{
    const size_t start = cursor.GetPosition();
    if (!cursor.Literal('('))
        return;
    std::string word;
    int exponent = 0;
    // A word names the type and a whole number gives the precision exponent: `(int)` sets the
    // type, `(3)` the precision.
    if (cursor.Identifier(word)) {
        SetType(word);
    } else if (cursor.Integer(exponent)) {
        SetPrecision(exponent);
    } else {
        cursor.SetPosition(start);
        return;
    }
    if (!cursor.Literal(')'))
        cursor.SetPosition(start);
}

void CStructLoader::ParseNamedValues(CCursor& cursor)
{
    for (;;) {
        const size_t start = cursor.GetPosition();
        std::string name;
        double value = 0.0;
        // Each `{name=value}` adds one named value, so `{Off=0}{On=1}` gives two. Parsing stops at
        // the first incomplete one.
        if (!cursor.Literal('{') || !cursor.Identifier(name)) {
            cursor.SetPosition(start);
            return;
        }
        SetNamedValueName(name);
        if (!cursor.Literal('=') || !cursor.Real(value)) {
            cursor.SetPosition(start);
            return;
        }
        AddNamedValue(TuningText::ToFloat(value));
        if (!cursor.Literal('}')) {
            cursor.SetPosition(start);
            return;
        }
    }
}

void CStructLoader::CheckEnd(CCursor& cursor)
{
    // The reported column is where the leftover text begins, before blanks are skipped.
    const size_t checkStart = cursor.GetPosition();
    cursor.SkipBlanks();
    if (!cursor.AtEnd()) {
        LogPrintf(&g_Log, "%s : %s [Line: %u; Column: %u]\n", "Get", "Error: Expected command or object tag", 1u,
                  static_cast<unsigned>(cursor.GetColumn(checkStart)));
    }
}

bool CStructLoader::ParseOpenLine(CCursor& cursor)
{
    if (!cursor.Literal('%'))
        return false;
    // Clears the path and the [] marker that a failed value-line attempt may have set.
    BeginOpenLine();
    if (!ParsePath(cursor))
        return false;
    if (cursor.Literal("[]"))
        SetMultiValue();
    OpenNode();
    return true;
}

bool CStructLoader::ParseSelectionLine(CCursor& cursor)
{
    if (!cursor.Literal('(') || !ParsePath(cursor) || !cursor.Literal(')'))
        return false;
    // Each selection line replaces the remembered path, so only the last one counts.
    SetSelection();
    return true;
}

bool CStructLoader::ParseCommentLine(CCursor& cursor)
{
    // Any line not starting with one of these marks makes the whole ParseLine fail.
    return cursor.Literal('\\') || cursor.Literal('/') || cursor.Literal(';');
}

void CStructLoader::AddPathPart(const std::string& part)
{
    m_PathParts.push_back(part);
}

void CStructLoader::SetMultiValue()
{
    m_Info.multiValue = true;
}

void CStructLoader::AddValue(float value)
{
    // Without the [] marker, a second value is logged and discards the earlier ones, so `1;2`
    // keeps only 2.
    if (!m_Values.empty() && !m_Info.multiValue) {
        LogPrintf(&g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(value);
}

void CStructLoader::SetStep(float step)
{
    // The negated comparison also sends NaN to exponent 0.
    if (!(step >= kSmallestStep)) {
        m_Info.stepExponent = 0;
        return;
    }
    // A step written beyond the float range reads as infinite; it counts as the largest float.
    step = std::min(step, std::numeric_limits<float>::max());
    // A written 0.01 arrives as 0.0099999998, whose log10 lies within tolerance of -2, so the
    // exponent is -2. A step of 0.5 gives -0.301, which truncates to 0; 250 gives 2.398, which
    // truncates to 2.
    const double exponent = std::log10(static_cast<double>(step));
    const double nearest = std::round(exponent);
    const bool whole = std::fabs(exponent - nearest) < kStepExponentTolerance;
    m_Info.stepExponent = static_cast<int32_t>(whole ? nearest : std::trunc(exponent));
}

void CStructLoader::SetMinimum(float minimum)
{
    m_Info.minimum = minimum;
    m_Info.hasMinimum = true;
}

void CStructLoader::SetMaximum(float maximum)
{
    m_Info.maximum = maximum;
    m_Info.hasMaximum = true;
}

void CStructLoader::SetType(const std::string& word)
{
    if (word == "bool") {
        m_Info.type = CLeafInfo::TypeBool;
    } else if (word == "int") {
        m_Info.type = CLeafInfo::TypeInt;
    } else if (word == "float") {
        m_Info.type = CLeafInfo::TypeFloat;
    } else {
        LogPrintf(&g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n", word.c_str());
        // An unknown type word is logged and falls back to float.
        m_Info.type = CLeafInfo::TypeFloat;
    }
}

void CStructLoader::SetPrecision(int exponent)
{
    m_Info.precisionExponent = exponent;
}

void CStructLoader::SetNamedValueName(const std::string& name)
{
    m_NamedValueName = name;
}

void CStructLoader::AddNamedValue(float value)
{
    m_Info.namedValues.push_back({m_NamedValueName, value});
}

void CStructLoader::SetDisabled()
{
    // In ModeIgnoreMark a leading '#' is still read but has no effect.
    if (m_Mode != ModeIgnoreMark)
        m_Info.disabled = true;
}

void CStructLoader::CommitValue()
{
    // In ModeDropDisabled a disabled value is not stored. Otherwise it is stored with m_Info,
    // which carries the disabled flag.
    if (!(m_Mode == ModeDropDisabled && m_Info.disabled)) {
        // A leaf already at the path is logged, and SetLeaf is still called for it.
        if (m_pRoot->FindLeaf(m_PathParts))
            LogPrintf(&g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n",
                      JoinPath(m_PathParts).c_str());
        m_pRoot->SetLeaf(m_PathParts, m_Info, m_Values);
    }
    // Reset runs even for a dropped value, so nothing carries over into the next line.
    Reset();
}

void CStructLoader::BeginOpenLine()
{
    m_PathParts.clear();
    m_Info.multiValue = false;
}

void CStructLoader::OpenNode()
{
    CNode* node = nullptr;
    if (m_Info.multiValue)
        node = m_pRoot->FindLeaf(m_PathParts);
    else
        node = m_pRoot->FindBranch(m_PathParts);
    if (node)
        node->SetOpen(true);
}

void CStructLoader::SetSelection()
{
    m_SelectionPath = m_PathParts;
}

void CStructLoader::Reset()
{
    // Clears the pending leaf info, values and path; the selection path and the mode are kept.
    m_Info.Reset();
    m_Values.clear();
    m_PathParts.clear();
}
