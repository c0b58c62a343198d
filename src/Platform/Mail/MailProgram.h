// A mail handed to the user's own mail program through xdg-email, which opens it there ready to send.
//
// xdg-email is started from an argument vector, never through a shell, and every text goes in as the value
// after its option, so that nothing a caller gives can become an option or a command of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Platform {

struct SMailDraft {
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;  // paths
};

// xdg-email along PATH; nothing when there is none.
std::optional<std::string> FindMailProgram();

// The arguments that follow the program's own name: "--utf8" (the texts are UTF-8 already), then each
// recipient, the subject, the body and each attachment (as an absolute path) as the value after its
// option; empty recipients and empty texts are left out. Nothing when a value is one of xdg-email's own
// commands ("--help", "--manual", "--version"), which it obeys wherever they stand, or holds a NUL byte,
// where its argument would end.
std::optional<std::vector<std::string>> MailProgramArguments(const SMailDraft& draft);

// Starts `program` with the draft and waits for it to end. True when it took the mail (exit code 0).
bool ComposeInMailProgram(const std::string& program, const SMailDraft& draft);

}  // namespace Platform
