// Shared pieces of the tuning tests: log capture, written text, leaf descriptions and a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "Support/LogWatch.h"
#include "Support/RecordingTextBatch.h"
#include "Support/TempFolder.h"
#include "Utils/TuningControl/TuningControl.h"

using LogCapture = TestSupport::LogWatch;

// The value lines and then the open-state lines of a node, as the tuning text holds them.
std::string WriteTree(const TuningControl::CNode& node, const std::string& path = std::string());

// A compact account of a leaf: values, description and flags, for comparing leaves in tests.
std::string Describe(const TuningControl::CLeaf& leaf);

// Every leaf below a branch as "path: description", in tree order.
std::vector<std::string> DescribeTree(const TuningControl::CBranch& branch, const std::string& path = std::string());

// Calls `visit` for every leaf below a branch, in tree order.
template <class Visit>
void ForEachLeaf(TuningControl::CBranch& branch, Visit visit, const std::string& path = std::string())
{
    auto child = [&](const std::string& name) { return path.empty() ? name : path + "." + name; };
    for (auto& [name, sub] : branch.GetBranches())
        ForEachLeaf(sub, visit, child(name));
    for (auto& [name, leaf] : branch.GetLeaves())
        visit(child(name), leaf);
}

using TestSupport::RecordingBatch;

// A folder below the system's temporary folder, removed with everything in it.
class TempDir : public TestSupport::TempFolder {
public:
    TempDir() : TempFolder("quillmere-tuning") {}
};

// The bytes of a "CONTROLFILE" resource of the test program.
std::string ControlFileResource(int identifier);
