/*
 * Helpers for the tuning tests. WriteTree writes a node's text into memory and returns it, and
 * Describe turns a leaf into one line for comparison. DescribeTree applies Describe to every leaf
 * through the header's ForEachLeaf, and ControlFileResource reads an embedded resource from the
 * test program.
 */
#include "TuningTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Resources/Resources.h"
#include "Utils/Log.h"
#include "Utils/TuningControl/TuningText.h"

std::string WriteTree(const TuningControl::CNode& node, const std::string& path)
{
    char* data = nullptr;
    size_t size = 0;
    // open_memstream writes into a buffer that grows as needed; data and size are only updated on
    // flush or close.
    FILE* file = open_memstream(&data, &size);
    node.WriteValues(file, path);
    node.WriteOpenState(file, path);
    // The stream must be closed before data and size are read, or the text may be incomplete.
    std::fclose(file);
    std::string text(data, size);
    // The buffer was allocated by the stream and belongs to the caller, so it is released with
    // free.
    std::free(data);
    return text;
}

std::string Describe(const TuningControl::CLeaf& leaf)
{
    using TuningText::FormatFixed;
    const TuningControl::CLeafInfo& info = leaf.GetInfo();
    std::string text = "values";
    for (const TuningControl::CValue& value : leaf.GetValues())
        text += " " + FormatFixed(value.GetStored(), 10) + "/" + FormatFixed(value.GetCurrent(), 10);
    static const char* const kTypes[] = {"float", "int", "bool"};
    // A type outside 0 to 2 is shown as "?" rather than indexing past the table.
    text += " type " + std::string(info.type >= 0 && info.type <= 2 ? kTypes[info.type] : "?");
    text += " step " + std::to_string(info.stepExponent) + " precision " + std::to_string(info.precisionExponent);
    text += " range " + (info.hasMinimum ? FormatFixed(info.minimum, 4) : std::string("..")) + " " +
            (info.hasMaximum ? FormatFixed(info.maximum, 4) : std::string(".."));
    for (const auto& named : info.namedValues)
        text += " {" + named.name + "=" + FormatFixed(named.value, 4) + "}";
    if (info.multiValue)
        text += " multi";
    if (info.disabled)
        text += " disabled";
    if (leaf.IsOpen())
        text += " open";
    return text;
}

std::vector<std::string> DescribeTree(const TuningControl::CBranch& branch, const std::string& path)
{
    std::vector<std::string> lines;
    ForEachLeaf(
        const_cast<TuningControl::CBranch&>(branch),
        [&](const std::string& leafPath, const TuningControl::CLeaf& leaf) {
            lines.push_back(leafPath + ": " + Describe(leaf));
        },
        path);
    return lines;
}

std::string ControlFileResource(int identifier)
{
    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(identifier), "CONTROLFILE");
    if (!info)
        return std::string();
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, info)));
    // The length comes from SizeofResource because the resource bytes need not end in a null.
    return std::string(bytes, SizeofResource(nullptr, info));
}
