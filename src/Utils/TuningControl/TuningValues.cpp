// Leaf descriptions, value entries and the value operations of a leaf.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "Utils/Log.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"

using CLeaf = TuningControl::CLeaf;
using CLeafInfo = TuningControl::CLeafInfo;
using CValue = TuningControl::CValue;

namespace {

// Below this a value counts as 0 for a bool.
constexpr double kBoolEpsilon = 1e-10;
// A value differs from its stored value by more than one float epsilon.
constexpr float kModifiedEpsilon = std::numeric_limits<float>::epsilon();

// The float is widened to compare with the double epsilon; zero, -0 and magnitudes up to 1e-10 are
// false, and so is NaN, since the comparison fails.
bool IsTrue(float value)
{
    return std::fabs(value) > kBoolEpsilon;
}

}  // namespace

void CLeafInfo::Normalize()
{
    // For an int the step and the match window never go below units (10^0 = 1); a bool always
    // steps by 1 and matches within 0.5.
    if (type == TypeInt) {
        stepExponent = std::max(stepExponent, 0);
        precisionExponent = std::max(precisionExponent, 0);
    } else if (type == TypeBool) {
        stepExponent = 0;
        precisionExponent = 0;
    }
}

CValue::CValue(float value, const CLeafInfo* info, bool namedAllowed)
    : m_Stored(value), m_Current(value), m_pInfo(info), m_NamedMode(false), m_NamedAllowed(namedAllowed)
{
    // The value starts in named mode only when names are allowed and it lies within the match
    // window of a named value.
    m_NamedMode = namedAllowed && FindNamedIndex() != -1;
}

void CValue::Set(float value)
{
    // Set applies the minimum, maximum and bool rules; a write through the reference from GetRef
    // bypasses them.
    m_Current = value;
    Clamp();
}

void CValue::Clamp()
{
    // The minimum is applied before the maximum, so if the minimum exceeds the maximum the maximum
    // wins; std::max(minimum, NaN) yields the minimum.
    if (m_pInfo->hasMinimum)
        m_Current = std::max(m_pInfo->minimum, m_Current);
    if (m_pInfo->hasMaximum)
        m_Current = std::min(m_pInfo->maximum, m_Current);
    if (m_pInfo->type == CLeafInfo::TypeBool)
        m_Current = IsTrue(m_Current) ? 1.0f : 0.0f;
}

int CValue::GetInt() const
{
    return TuningText::TruncateToInt(m_Current);
}

bool CValue::GetBool() const
{
    return IsTrue(m_Current);
}

float& CValue::GetRef()
{
    // The program reads m_Current through the reference it is given, so later Set, Step and Clamp
    // calls reach it without another call.
    m_Registered = true;
    return m_Current;
}

bool CValue::IsModified() const
{
    // The float epsilon is an absolute bound of about 1.2e-7, so for a value near 1000 even the
    // smallest float change counts.
    return std::fabs(m_Stored - m_Current) > kModifiedEpsilon;
}

bool CValue::Matches(float value) const
{
    // With precisionExponent -2 the window is 0.005, so 0.123 matches a name at 0.12 but 0.126
    // does not.
    return std::fabs(m_Current - value) < 0.5 * std::pow(10.0, m_pInfo->precisionExponent);
}

int CValue::FindNamedIndex() const
{
    const auto& named = m_pInfo->namedValues;
    // When named values lie inside each other's window, the first in the list wins.
    for (size_t i = 0; i < named.size(); ++i) {
        if (Matches(named[i].value))
            return static_cast<int>(i);
    }
    return -1;
}

bool CValue::SetNamedMode(bool on)
{
    // Named mode stays off for a leaf without names; the return tells whether the request took
    // effect.
    m_NamedMode = on && !m_pInfo->namedValues.empty();
    return m_NamedMode;
}

std::string CValue::GetText() const
{
    if (!m_Candidate.empty())
        return m_Candidate;
    if (m_NamedMode) {
        const int index = FindNamedIndex();
        // In named mode, a value that matches no name shows this placeholder instead of a number.
        return index >= 0 ? m_pInfo->namedValues[index].name : "--Undefined--";
    }
    switch (m_pInfo->type) {
    case CLeafInfo::TypeFloat:
        return FormatCurrent();
    case CLeafInfo::TypeInt:
        return std::to_string(GetInt());
    case CLeafInfo::TypeBool:
        return GetBool() ? "true" : "false";
    default:
        LogErrorHere();
        return std::string();
    }
}

std::string CValue::FormatCurrent() const
{
    return TuningText::FormatFixed(m_Current, 10);
}

void CValue::AppendCandidate(char character)
{
    m_Candidate += character;
}

bool CValue::ParseCandidate()
{
    // An empty candidate changes nothing, not even the named mode.
    if (m_Candidate.empty())
        return false;
    TuningText::CCursor cursor(m_Candidate);
    double number = 0.0;
    bool whole = false;
    // Only a number is accepted, never a name. Trailing text still lets the number be set: "1.5x"
    // sets 1.5 but returns false. Both the candidate and the named mode are cleared in every
    // non-empty case.
    if (cursor.Real(number)) {
        Set(static_cast<float>(number));
        cursor.SkipBlanks();
        whole = cursor.AtEnd();
    }
    m_Candidate.clear();
    m_NamedMode = false;
    return whole;
}

CLeaf::CLeaf()
{
    m_Values.emplace_back(0.0f, &m_Info, true);
}

void CLeaf::Set(const CLeafInfo& info, const std::vector<float>& values)
{
    SetInfo(info);
    // Entries are reused in place, so that a value reference handed out before stays on the value
    // that takes its place.
    auto entry = m_Values.begin();
    for (const float value : values) {
        if (entry == m_Values.end()) {
            m_Values.emplace_back(value, &m_Info, true);
            // From here the remaining values are appended.
            entry = m_Values.end();
        } else {
            *entry++ = CValue(value, &m_Info, true);
        }
    }
    // Entries past the new count are erased, and references into them no longer refer to a value.
    m_Values.erase(entry, m_Values.end());
    // A leaf always has a value 0 for the program to read.
    if (m_Values.empty())
        m_Values.emplace_back(0.0f, &m_Info, true);
}

void CLeaf::SetInfo(const CLeafInfo& info)
{
    m_Info = info;
    // Normalizing after the copy fixes the int and bool exponents, whatever the caller passed.
    m_Info.Normalize();
}

float& CLeaf::GetValueRef()
{
    // Any access by the program clears the disabled flag of the leaf.
    m_Info.disabled = false;
    return m_Values.front().GetRef();
}

std::vector<float> CLeaf::GetAllValues()
{
    m_Info.disabled = false;
    std::vector<float> values;
    for (CValue& value : m_Values)
        values.push_back(value.GetRef());
    return values;
}

std::list<CValue>& CLeaf::GetValues()
{
    m_Info.disabled = false;
    return m_Values;
}

CValue* CLeaf::GetValue(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Values.size()))
        return nullptr;
    // A list has no random access, so std::next walks index nodes.
    return &*std::next(m_Values.begin(), index);
}

const CValue* CLeaf::GetValue(int index) const
{
    // The const_cast only reuses the bounds check; GetValue changes nothing.
    return const_cast<CLeaf*>(this)->GetValue(index);
}

void CLeaf::ChangeStepExponent(int delta)
{
    // For an int at exponent 0, a delta of -1 gives -1, which Normalize puts back to 0.
    m_Info.stepExponent += delta;
    m_Info.Normalize();
}

void CLeaf::StepValue(int index, int steps)
{
    CValue* value = GetValue(index);
    if (!value)
        return;
    const auto& named = m_Info.namedValues;
    if (value->m_NamedMode && !named.empty()) {
        const int64_t count = static_cast<int64_t>(named.size());
        // With 3 names at index 0, steps -1 gives (-1 % 3 + 3) % 3 = 2. With no matching name the
        // index is -1, so +1 lands on index 0. Working in int64_t keeps index plus steps from
        // overflowing.
        const int64_t next = ((value->FindNamedIndex() + static_cast<int64_t>(steps)) % count + count) % count;
        value->m_Current = named[static_cast<size_t>(next)].value;
    } else {
        // With stepExponent -2, three steps add 0.03.
        value->m_Current += static_cast<float>(steps) * std::pow(10.0f, static_cast<float>(m_Info.stepExponent));
    }
    value->Clamp();
}

void CLeaf::SetNamedMode(int index, bool on)
{
    if (CValue* value = GetValue(index))
        value->SetNamedMode(on);
}

bool CLeaf::IsNamedMode(int index) const
{
    const CValue* value = GetValue(index);
    return value && value->IsNamedMode();
}

void CLeaf::InsertValue(int index)
{
    // The new value goes after index: -1 puts it first, and any index at or past the last appends;
    // with 3 values, index 1 gives position 2.
    const int64_t position = std::clamp<int64_t>(int64_t{index} + 1, 0, static_cast<int64_t>(m_Values.size()));
    m_Values.emplace(std::next(m_Values.begin(), static_cast<ptrdiff_t>(position)), 0.0f, &m_Info, true);
}

void CLeaf::RemoveValue(int index)
{
    // The last value is never removed, so GetValueRef can always use front().
    if (m_Values.size() < 2 || index < 0 || index >= static_cast<int>(m_Values.size()))
        return;
    m_Values.erase(std::next(m_Values.begin(), index));
}

bool CLeaf::IsModified() const
{
    // A hidden leaf never reports a change, whatever its values.
    if (!m_Visible)
        return false;
    return std::any_of(m_Values.begin(), m_Values.end(), [](const CValue& value) { return value.IsModified(); });
}
