// The tuning tree: every built-in parameter of the scene (colours, speeds, distances, switches) as a
// typed leaf under a dotted path such as "Tuning.Colors.ActiveAdd.r". TuningControl owns the tree,
// fills it from the built-in tuning text and hands values to the components: as live references to
// floats, or through callbacks that are called at once and again whenever a value changes.
//
// Main thread only; nothing here takes a lock.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Win32/WinTypes.h"
#include "Utils/TuningControl/PanelTextBatch.h"
#include "Utils/TuningControl/TuningCallback.h"

class TuningControl {
public:
    class CNode;
    class CLeaf;
    class CStructLoader;

    // A dotted path split at its dots.
    using TPath = std::vector<std::string>;
    using TPathView = std::span<const std::string>;

    // The description of a leaf: type, step, precision, limits and named values. A plain record; the
    // loader fills one per line and every leaf keeps its own copy.
    class CLeafInfo {
    public:
        enum : int32_t { TypeFloat = 0, TypeInt = 1, TypeBool = 2 };

        struct TNamedValue {
            std::string name;
            float value = 0.0f;
        };

        // Every field back to its default.
        void Reset() { *this = CLeafInfo(); }
        // Whole-number types step by whole powers of ten; a bool has neither step nor precision.
        void Normalize();

        int32_t stepExponent = 0;        // one step is 10 to this power
        int32_t precisionExponent = -5;  // half of 10 to this power: tolerance of a named-value match
        float maximum = 0.0f;
        bool hasMaximum = false;
        float minimum = 0.0f;
        bool hasMinimum = false;
        std::vector<TNamedValue> namedValues;
        int32_t type = TypeFloat;
        bool multiValue = false;  // "[]" in the tuning text
        bool disabled = false;    // '#' in the tuning text: no part of the program uses the leaf
    };

    // One value of a leaf. Components hold references to `current`; `stored` is what was loaded.
    class CValue {
    public:
        CValue(float value, const CLeafInfo* info, bool namedAllowed);

        // Assigns the live value and applies the limits of the leaf.
        void Set(float value);
        void Clamp();

        float GetStored() const { return m_Stored; }
        float GetCurrent() const { return m_Current; }
        int GetInt() const;
        bool GetBool() const;
        // Marks the value as used by the program and hands out the live value.
        float& GetRef();

        bool IsModified() const;
        bool Matches(float value) const;
        int FindNamedIndex() const;
        bool IsNamedMode() const { return m_NamedMode; }
        // Named mode comes on only when asked for and the leaf offers named values; returns the state.
        bool SetNamedMode(bool on);
        bool IsRegistered() const { return m_Registered; }

        // The text shown in the panel for the value.
        std::string GetText() const;
        std::string FormatCurrent() const;

        // Text typed in the panel, applied by ParseCandidate; true when the whole text was a number.
        void AppendCandidate(char character);
        bool ParseCandidate();

    private:
        friend class CLeaf;

        float m_Stored;
        float m_Current;
        bool m_Registered = false;
        const CLeafInfo* m_pInfo;  // always the description of the leaf that holds this value
        bool m_NamedMode;
        bool m_NamedAllowed;
        std::string m_Candidate;
    };

    // The drawing style of the panel, filled by the application before every draw.
    struct TPanelStyle {
        struct TPoint {
            float x = 0.0f;
            float y = 0.0f;
        };

        D3DCOLORVALUE ActiveAdd{};
        D3DCOLORVALUE Branches{};
        D3DCOLORVALUE Leaves{};
        D3DCOLORVALUE Values{};
        D3DCOLORVALUE Details{};
        D3DCOLORVALUE BackgroundColor{};
        D3DCOLORVALUE Filter{};
        D3DCOLORVALUE Path{};
        bool EnableBackground = false;
        TPoint BackgroundDispl;
        int32_t TabShift = 0;
        float FontScale = 1.0f;
        TPoint Pos;
        int32_t ShowedParametersDispl = 0;
    };

    // What stands on one row of the panel.
    struct TRowRef {
        CNode* node = nullptr;
        int32_t subIndex = 0;  // -1: a branch or the header row of a multi-valued leaf; else the value index
        std::string path;
    };

    // A node of the tree. Nodes are held by value in their parent's lists and never deleted through a
    // pointer to this base.
    class CNode {
    public:
        virtual bool IsLeaf() const = 0;
        virtual void SetOpen(bool open) { m_Open = open; }
        virtual bool IsOpen() const { return m_Open; }
        // The rows the node takes in the panel, its own row first.
        virtual int GetRowCount() const = 0;
        virtual TRowRef GetRow(int row, const std::string& path) = 0;
        virtual void Draw(IPanelTextBatch& batch, const TPanelStyle& style, int row, int depth, const std::string& name,
                          int centreRow, bool showDetails) const = 0;
        // The lines of the tuning text: values first, open-state lines after all of them.
        virtual void WriteValues(FILE* file, const std::string& path) const = 0;
        virtual void WriteOpenState(FILE* file, const std::string& path) const = 0;
        virtual bool IsDisabled() const = 0;
        virtual bool IsVisible() const = 0;
        virtual void Disable() = 0;
        virtual void SetVisible(bool visible) = 0;

        void SetHighlighted(bool highlighted) { m_Highlighted = highlighted; }
        bool IsHighlighted() const { return m_Highlighted; }

    protected:
        CNode() = default;
        CNode(const CNode&) = default;
        CNode& operator=(const CNode&) = default;
        ~CNode() = default;

        bool m_Open = false;
        bool m_Highlighted = false;
    };

    // A tuned parameter: its description and one or more values.
    class CLeaf : public CNode {
    public:
        // A closed, visible, enabled float leaf with the single value 0.
        CLeaf();
        // The values point at the leaf's own description, so a leaf stays where it was made.
        CLeaf(const CLeaf&) = delete;
        CLeaf& operator=(const CLeaf&) = delete;

        bool IsLeaf() const override { return true; }
        int GetRowCount() const override;
        TRowRef GetRow(int row, const std::string& path) override;
        void Draw(IPanelTextBatch& batch, const TPanelStyle& style, int row, int depth, const std::string& name,
                  int centreRow, bool showDetails) const override;
        void WriteValues(FILE* file, const std::string& path) const override;
        void WriteOpenState(FILE* file, const std::string& path) const override;
        bool IsDisabled() const override { return m_Info.disabled; }
        bool IsVisible() const override { return m_Visible && !m_Info.disabled; }
        void Disable() override { m_Info.disabled = true; }
        void SetVisible(bool visible) override { m_Visible = visible; }

        // Takes a description and a new list of values, as a line of the tuning text gives them.
        void Set(const CLeafInfo& info, const std::vector<float>& values);
        void SetInfo(const CLeafInfo& info);
        CLeafInfo& GetInfo() { return m_Info; }
        const CLeafInfo& GetInfo() const { return m_Info; }

        // Enables the leaf, marks value 0 as used and returns the live value 0.
        float& GetValueRef();
        // Enables the leaf, marks every value as used and returns their live values.
        std::vector<float> GetAllValues();
        // Enables the leaf and returns its values.
        std::list<CValue>& GetValues();
        const std::list<CValue>& GetValues() const { return m_Values; }
        // The value at `index`, or null.
        CValue* GetValue(int index);
        const CValue* GetValue(int index) const;

        void ChangeStepExponent(int delta);
        // Moves a value by whole steps, or through the named values when it is in named mode.
        void StepValue(int index, int steps);
        void SetNamedMode(int index, bool on);
        bool IsNamedMode(int index) const;
        // A value 0 directly after value `index` (-1: at the front).
        void InsertValue(int index);
        // Removes value `index` while at least two remain.
        void RemoveValue(int index);
        bool IsModified() const;
        bool IsMultiValue() const { return m_Info.multiValue; }

        void SetHighlightedValue(int index) { m_HighlightedValue = index; }
        int GetHighlightedValue() const { return m_HighlightedValue; }

    private:
        std::string FormatDetails(bool expanded) const;

        bool m_Visible = true;
        CLeafInfo m_Info;
        std::list<CValue> m_Values;  // a list, so that references to values survive insertions
        int32_t m_HighlightedValue = 0;
    };

    // An inner node: child branches and leaves, each list in creation order. The lists keep their
    // elements in place as they grow, so references into the tree stay valid.
    class CBranch : public CNode {
    public:
        using TBranchList = std::list<std::pair<std::string, CBranch>>;
        using TLeafList = std::list<std::pair<std::string, CLeaf>>;

        CBranch() = default;
        CBranch(const CBranch&) = delete;
        CBranch& operator=(const CBranch&) = delete;

        void SetRoot() { m_Root = true; }

        bool IsLeaf() const override { return false; }
        void SetOpen(bool open) override;
        bool IsOpen() const override;
        int GetRowCount() const override;
        TRowRef GetRow(int row, const std::string& path) override;
        void Draw(IPanelTextBatch& batch, const TPanelStyle& style, int row, int depth, const std::string& name,
                  int centreRow, bool showDetails) const override;
        void WriteValues(FILE* file, const std::string& path) const override;
        void WriteOpenState(FILE* file, const std::string& path) const override;
        bool IsDisabled() const override;
        bool IsVisible() const override;
        void Disable() override;
        void SetVisible(bool visible) override;

        TBranchList& GetBranches() { return m_Branches; }
        const TBranchList& GetBranches() const { return m_Branches; }
        TLeafList& GetLeaves() { return m_Leaves; }
        const TLeafList& GetLeaves() const { return m_Leaves; }

        CBranch* FindChildBranch(std::string_view name);
        CLeaf* FindChildLeaf(std::string_view name);
        // Follows child branches by every part; this branch for no parts.
        CBranch* FindBranch(TPathView parts);
        // Follows child branches by all parts but the last, which names the leaf.
        CLeaf* FindLeaf(TPathView parts);
        // Creates what the path lacks at the ends of the lists and loads the leaf; null for no parts.
        CLeaf* SetLeaf(TPathView parts, const CLeafInfo& info, const std::vector<float>& values);
        // Opens the child branches along the path.
        void OpenPath(TPathView parts);
        // The panel row of a path (and value index); -2147483648 when hidden, 0 when missing.
        int GetRowIndex(TPathView parts, int valueIndex) const;
        // Shows only what the filter words find, opening the branches that lead there.
        void ApplyFilter(TPathView words);
        void SetOpenAll(bool open);
        void ClearHighlight();
        bool IsModified() const;
        // Ends the filter's opening of this branch and of every branch below.
        void ClearFilterOpen();

    private:
        bool HasFilterOpen() const;

        bool m_Root = false;
        bool m_FilterOpen = false;  // the filter found something inside, so the branch shows open
        TBranchList m_Branches;
        TLeafList m_Leaves;
    };

    // Told of every change made through ChangeValue, before the callbacks of that path.
    class CChangeHandler {
    public:
        virtual void OnValueChanged(const std::string& path, float value) = 0;

    protected:
        ~CChangeHandler() = default;
    };

    // The panel's filter: the words typed with Ctrl. The panel then shows the leaves whose upper-case
    // names hold the last word, under branches whose names hold the words before it in order, and every
    // leaf below a branch whose name holds the last word.
    class CVisibleFilter {
    public:
        explicit CVisibleFilter(CBranch* root) : m_pRoot(root) {}

        // Each change of the text filters the tree again and returns whether the whole text could be
        // read as words and dots.
        bool Clear();
        bool AppendChar(char character);
        bool SetText(const std::string& text);
        // Removes the last character; true at once when there is none.
        bool Backspace();
        const std::string& GetText() const { return m_Text; }
        const std::vector<std::string>& GetWords() const { return m_Words; }

    private:
        bool Parse(const std::string& text);
        void AddWord(const std::string& word);
        // Keeps only the words of the text and a dot it ended with.
        void NormalizeText();
        bool Apply();

        CBranch* m_pRoot;
        std::vector<std::string> m_Words;
        std::string m_Text;
    };

    using TCallback1 = TTuningCallback<void(float)>;
    using TCallback2 = TTuningCallback<void(float, float)>;
    using TCallback3 = TTuningCallback<void(float, float, float)>;
    using TCallback4 = TTuningCallback<void(float, float, float, float)>;
    using TCallback5 = TTuningCallback<void(float, float, float, float, float)>;

    // The identifier of the built-in tuning text among the "CONTROLFILE" resources.
    static constexpr WORD kControlFileResource = 108;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }

    // Reads the built-in tuning text; false when it is missing or a line of it could not be read.
    bool LoadFromResource();
    // Reads a tuning file, or the built-in text with that identifier when the file does not open.
    bool LoadFromFile(const std::string& fileName, WORD resourceId, int mode);
    // Reads a tuning file and logs every line that could not be read.
    bool LoadFromFileWithReport(const std::string& fileName, int mode);

    // The leaf at a dotted path, created with the value 0 when missing.
    CLeaf& GetLeaf(std::string_view path, bool multiValued = false);
    bool Exists(std::string_view path);
    float& GetValueRef(std::string_view path);
    std::vector<float> GetAllValues(const std::string& path);
    // Creates a missing leaf with `defaultValue` as its live value; an existing leaf keeps its value.
    float& DefineValue(float defaultValue, std::string_view path);

    // Callbacks are copied and called at once with the current values, then again on every change of
    // one of their paths.
    void Register(const std::string& path, TCallback1 callback);
    void Register2(const std::string& path1, const std::string& path2, TCallback2 callback);
    void Register3(const std::string& path1, const std::string& path2, const std::string& path3, TCallback3 callback);
    void Register4(const std::string& path1, const std::string& path2, const std::string& path3,
                   const std::string& path4, TCallback4 callback);
    void Register5(const std::string& path1, const std::string& path2, const std::string& path3,
                   const std::string& path4, const std::string& path5, TCallback5 callback);

    void NotifyAll();
    void NotifyPath(const std::string& path);
    // Calls the callbacks of every path that begins with `prefix`.
    void NotifyPrefix(const std::string& prefix);
    // Tells the change handler and then the callbacks of exactly this path; the leaf was changed before.
    void ChangeValue(const std::string& path, float value);

    // Adds a rename rule (an ECMAScript expression and a replacement in which '&' is the whole path and
    // "\n" group n) and moves the one-value registrations whose paths the rules rewrite. Returns the
    // number of registrations moved.
    int RemapPaths(const std::string& pattern, const std::string& replacement);
    // The path as the first rule that matches it whole rewrites it; empty when none matches.
    std::string ApplyRenameRules(const std::string& path) const;
    // Drops every registration whose path the expression matches from its first character.
    void UnregisterMatching(const std::string& pattern);

    // The panel's selected row: moved by `delta` rows and kept within the rows shown.
    void SelectRow(int delta);
    // Opens the branches along a path and selects its row (value index -1: a header row).
    void SelectPath(const TPath& parts, int valueIndex);
    void SetOpenAll(bool open);

    // ---- The panel ----

    // Asks whether a key (the Ctrl and Shift keys, by their virtual-key codes) is down at this moment.
    using TKeyDownQuery = TTuningCallback<bool(unsigned key)>;
    // The window layer hands in the keyboard; without it no modifier key counts as down.
    void SetKeyDownQuery(TKeyDownQuery query) { m_KeyDown = std::move(query); }

    // The line above the rows: the selected path, the filter text, and their background.
    void DrawHeader(IPanelTextBatch& batch, const TPanelStyle& style) const;
    // The header and then the rows around the selected one.
    void Draw(IPanelTextBatch& batch, const TPanelStyle& style) const;
    // A style from the leaves below `prefix` (".Colors.Path.r", ".FontScale", ...), each made when missing.
    TPanelStyle GetPanelStyle(const std::string& prefix);
    // One key press, as a virtual-key code.
    void OnKey(unsigned key);
    // Writes the whole tree, keeping the five versions before it as "<file>.bak1" (newest) to ".bak5".
    // False, with the file and its backups as they were, when the new text could not be written.
    bool Save(const std::string& fileName);
    void WriteSelection(FILE* file) const;
    bool IsModified() const { return m_Root.IsModified(); }
    CVisibleFilter& GetFilter() { return m_Filter; }

    CBranch& GetRoot() { return m_Root; }
    CStructLoader& GetLoader() { return *m_pLoader; }
    CNode* GetSelectedNode() const { return m_pSelectedNode; }
    int GetSelectedSubIndex() const { return m_SelectedSubIndex; }
    const std::string& GetSelectedPath() const { return m_SelectedPath; }
    int GetSelectedRow() const { return m_SelectedRow; }
    bool GetShowDetails() const { return m_bShowDetails; }
    void SetShowDetails(bool show) { m_bShowDetails = show; }

    // Splits a dotted path at its dots: runs of dots count as one, a dot at either end gives an empty
    // part there.
    static TPath SplitPath(std::string_view path);

private:
    template <class Callback, size_t N>
    struct TBinding {
        Callback callback;
        std::array<std::string, N> paths;
    };
    template <class Callback, size_t N>
    using TBindingMap = std::multimap<std::string, TBinding<Callback, N>>;

    // An expression and its replacement; defined with the code that matches it, so that the header
    // does without <regex>.
    struct TRenameRule;

    template <class Callback, size_t N>
    void RegisterBinding(TBindingMap<Callback, N>& bindings, const std::array<std::string, N>& paths,
                         const Callback& callback);
    template <class Callback, size_t N>
    void CallBinding(const TBinding<Callback, N>& binding);
    template <class Callback, size_t N>
    void CallBindingsAt(TBindingMap<Callback, N>& bindings, const std::string& path);
    template <class Callback, size_t N>
    void CallBindingsWithPrefix(TBindingMap<Callback, N>& bindings, const std::string& prefix);
    void CallBindingsAt(const std::string& path, const float* changedValue);
    // The live value 0 of a path's leaf, enabling and marking it on the way.
    float ReadValue(std::string_view path);
    // The leaf at a path that exists, found without copying the path's parts; null when it is missing.
    CLeaf* FindLeaf(std::string_view path);
    // Parses lines until one fails; false then, and the failed line is named in the log.
    bool ParseLines(const std::vector<std::string>& lines, int mode);
    static void ReportSkippedRest(int lineNumber, const std::string& line);
    // Opens the root and applies the last selection line read, after every load.
    bool FinishLoading(bool result);
    // The leaf of the selected row when that row shows one of its values; else null.
    CLeaf* GetSelectedValueLeaf() const;
    // Enables the leaf and tells the change handler and callbacks of the selected path of its value 0.
    void CommitSelected(CLeaf& leaf);
    // Selects the selected path again after the rows shown changed.
    void ReselectPath();
    void OnControlKey(unsigned key);
    void OnShiftDelete();
    void OnValueKey(unsigned key);
    bool WriteTree(const std::string& fileName) const;

    std::unique_ptr<CStructLoader> m_pLoader;
    CBranch m_Root;
    CChangeHandler* m_pChangeHandler = nullptr;
    CNode* m_pSelectedNode = nullptr;
    int m_SelectedSubIndex = 0;
    std::string m_SelectedPath;
    int m_SelectedRow = 0;
    bool m_bShowDetails = true;
    std::multimap<std::string, TCallback1> m_Bindings1;
    TBindingMap<TCallback2, 2> m_Bindings2;
    TBindingMap<TCallback3, 3> m_Bindings3;
    TBindingMap<TCallback4, 4> m_Bindings4;
    TBindingMap<TCallback5, 5> m_Bindings5;
    std::vector<TRenameRule> m_RenameRules;
    CVisibleFilter m_Filter{&m_Root};
    TKeyDownQuery m_KeyDown;
};
