#include "Platform/Mail/MailProgram.h"

#include <filesystem>

#include "Platform/Win32/Processes.h"

namespace Platform {
namespace {

bool IsOwnCommand(const std::string& value)
{
    return value == "--help" || value == "--manual" || value == "--version";
}

// Appends the option and its value; false when xdg-email would obey the value as a command of its own, or
// would see only part of it: an argument ends at its first NUL byte.
bool AddValue(std::vector<std::string>& arguments, const char* option, const std::string& value)
{
    if (value.empty())
        return true;
    if (IsOwnCommand(value) || value.find('\0') != std::string::npos)
        return false;
    arguments.push_back(option);
    arguments.push_back(value);
    return true;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

}  // namespace

std::optional<std::string> FindMailProgram()
{
    return FindProgram("xdg-email");
}

std::optional<std::vector<std::string>> MailProgramArguments(const SMailDraft& draft)
{
    std::vector<std::string> arguments{"--utf8"};
    bool accepted = true;
    for (const std::string& address : draft.to)
        accepted &= AddValue(arguments, "--to", address);
    for (const std::string& address : draft.cc)
        accepted &= AddValue(arguments, "--cc", address);
    accepted &= AddValue(arguments, "--subject", draft.subject);
    accepted &= AddValue(arguments, "--body", draft.body);
    // An absolute path starts with "/": never an option, never one of the commands.
    for (const std::string& path : draft.attachments)
        accepted &= AddValue(arguments, "--attach", AbsolutePath(path));
    if (!accepted)
        return std::nullopt;
    return arguments;
}

bool ComposeInMailProgram(const std::string& program, const SMailDraft& draft)
{
    std::optional<std::vector<std::string>> arguments = MailProgramArguments(draft);
    if (!arguments)
        return false;
    arguments->insert(arguments->begin(), program);
    PROCESS_INFORMATION process{};
    if (!StartProgram(program, *arguments, &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = STILL_ACTIVE;
    const bool ended = GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended && exitCode == 0;
}

}  // namespace Platform
