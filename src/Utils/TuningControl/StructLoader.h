// The line parser of the tuning text. Every line is one of: a value line, which creates or replaces a
// leaf ("#Tuning.Pos.x 10.0 10.0 <0.0, > (int)"), an open-state line ("%Leaves.Tree "), a selection
// line ("(ControlledCamera.Enable) "), a comment line (starting with '\', '/' or ';') or a blank line.
//
// The grammar's actions run as soon as their piece of text has matched, in text order; a line that
// fails later keeps their effects in the per-line state, which the next line resets. Only a value
// line read up to its end check changes the tree.
#pragma once

#include <string>
#include <vector>

#include "Utils/TuningControl/TuningControl.h"

namespace TuningText {
class CCursor;
}

class TuningControl::CStructLoader {
public:
    // How a value line marked '#' is taken.
    enum : int {
        ModeDropDisabled = 0,  // the line is dropped
        ModeIgnoreMark = 1,    // the mark is ignored; the leaf is loaded enabled
        ModeKeepDisabled = 2,  // the leaf is loaded and marked disabled
    };

    CStructLoader(CBranch* root, int mode);

    // Parses one line (its line end may be included) and applies it to the tree. True for a blank line
    // and for every line that one of the four kinds matched from its start.
    bool ParseLine(const std::string& line, int mode);

    // The path of the last selection line read so far.
    const TPath& GetSelection() const { return m_SelectionPath; }

    // The grammar's actions.
    void AddPathPart(const std::string& part);
    void SetMultiValue();
    void AddValue(float value);
    void SetStep(float step);
    void SetMinimum(float minimum);
    void SetMaximum(float maximum);
    void SetType(const std::string& word);
    void SetPrecision(int exponent);
    void SetNamedValueName(const std::string& name);
    void AddNamedValue(float value);
    void SetDisabled();
    void CommitValue();
    void BeginOpenLine();
    void OpenNode();
    void SetSelection();
    void Reset();

private:
    using CCursor = TuningText::CCursor;

    bool ParseValueLine(CCursor& cursor);
    bool ParsePath(CCursor& cursor);
    bool ParseValues(CCursor& cursor);
    void ParseRange(CCursor& cursor);
    void ParseTypeOrPrecision(CCursor& cursor);
    void ParseNamedValues(CCursor& cursor);
    void CheckEnd(CCursor& cursor);
    bool ParseOpenLine(CCursor& cursor);
    bool ParseSelectionLine(CCursor& cursor);
    static bool ParseCommentLine(CCursor& cursor);

    CBranch* m_pRoot;
    int m_Mode;
    CLeafInfo m_Info;
    std::vector<float> m_Values;
    TPath m_PathParts;
    std::string m_NamedValueName;
    TPath m_SelectionPath;
};
