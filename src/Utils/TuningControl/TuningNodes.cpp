// Branches and the node side of leaves: paths, panel rows, the filter, drawing and the written lines.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"

using CBranch = TuningControl::CBranch;
using CLeaf = TuningControl::CLeaf;
using CLeafInfo = TuningControl::CLeafInfo;
using CValue = TuningControl::CValue;
using TPanelStyle = TuningControl::TPanelStyle;
using TPathView = TuningControl::TPathView;
using TRowRef = TuningControl::TRowRef;

namespace {

// The tuning text keeps CR LF line ends on every platform, as the built-in text has them.
constexpr const char* kLineEnd = "\r\n";
// GetRowIndex's answer for a path that the panel does not show.
constexpr int kHiddenRow = INT_MIN;

// Joins a child name onto its parent's path with a dot. The root's path is empty, so top-level
// children get bare names: "" and "Camera" give "Camera", then "Camera" and "Fov" give
// "Camera.Fov".
std::string ChildPath(const std::string& path, const std::string& name)
{
    return path.empty() ? name : path + "." + name;
}

// Only the name is uppercased; the word is searched for as given. The match is a plain substring,
// so "AM" matches "Camera" through "CAMERA", and an empty word matches every name.
bool WordMatches(const std::string& word, const std::string& name)
{
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper.find(word) != std::string::npos;
}

// Pixel positions are the float coordinates truncated by TuningText::TruncateToInt.
int CutToPixels(float value)
{
    return TuningText::TruncateToInt(value);
}

// A highlighted row adds ActiveAdd to each channel, clamps it at 1 and sets alpha to 1. For
// example, red 0.7 plus 0.5 gives 1.0. An unhighlighted colour is returned unchanged, alpha
// included.
D3DCOLORVALUE RowColour(const D3DCOLORVALUE& colour, const TPanelStyle& style, bool highlighted)
{
    if (!highlighted)
        return colour;
    return {std::min(colour.r + style.ActiveAdd.r, 1.0f), std::min(colour.g + style.ActiveAdd.g, 1.0f),
            std::min(colour.b + style.ActiveAdd.b, 1.0f), 1.0f};
}

// A row is drawn only within ShowedParametersDispl rows of the centre row; with 10 and centre 25
// that is rows 15 to 35. The difference is taken in 64 bits so a row value near INT_MIN, such as
// kHiddenRow, cannot overflow int.
bool InWindow(int row, int centreRow, const TPanelStyle& style)
{
    return std::llabs(int64_t{row} - centreRow) <= style.ShowedParametersDispl;
}

// Lays out the texts of one panel row from left to right and puts the background behind them.
class CRowPainter {
public:
    // The row's top is measured from the centre row, so the centre row lands on Pos.y. With line
    // height 16, FontScale 1 and centre 5, row 3 starts 32 pixels above Pos.y. Each level of depth
    // indents by TabShift.
    CRowPainter(IPanelTextBatch& batch, const TPanelStyle& style, int row, int depth, int centreRow)
        : m_Batch(batch), m_Style(style)
    {
        m_Height = static_cast<float>(batch.GetLineHeight()) * style.FontScale;
        m_Left = CutToPixels(static_cast<float>(style.TabShift) * static_cast<float>(depth) + style.Pos.x);
        m_Top = CutToPixels(static_cast<float>(int64_t{row} - centreRow) * m_Height + style.Pos.y);
        m_Right = m_Left;
    }

    // AddText's result is added to m_Right, so the next text starts where this one ended.
    void Add(const std::string& text, const D3DCOLORVALUE& colour)
    {
        m_Right +=
            m_Batch.AddText(text, static_cast<float>(m_Right), static_cast<float>(m_Top), colour, m_Style.FontScale);
    }

    // Uses the final m_Right, so it is called after the last Add. The rectangle spans the whole
    // row, grown by BackgroundDispl on each side.
    void FillBackground()
    {
        if (!m_Style.EnableBackground)
            return;
        const auto& displ = m_Style.BackgroundDispl;
        const float left = static_cast<float>(m_Left);
        const float top = static_cast<float>(m_Top);
        const float right = static_cast<float>(m_Right);
        m_Batch.DrawRect(CutToPixels(left - displ.x), CutToPixels(top - displ.y), CutToPixels(right + displ.x),
                         CutToPixels(top + m_Height + displ.y), m_Style.BackgroundColor);
    }

private:
    // The batch and style are held by reference, so a painter lives only within the Draw call that
    // made it.
    IPanelTextBatch& m_Batch;
    const TPanelStyle& m_Style;
    float m_Height;
    int m_Left;
    int m_Top;
    // Starts at m_Left and grows with each Add.
    int m_Right;
};

// Whether any child branch or leaf, in list order, fulfils the predicate.
template <class Predicate>
bool AnyChild(const CBranch& branch, Predicate predicate)
{
    // Branches are checked before leaves, and the search stops at the first child that fulfils the
    // predicate.
    for (const auto& [name, child] : branch.GetBranches()) {
        if (predicate(child))
            return true;
    }
    for (const auto& [name, child] : branch.GetLeaves()) {
        if (predicate(child))
            return true;
    }
    return false;
}

// A number as the leaf's type shows it (never by name).
std::string FormatForType(double value, int type)
{
    switch (type) {
    case CLeafInfo::TypeFloat:
        return TuningText::FormatFixed(value, 10);
    case CLeafInfo::TypeInt:
        return std::to_string(TuningText::TruncateToInt(value));
    // Any other type, bool included, gets no text.
    default:
        return std::string();
    }
}

}  // namespace

// ---- Leaves -------------------------------------------------------------------------------------------

int CLeaf::GetRowCount() const
{
    // A hidden leaf takes no rows. An open multi-value leaf takes a header row plus one row per
    // value, so 3 values give 4 rows. Any other visible leaf takes one row.
    if (!IsVisible())
        return 0;
    return IsMultiValue() && m_Open ? 1 + static_cast<int>(m_Values.size()) : 1;
}

TRowRef CLeaf::GetRow(int row, const std::string& path)
{
    // The row is counted from the leaf's first row. On a multi-value leaf, row 0 is the header
    // (sub-index -1) and row k is value k-1. A single-value leaf's row is value 0.
    return {this, IsMultiValue() ? row - 1 : 0, path};
}

// Bool leaves show no details; other leaves show "(..)" until expanded. Expanded, the text is the
// step 10^stepExponent, then a "[min - max]" range if either bound exists, with ".." for a missing
// bound.
std::string CLeaf::FormatDetails(bool expanded) const
{
    if (m_Info.type == CLeafInfo::TypeBool)
        return std::string();
    if (!expanded)
        return "(..)";
    std::string text = "(" + FormatForType(std::pow(10.0, m_Info.stepExponent), m_Info.type);
    if (m_Info.hasMinimum || m_Info.hasMaximum) {
        text += " [";
        text += m_Info.hasMinimum ? FormatForType(m_Info.minimum, m_Info.type) : "..";
        text += " - ";
        text += m_Info.hasMaximum ? FormatForType(m_Info.maximum, m_Info.type) : "..";
        text += "]";
    }
    return text + ")";
}

// Every row's position is counted whether or not it falls in the window. Skipped rows still take
// their place, so the numbering agrees with GetRowCount and GetRow.
void CLeaf::Draw(IPanelTextBatch& batch, const TPanelStyle& style, int row, int depth, const std::string& name,
                 int centreRow, bool showDetails) const
{
    if (!IsVisible())
        return;
    if (!IsMultiValue()) {
        if (!InWindow(row, centreRow, style))
            return;
        // A single-value leaf's row has sub-index 0, as GetRow gives it.
        const bool highlighted = m_Highlighted && m_HighlightedValue == 0;
        const D3DCOLORVALUE leaves = RowColour(style.Leaves, style, highlighted);
        CRowPainter painter(batch, style, row, depth, centreRow);
        painter.Add(name, leaves);
        painter.Add(" = ", leaves);
        painter.Add(m_Values.front().GetText(), RowColour(style.Values, style, highlighted));
        painter.Add(" ", style.Leaves);
        // Details expand only on the highlighted row, and only while showDetails is set; other
        // non-bool rows show "(..)".
        const std::string details = FormatDetails(showDetails && highlighted);
        if (!details.empty())
            painter.Add(details, RowColour(style.Details, style, highlighted));
        painter.FillBackground();
        return;
    }
    if (InWindow(row, centreRow, style)) {
        // The header row of a multi-value leaf is sub-index -1.
        const bool highlighted = m_Highlighted && m_HighlightedValue == -1;
        const D3DCOLORVALUE leaves = RowColour(style.Leaves, style, highlighted);
        CRowPainter painter(batch, style, row, depth, centreRow);
        painter.Add(m_Open ? "- " : "+ ", leaves);
        painter.Add(name, leaves);
        painter.Add(" ", style.Leaves);
        const std::string details = FormatDetails(showDetails && highlighted);
        if (!details.empty())
            painter.Add(details, RowColour(style.Details, style, highlighted));
        painter.FillBackground();
    }
    // A closed multi-value leaf shows only its header, matching GetRowCount's single row.
    if (!m_Open)
        return;
    int index = 0;
    for (const CValue& value : m_Values) {
        const int valueRow = row + 1 + index;
        if (InWindow(valueRow, centreRow, style)) {
            const bool highlighted = m_Highlighted && m_HighlightedValue == index;
            const D3DCOLORVALUE leaves = RowColour(style.Leaves, style, highlighted);
            // Value rows are indented one level deeper than the header and read "[i] = value".
            CRowPainter painter(batch, style, valueRow, depth + 1, centreRow);
            painter.Add("[", leaves);
            painter.Add(std::to_string(index), leaves);
            painter.Add("] = ", leaves);
            painter.Add(value.GetText(), RowColour(style.Values, style, highlighted));
            painter.FillBackground();
        }
        ++index;
    }
}

// Builds one line shaped as "#path[] v1; v2 step <min, max> (type) {name = value}", where each
// part appears only when it applies. A leading '#' marks a leaf that is disabled or whose first
// value is not registered.
void CLeaf::WriteValues(FILE* file, const std::string& path) const
{
    using TuningText::FormatFixed;
    std::string line;
    if (m_Info.disabled || !m_Values.front().IsRegistered())
        line += '#';
    line += path;
    if (IsMultiValue())
        line += "[]";
    const char* separator = " ";
    for (const CValue& value : m_Values) {
        line += separator + FormatFixed(value.GetCurrent(), 10);
        separator = "; ";
    }
    // The step is written as the power itself, so exponent -2 writes 0.01. Exponent 0, a step of
    // 1, is left out.
    if (m_Info.stepExponent != 0)
        line += " " + FormatFixed(std::pow(10.0f, static_cast<float>(m_Info.stepExponent)), 10);
    if (m_Info.hasMinimum || m_Info.hasMaximum) {
        line += " <";
        if (m_Info.hasMinimum)
            line += FormatFixed(m_Info.minimum, 10);
        line += ", ";
        if (m_Info.hasMaximum)
            line += FormatFixed(m_Info.maximum, 10);
        line += ">";
    }
    // A float leaf whose precision exponent is -5 gets no tag.
    if (m_Info.type == CLeafInfo::TypeFloat && m_Info.precisionExponent != -5)
        line += " (" + std::to_string(m_Info.precisionExponent) + ")";
    else if (m_Info.type == CLeafInfo::TypeInt)
        line += " (int)";
    else if (m_Info.type == CLeafInfo::TypeBool)
        line += " (bool)";
    for (const auto& named : m_Info.namedValues)
        line += " {" + named.name + " = " + FormatFixed(named.value, 6) + "}";
    line += kLineEnd;
    std::fputs(line.c_str(), file);
}

// Only open multi-value leaves leave a "%path[] " line; other leaves write nothing here.
void CLeaf::WriteOpenState(FILE* file, const std::string& path) const
{
    if (IsMultiValue() && m_Open)
        std::fputs(("%" + path + "[] " + kLineEnd).c_str(), file);
}

// ---- Branches -----------------------------------------------------------------------------------------

void CBranch::SetOpen(bool open)
{
    // Clearing the filter-opened flags below means a branch closed by hand stays closed. Otherwise
    // a filter opening further down would keep IsOpen true.
    m_Open = open;
    ClearFilterOpen();
}

void CBranch::ClearFilterOpen()
{
    // Opening or closing by hand ends what the filter opened here and below.
    m_FilterOpen = false;
    for (auto& [name, child] : m_Branches)
        child.ClearFilterOpen();
}

// Looks down through child branches. A branch counts as opened by the filter if any branch below
// it was, which keeps the path to a match open.
bool CBranch::HasFilterOpen() const
{
    return m_FilterOpen || std::any_of(m_Branches.begin(), m_Branches.end(),
                                       [](const auto& child) { return child.second.HasFilterOpen(); });
}

bool CBranch::IsOpen() const
{
    return m_Open || HasFilterOpen();
}

// A hidden branch takes no rows and a closed one takes one. An open branch takes its own row plus
// its children's rows, branches first. An open branch with a closed child branch and two
// single-value leaves takes 4 rows.
int CBranch::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    if (!IsOpen())
        return 1;
    int rows = 1;
    for (const auto& [name, child] : m_Branches)
        rows += child.GetRowCount();
    for (const auto& [name, child] : m_Leaves)
        rows += child.GetRowCount();
    return rows;
}

// Row 0 is the branch itself, with sub-index -1. Otherwise children are walked in drawing order.
// If child branch A takes rows 1 to 3, row 4 goes to the next child as its row 0. A row past the
// end yields a null node.
TRowRef CBranch::GetRow(int row, const std::string& path)
{
    if (row == 0)
        return {this, -1, path};
    int first = 1;
    // `first` is captured by reference, so the leaf search continues counting after the branches.
    auto search = [&](auto& children, TRowRef& found) {
        for (auto& [name, child] : children) {
            const int rows = child.GetRowCount();
            if (row < first + rows) {
                found = child.GetRow(row - first, ChildPath(path, name));
                return true;
            }
            first += rows;
        }
        return false;
    };
    TRowRef found;
    if (search(m_Branches, found) || search(m_Leaves, found))
        return found;
    return {nullptr, 0, std::string()};
}

// Each child starts at childRow, which then advances by that child's row count. Drawing therefore
// follows the same numbering as GetRow and GetRowIndex.
void CBranch::Draw(IPanelTextBatch& batch, const TPanelStyle& style, int row, int depth, const std::string& name,
                   int centreRow, bool showDetails) const
{
    if (!IsVisible())
        return;
    const bool open = IsOpen();
    if (InWindow(row, centreRow, style)) {
        const D3DCOLORVALUE colour = RowColour(style.Branches, style, m_Highlighted);
        CRowPainter painter(batch, style, row, depth, centreRow);
        painter.Add(open ? "- " : "+ ", colour);
        painter.Add(name, colour);
        painter.FillBackground();
    }
    if (!open)
        return;
    int childRow = row + 1;
    auto drawAll = [&](const auto& children) {
        for (const auto& [childName, child] : children) {
            child.Draw(batch, style, childRow, depth + 1, childName, centreRow, showDetails);
            childRow += child.GetRowCount();
        }
    };
    drawAll(m_Branches);
    drawAll(m_Leaves);
}

// A branch writes no line of its own; each leaf writes its full dotted path.
void CBranch::WriteValues(FILE* file, const std::string& path) const
{
    for (const auto& [name, child] : m_Branches)
        child.WriteValues(file, ChildPath(path, name));
    for (const auto& [name, child] : m_Leaves)
        child.WriteValues(file, ChildPath(path, name));
}

void CBranch::WriteOpenState(FILE* file, const std::string& path) const
{
    // The root's path is empty, so its open state is not written.
    if (m_Open && !path.empty())
        std::fputs(("%" + path + " " + kLineEnd).c_str(), file);
    for (const auto& [name, child] : m_Branches)
        child.WriteOpenState(file, ChildPath(path, name));
    for (const auto& [name, child] : m_Leaves)
        child.WriteOpenState(file, ChildPath(path, name));
}

// The root is never disabled. Any other branch is disabled when no child is enabled, which
// includes a branch with no children at all.
bool CBranch::IsDisabled() const
{
    if (m_Root)
        return false;
    return !AnyChild(*this, [](const auto& child) { return !child.IsDisabled(); });
}

// Likewise, a non-root branch is visible only through a visible child, so an empty branch is
// hidden.
bool CBranch::IsVisible() const
{
    if (m_Root)
        return true;
    return AnyChild(*this, [](const auto& child) { return child.IsVisible(); });
}

// A branch keeps no flag of its own here; it disables every leaf below it, and IsDisabled then
// reports it from them.
void CBranch::Disable()
{
    for (auto& [name, child] : m_Branches)
        child.Disable();
    for (auto& [name, child] : m_Leaves)
        child.Disable();
}

void CBranch::SetVisible(bool visible)
{
    for (auto& [name, child] : m_Branches)
        child.SetVisible(visible);
    for (auto& [name, child] : m_Leaves)
        child.SetVisible(visible);
}

// A linear search in list order, so with repeated names the first one wins.
CBranch* CBranch::FindChildBranch(std::string_view name)
{
    for (auto& [childName, child] : m_Branches) {
        if (childName == name)
            return &child;
    }
    return nullptr;
}

CLeaf* CBranch::FindChildLeaf(std::string_view name)
{
    for (auto& [childName, child] : m_Leaves) {
        if (childName == name)
            return &child;
    }
    return nullptr;
}

// An empty path returns this branch.
CBranch* CBranch::FindBranch(TPathView parts)
{
    CBranch* branch = this;
    for (const std::string& part : parts) {
        branch = branch->FindChildBranch(part);
        if (!branch)
            return nullptr;
    }
    return branch;
}

// The last part names the leaf and the rest is the branch path, so "A.B.C" finds leaf C in branch
// A.B.
CLeaf* CBranch::FindLeaf(TPathView parts)
{
    if (parts.empty())
        return nullptr;
    CBranch* branch = FindBranch(parts.first(parts.size() - 1));
    return branch ? branch->FindChildLeaf(parts.back()) : nullptr;
}

// Missing branches and the leaf are appended at the end of their lists, so new entries are drawn
// and written after existing ones. An existing leaf with the same path is reset through Set.
CLeaf* CBranch::SetLeaf(TPathView parts, const CLeafInfo& info, const std::vector<float>& values)
{
    if (parts.empty())
        return nullptr;
    CBranch* branch = this;
    for (const std::string& part : parts.first(parts.size() - 1)) {
        CBranch* child = branch->FindChildBranch(part);
        if (!child)
            child = &branch->m_Branches
                         .emplace_back(std::piecewise_construct, std::forward_as_tuple(part), std::forward_as_tuple())
                         .second;
        branch = child;
    }
    CLeaf* leaf = branch->FindChildLeaf(parts.back());
    if (!leaf)
        leaf =
            &branch->m_Leaves
                 .emplace_back(std::piecewise_construct, std::forward_as_tuple(parts.back()), std::forward_as_tuple())
                 .second;
    leaf->Set(info, values);
    return leaf;
}

// Opens every branch along the path. It stops at the first missing name, leaving the branches
// before it open, and it never opens a leaf.
void CBranch::OpenPath(TPathView parts)
{
    CBranch* branch = this;
    for (const std::string& part : parts) {
        branch = branch->FindChildBranch(part);
        if (!branch)
            return;
        branch->SetOpen(true);
    }
}

// The index is counted from this branch's own row, which is row 0, by adding the rows of the
// siblings before. For a multi-value leaf the header is at before+1 and value i at before+2+i, so
// valueIndex -1 gives the header. With 3 rows before and valueIndex 1 the result is 6. An unknown
// name returns 0.
int CBranch::GetRowIndex(TPathView parts, int valueIndex) const
{
    if (parts.empty())
        return 0;
    int before = 0;
    for (const auto& [name, child] : m_Branches) {
        if (name == parts.front()) {
            if (!child.IsVisible())
                return kHiddenRow;
            return child.GetRowIndex(parts.subspan(1), valueIndex) + before + 1;
        }
        before += child.GetRowCount();
    }
    // Further parts after a name that is not a branch cannot reach a leaf.
    if (parts.size() > 1)
        return kHiddenRow;
    for (const auto& [name, child] : m_Leaves) {
        if (name == parts.front()) {
            if (!child.IsVisible())
                return kHiddenRow;
            return child.IsMultiValue() ? valueIndex + before + 2 : before + 1;
        }
        before += child.GetRowCount();
    }
    return 0;
}

// Each word is matched against one level of the path. A branch whose name contains the first word
// hands the remaining words to its children. Any other branch hands down all the words, so a match
// may start deeper. A leaf is shown only when exactly one word remains and it matches.
void CBranch::ApplyFilter(TPathView words)
{
    if (words.empty()) {
        SetVisible(true);
        return;
    }
    for (auto& [name, child] : m_Branches) {
        if (WordMatches(words.front(), name)) {
            child.ApplyFilter(words.subspan(1));
            // On the last word the matched child's subtree was made fully visible above, and this
            // parent is opened so that child shows. For example, with "CAM.FOV", Camera is matched
            // by CAM, and its leaf Fov is shown with Camera opened.
            if (words.size() == 1)
                m_FilterOpen = true;
        } else {
            child.ApplyFilter(words);
        }
    }
    for (auto& [name, child] : m_Leaves) {
        const bool shown = words.size() == 1 && WordMatches(words.front(), name);
        child.SetVisible(shown);
        if (shown)
            m_FilterOpen = true;
    }
}

// The root's own flag is left alone; every branch and leaf below gets the new state.
void CBranch::SetOpenAll(bool open)
{
    if (!m_Root)
        m_Open = open;
    for (auto& [name, child] : m_Branches)
        child.SetOpenAll(open);
    for (auto& [name, child] : m_Leaves)
        child.CNode::SetOpen(open);
}

void CBranch::ClearHighlight()
{
    m_Highlighted = false;
    for (auto& [name, child] : m_Branches)
        child.ClearHighlight();
    for (auto& [name, child] : m_Leaves)
        child.SetHighlighted(false);
}

// True if any descendant is modified; an empty branch is not modified.
bool CBranch::IsModified() const
{
    return AnyChild(*this, [](const auto& child) { return child.IsModified(); });
}
