// Path access, registrations, notification, rename rules and the selection of the tuning control.
#include "Utils/TuningControl/TuningControl.h"

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <tuple>

#include "Utils/TuningControl/StructLoader.h"

// Implements path lookup and creation of leaves, callback registration and notification, rename
// rules and the panel's row selection. FindLeaf walks existing branches without allocating, while
// GetLeaf falls back to the root's SetLeaf to create what is missing. Registrations live in
// multimaps keyed by path; a binding of several paths is stored once under each of its paths, so a
// change to any of them calls it with all of its current values. Values are read through
// GetValueRef, which creates a missing leaf, so registering, notifying or remapping can all add
// leaves to the tree.
struct TuningControl::TRenameRule {
    std::regex expression;
    std::string replacement;
};

TuningControl::TuningControl()
{
    m_Root.SetRoot();
    // The loader keeps a pointer to m_Root, so it is usable only while this object lives; it
    // starts in ModeKeepDisabled.
    m_pLoader = std::make_unique<CStructLoader>(&m_Root, CStructLoader::ModeKeepDisabled);
}

// Defined here, where CStructLoader is complete, because the unique_ptr needs the full type to
// delete it.
TuningControl::~TuningControl() = default;

namespace {

// Calls `visit` with each part of a dotted path in turn; a run of dots separates two parts as one dot does.
template <class Visit>
void ForEachPathPart(std::string_view path, Visit visit)
{
    // Example: "a..b." visits "a", "b" and then "" for the trailing dot; ".a" visits "" first; an
    // empty path visits one empty part.
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) {
            visit(path.substr(start));
            return;
        }
        visit(path.substr(start, dot - start));
        start = path.find_first_not_of('.', dot);
        if (start == std::string_view::npos)
            start = path.size();
    }
}

}  // namespace

TuningControl::TPath TuningControl::SplitPath(std::string_view path)
{
    TPath parts;
    ForEachPathPart(path, [&parts](std::string_view part) { parts.emplace_back(part); });
    return parts;
}

// ---- Access by path -----------------------------------------------------------------------------------

// Values are read by path every frame: an existing leaf is found without allocating.
TuningControl::CLeaf* TuningControl::FindLeaf(std::string_view path)
{
    CBranch* branch = &m_Root;
    std::string_view last;
    bool first = true;
    // The descent lags one part behind: each part is looked up as a branch only once a later part
    // follows it, so the last part names the leaf. Once a branch is missing, branch stays null for
    // the rest of the path.
    ForEachPathPart(path, [&](std::string_view part) {
        if (!first && branch != nullptr)
            branch = branch->FindChildBranch(last);
        first = false;
        last = part;
    });
    return branch ? branch->FindChildLeaf(last) : nullptr;
}

TuningControl::CLeaf& TuningControl::GetLeaf(std::string_view path, bool multiValued)
{
    if (CLeaf* leaf = FindLeaf(path))
        return *leaf;
    CLeafInfo info;
    info.multiValue = multiValued;
    // A new leaf gets the single value 0 and a default description apart from multiValue; an
    // existing leaf is returned as it is, whatever multiValued says.
    return *m_Root.SetLeaf(SplitPath(path), info, {0.0f});
}

bool TuningControl::Exists(std::string_view path)
{
    return FindLeaf(path) != nullptr;
}

float& TuningControl::GetValueRef(std::string_view path)
{
    return GetLeaf(path).GetValueRef();
}

std::vector<float> TuningControl::GetAllValues(const std::string& path)
{
    return GetLeaf(path, true).GetAllValues();
}

float& TuningControl::DefineValue(float defaultValue, std::string_view path)
{
    if (!Exists(path))
        GetValueRef(path) = defaultValue;  // the stored value stays 0, so the leaf counts as changed
    return GetValueRef(path);
}

float TuningControl::ReadValue(std::string_view path)
{
    return GetValueRef(path);
}

// ---- Registration and notification --------------------------------------------------------------------

void TuningControl::Register(const std::string& path, TCallback1 callback)
{
    // The multimap keeps earlier callbacks of the same path; the first call reads the value, which
    // creates the leaf when it is missing.
    const auto entry = m_Bindings1.emplace(path, std::move(callback));
    entry->second(ReadValue(path));
}

void TuningControl::Register2(const std::string& path1, const std::string& path2, TCallback2 callback)
{
    RegisterBinding(m_Bindings2, {path1, path2}, callback);
}

void TuningControl::Register3(const std::string& path1, const std::string& path2, const std::string& path3,
                              TCallback3 callback)
{
    RegisterBinding(m_Bindings3, {path1, path2, path3}, callback);
}

void TuningControl::Register4(const std::string& path1, const std::string& path2, const std::string& path3,
                              const std::string& path4, TCallback4 callback)
{
    RegisterBinding(m_Bindings4, {path1, path2, path3, path4}, callback);
}

void TuningControl::Register5(const std::string& path1, const std::string& path2, const std::string& path3,
                              const std::string& path4, const std::string& path5, TCallback5 callback)
{
    RegisterBinding(m_Bindings5, {path1, path2, path3, path4, path5}, callback);
}

template <class Callback, size_t N>
void TuningControl::RegisterBinding(TBindingMap<Callback, N>& bindings, const std::array<std::string, N>& paths,
                                    const Callback& callback)
{
    // Each path gets its own copy of the binding, so each copy holds its own copy of the callable.
    // A path listed twice gets two entries, and its change then calls the callback twice.
    const TBinding<Callback, N> binding{callback, paths};
    for (const std::string& path : paths)
        bindings.emplace(path, binding);
    // The last path first: when several leaves are new, this fixes their order in the tree.
    for (size_t i = N; i-- > 0;)
        GetValueRef(paths[i]);
    // This calls the local binding, not any of the copies stored in the map.
    CallBinding(binding);
}

template <class Callback, size_t N>
void TuningControl::CallBinding(const TBinding<Callback, N>& binding)
{
    std::array<float, N> values{};
    for (size_t i = 0; i < N; ++i)
        values[i] = ReadValue(binding.paths[i]);
    std::apply(binding.callback, values);
}

template <class Callback, size_t N>
void TuningControl::CallBindingsAt(TBindingMap<Callback, N>& bindings, const std::string& path)
{
    const auto [first, last] = bindings.equal_range(path);
    for (auto entry = first; entry != last; ++entry)
        CallBinding(entry->second);
}

template <class Callback, size_t N>
void TuningControl::CallBindingsWithPrefix(TBindingMap<Callback, N>& bindings, const std::string& prefix)
{
    for (auto entry = bindings.lower_bound(prefix); entry != bindings.end() && entry->first.starts_with(prefix);
         ++entry)
        CallBinding(entry->second);
}

void TuningControl::CallBindingsAt(const std::string& path, const float* changedValue)
{
    const auto [first, last] = m_Bindings1.equal_range(path);
    for (auto entry = first; entry != last; ++entry)
        entry->second(changedValue ? *changedValue : ReadValue(path));
    CallBindingsAt(m_Bindings2, path);
    CallBindingsAt(m_Bindings3, path);
    CallBindingsAt(m_Bindings4, path);
    CallBindingsAt(m_Bindings5, path);
}

void TuningControl::ChangeValue(const std::string& path, float value)
{
    if (m_pChangeHandler)
        m_pChangeHandler->OnValueChanged(path, value);
    CallBindingsAt(path, &value);
}

void TuningControl::NotifyPath(const std::string& path)
{
    CallBindingsAt(path, nullptr);
}

void TuningControl::NotifyPrefix(const std::string& prefix)
{
    // lower_bound plus starts_with covers the sorted run of keys that begin with the prefix. The
    // match is textual, so "Tuning.Pos" also matches "Tuning.Position". A binding with two paths
    // under the prefix is called twice.
    for (auto entry = m_Bindings1.lower_bound(prefix); entry != m_Bindings1.end() && entry->first.starts_with(prefix);
         ++entry)
        entry->second(ReadValue(entry->first));
    CallBindingsWithPrefix(m_Bindings2, prefix);
    CallBindingsWithPrefix(m_Bindings3, prefix);
    CallBindingsWithPrefix(m_Bindings4, prefix);
    CallBindingsWithPrefix(m_Bindings5, prefix);
}

void TuningControl::NotifyAll()
{
    // The empty string is a prefix of every key, so every registration is called.
    NotifyPrefix(std::string());
}

// ---- Rename rules -------------------------------------------------------------------------------------

namespace {

// '&' is the whole match, a backslash and a digit n group n, a backslash and any other character that
// character; a backslash at the very end ends the text.
std::string FormatReplacement(const std::string& replacement, const std::smatch& match)
{
    std::string result;
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char character = replacement[i];
        if (character == '&') {
            result += match.str(0);
        } else if (character != '\\') {
            result += character;
        } else if (++i < replacement.size()) {
            const char escaped = replacement[i];
            if (escaped >= '0' && escaped <= '9') {
                const size_t group = static_cast<size_t>(escaped - '0');
                // A group number past the expression's groups adds nothing.
                if (group < match.size())
                    result += match.str(group);
            } else {
                result += escaped;
            }
        }
    }
    return result;
}

}  // namespace

std::string TuningControl::ApplyRenameRules(const std::string& path) const
{
    for (const TRenameRule& rule : m_RenameRules) {
        std::smatch match;
        // Rules are tried in the order they were added, and only a match of the whole path counts.
        // The first match wins even when its result is the path itself.
        if (std::regex_match(path, match, rule.expression))
            return FormatReplacement(rule.replacement, match);
    }
    return std::string();
}

int TuningControl::RemapPaths(const std::string& pattern, const std::string& replacement)
{
    m_RenameRules.push_back({std::regex(pattern, std::regex::ECMAScript), replacement});

    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newPaths;
    // upper_bound jumps to the next distinct key. Moves are collected first so that erasing and
    // inserting keys does not disturb this walk.
    for (auto entry = m_Bindings1.begin(); entry != m_Bindings1.end(); entry = m_Bindings1.upper_bound(entry->first)) {
        std::string renamed = ApplyRenameRules(entry->first);
        // A rule that gives a key back unchanged leaves its registrations where they are.
        if (renamed.empty() || renamed == entry->first)
            continue;
        // A set, so that two old paths renamed to the same new one notify it only once.
        newPaths.insert(renamed);
        moves.emplace_back(entry->first, std::move(renamed));
    }

    int moved = 0;
    for (const auto& [oldPath, newPath] : moves) {
        const auto [first, last] = m_Bindings1.equal_range(oldPath);
        std::vector<TCallback1> callbacks;
        for (auto entry = first; entry != last; ++entry)
            callbacks.push_back(entry->second);
        // The callbacks keep their order under the new key, after any callbacks already registered
        // there.
        m_Bindings1.erase(first, last);
        for (TCallback1& callback : callbacks)
            m_Bindings1.emplace(newPath, std::move(callback));
        moved += static_cast<int>(callbacks.size());
        // The old leaf stays in the tree but is marked disabled; GetLeaf creates it if it is
        // missing.
        GetLeaf(oldPath).Disable();
    }

    for (const std::string& path : newPaths) {
        // The new leaf is created before its callbacks run. All callbacks at the new path run,
        // including those that were already there.
        GetValueRef(path);
        NotifyPath(path);
    }
    return moved;
}

void TuningControl::UnregisterMatching(const std::string& pattern)
{
    const std::regex expression(pattern, std::regex::ECMAScript);
    const auto matches = [&](const auto& entry) {
        // match_continuous anchors the match at the first character but not at the end, so
        // "Tuning\.Pos" removes "Tuning.Pos.x". For a binding of several paths, only the entries
        // under matching keys are dropped; its entries under other paths remain.
        return std::regex_search(entry.first, expression, std::regex_constants::match_continuous);
    };
    std::erase_if(m_Bindings1, matches);
    std::erase_if(m_Bindings2, matches);
    std::erase_if(m_Bindings3, matches);
    std::erase_if(m_Bindings4, matches);
    std::erase_if(m_Bindings5, matches);
}

// ---- Selection ----------------------------------------------------------------------------------------

void TuningControl::SelectRow(int delta)
{
    // Cleared first, so that only the newly selected node ends up highlighted.
    m_Root.ClearHighlight();
    // 64-bit arithmetic, so m_SelectedRow + delta cannot overflow. The upper clamp runs first, so
    // an empty tree (lastRow -1) still ends at row 0. A hidden row index of -2147483648 also
    // becomes 0.
    const int64_t lastRow = int64_t{m_Root.GetRowCount()} - 1;
    int64_t row = int64_t{m_SelectedRow} + delta;
    if (row >= lastRow)
        row = lastRow;
    if (row < 1)
        row = 0;
    m_SelectedRow = static_cast<int>(row);

    TRowRef selected = m_Root.GetRow(m_SelectedRow, std::string());
    m_pSelectedNode = selected.node;
    m_SelectedSubIndex = selected.subIndex;
    m_SelectedPath = std::move(selected.path);
    // With no node at the row, nothing is highlighted and the selection holds a null node.
    if (!m_pSelectedNode)
        return;
    m_pSelectedNode->SetHighlighted(true);
    if (m_pSelectedNode->IsLeaf())
        static_cast<CLeaf*>(m_pSelectedNode)->SetHighlightedValue(m_SelectedSubIndex);
}

void TuningControl::SelectPath(const TPath& parts, int valueIndex)
{
    if (!parts.empty()) {
        const TPathView path(parts);
        // Only the branches above the target are opened, which makes its row visible before its
        // index is taken.
        m_Root.OpenPath(path.first(path.size() - 1));
        m_SelectedRow = m_Root.GetRowIndex(path, valueIndex);
    }
    // For an empty path, the current row is only clamped again.
    SelectRow(0);
}

void TuningControl::SetOpenAll(bool open)
{
    m_Root.SetOpenAll(open);
    // Opening or closing everything shifts every row index, so the selection returns to the top.
    m_SelectedRow = 0;
    SelectRow(0);
}
