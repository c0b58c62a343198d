// The crash report: a small modal dialog asks whether the report may be sent to support; when the user
// agrees, the application hears of it (it stores the date) and the files go out as one mail through the
// relay that the maker's settings name. Whatever the answer, the process then ends with exit code 1.
// A second way, which nothing takes at present, hands a text to the user's own mail program instead.
#pragma once

#include <string>
#include <vector>

#include "Platform/Mail/SmtpTransfer.h"

// The controls that end the dialog.
constexpr int kCrashDialogDontSend = 200;
constexpr int kCrashDialogSend = 202;

// Where the report goes.
constexpr const char* kSupportAddress = "support@quillmere.example.org";

// What the dialog shows.
struct SCrashDialogContent {
    std::string caption;
    std::string text;  // the fixed texts, then what would be attached or where the files are
    bool canSend = false;
};

// The dialog itself, replaceable so that tests answer it without a window.
class ICrashReportDialog {
public:
    virtual ~ICrashReportDialog() = default;
    // The control that ended the dialog: kCrashDialogSend, kCrashDialogDontSend, IDCANCEL (Escape) or 0
    // when the window was closed.
    virtual int Show(const SCrashDialogContent& content) = 0;
};
// Null brings back the real dialog. The dialog must outlive its use.
void SetCrashReportDialog(ICrashReportDialog* dialog);

// The dialog's answer as the report reads it: only the send button sends.
int CrashDialogResult(int control);

// The relay from the maker's settings under HKEY_LOCAL_MACHINE "Software\Vantorel": "CrashReportRelay"
// (host), "CrashReportRelayPort", "CrashReportAccount" and "CrashReportRelayCA". No host, no mail.
Platform::SMailRelay CrashReportRelay();

// The attachment name of a path: its file name, with ".log" (exactly) replaced by ".txt".
std::string CrashAttachmentName(const std::string& path);
// The sender address formed from the sender name: blanks as "_", at the support address's domain.
std::string CrashSenderAddress(const std::string& senderName);

// Asks through the dialog and, when the user agrees, mails the files; CrashReportSentCallback runs when the
// relay has accepted the mail. True when the user agreed.
bool RunCrashReport(const std::vector<std::string>& files, const std::string& senderName,
                    const Platform::SMailRelay& relay);
// RunCrashReport with the maker's relay, then the end of the process with exit code 1.
[[noreturn]] void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName);

// Asks through the same dialog and, when the user agrees, hands `text` to the user's mail program as the
// body of a mail to support with the subject "Error report"; CrashReportSentCallback runs when the mail
// program has taken it. Without a mail program the dialog offers no sending. True when the user agreed.
bool RunCrashReportByMapi(const std::string& text);
// RunCrashReportByMapi, then the end of the process with exit code 1.
[[noreturn]] void SendCrashReportByMapi(const std::string& text);
