/*
 * Shows the crash dialog and, when the user chooses to send, mails the report. It goes either
 * through an SMTP relay whose settings come from the registry, or through a MAPI mail program with
 * the report text as body. The dialog is the window-based one unless SetCrashReportDialog
 * installed another. Both paths call CrashReportSentCallback only after a successful send, and the
 * Send… wrappers end the process with exit code 1 whatever the outcome.
 */
#include "Diagnostics/CrashReport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Diagnostics/CrashHandler.h"
#include "Diagnostics/MapiMail.h"
#include "Diagnostics/SmtpMail.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Window/MessageBox.h"
#include "Utils/RegistryHelpers.h"

namespace {

constexpr const char* kMakerKey = "Software\\Vantorel";

const char* const kProblemText =
    "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.";
const char* const kOfferText = "We have created an error report that you can send to us.\nWe will treat this "
                               "report as confidential and anonymous.\nPlease tell Vantorel about this problem.";

class CWindowDialog : public ICrashReportDialog {
public:
    // With a relay the user gets Don't send and Send Error Report; without one there is only
    // Close, which returns the don't-send value.
    int Show(const SCrashDialogContent& content) override
    {
        std::vector<Platform::SDialogButton> buttons;
        if (content.canSend) {
            buttons.push_back({kCrashDialogDontSend, "Don't send", false, true});
            buttons.push_back({kCrashDialogSend, "Send Error Report", true, false});
        } else {
            buttons.push_back({kCrashDialogDontSend, "Close", true, true});
        }
        return Platform::ShowChoiceDialog(content.caption, content.text, buttons, 0);
    }
};

ICrashReportDialog* g_Dialog = nullptr;

ICrashReportDialog& Dialog()
{
    static CWindowDialog windowDialog;
    // A dialog set through SetCrashReportDialog takes precedence; the static window dialog is
    // built on first use.
    return g_Dialog != nullptr ? *g_Dialog : windowDialog;
}

std::string MakerValue(const char* name)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, &value, true);
    return value;
}

std::vector<std::string> ReadableFiles(const std::vector<std::string>& files)
{
    std::vector<std::string> readable;
    // Files that cannot be read are left out of the listing shown to the user, though
    // RunCrashReport still attaches every given file.
    for (const std::string& file : files)
        if (access(file.c_str(), R_OK) == 0)
            readable.push_back(file);
    return readable;
}

SCrashDialogContent OfferContent(bool canSend)
{
    return {"Error", std::string(kProblemText) + "\n\n" + kOfferText, canSend};
}

// The user sees what would leave the machine, or, without a relay, where the files are.
SCrashDialogContent DialogContent(const std::vector<std::string>& files, bool canSend)
{
    SCrashDialogContent content = OfferContent(canSend);
    content.text += "\n\n";
    const std::vector<std::string> readable = ReadableFiles(files);
    if (readable.empty())
        content.text += "No report files were found.";
    else
        content.text += canSend ? "The report attaches these files:" : "No mail relay is set up; the report files are:";
    for (const std::string& file : readable)
        content.text += "\n" + file;
    return content;
}

}  // namespace

void SetCrashReportDialog(ICrashReportDialog* dialog)
{
    g_Dialog = dialog;
}

int CrashDialogResult(int control)
{
    // Any value other than the Send control counts as don't-send.
    return control == kCrashDialogSend ? kCrashDialogSend : kCrashDialogDontSend;
}

Platform::SMailRelay CrashReportRelay()
{
    Platform::SMailRelay relay;
    relay.host = MakerValue("CrashReportRelay");
    relay.account = MakerValue("CrashReportAccount");
    relay.caFile = MakerValue("CrashReportRelayCA");
    const std::string port = MakerValue("CrashReportRelayPort");
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    // The port is kept only when the whole text is a decimal number from 1 to 65535. "587" is
    // used, while "", "0", "70000" or "58x" leave the relay's default.
    if (!port.empty() && *end == '\0' && number > 0 && number < 65536)
        relay.port = unsigned(number);
    return relay;
}

std::string CrashAttachmentName(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only a final .log extension is replaced: "/tmp/x/app.log" becomes "app.txt", while
    // "minidump.dmp" stays as it is.
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
        return name.substr(0, dot) + ".txt";
    return name;
}

std::string CrashSenderAddress(const std::string& senderName)
{
    std::string local = senderName;
    for (char& c : local)
        if (c == ' ')
            c = '_';
    const std::string support = kSupportAddress;
    // Spaces become underscores and the support address's domain is appended from its '@' on, so
    // "My Saver" becomes "My_Saver" followed by that domain.
    return local + support.substr(support.find('@'));
}

bool RunCrashReport(const std::vector<std::string>& files, const std::string& senderName,
                    const Platform::SMailRelay& relay)
{
    // A relay needs both a host and an account to count as usable.
    const bool canSend = !relay.host.empty() && !relay.account.empty();
    // The dialog is shown even without a relay, so the user still learns where the files are; the
    // result is then false.
    if (CrashDialogResult(Dialog().Show(DialogContent(files, canSend))) != kCrashDialogSend || !canSend)
        return false;
    CSmtpMail mail(relay);
    mail.AddRecipient(kSupportAddress);
    mail.SetSender(CrashSenderAddress(senderName), senderName);
    mail.SetSubject("Crash report data");
    for (const std::string& file : files)
        mail.AddAttachment(file, CrashAttachmentName(file));
    // Only a report that went out counts against the day: a failed one may be offered again.
    if (mail.Send() && CrashReportSentCallback != nullptr)
        CrashReportSentCallback();
    // True means the user chose to send, not that the mail went out.
    return true;
}

void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName)
{
    RunCrashReport(files, senderName, CrashReportRelay());
    // Ends the process whatever the user chose.
    std::exit(1);
}

bool RunCrashReportByMapi(const std::string& text)
{
    CMapiMail mail;
    // A mail object that reports no error once constructed is taken as a working mail program.
    const bool canSend = mail.TakeLastError() == 0;
    SCrashDialogContent content = OfferContent(canSend);
    if (!canSend)
        content.text += "\n\nNo mail program is set up to send the report.";
    if (CrashDialogResult(Dialog().Show(content)) != kCrashDialogSend || !canSend)
        return false;
    mail.AddRecipient(kSupportAddress);
    mail.SetSubject("Error report");
    mail.SetBody(text);
    // As with the relay, only a report that the mail program took counts against the day.
    if (mail.Send() && CrashReportSentCallback != nullptr)
        CrashReportSentCallback();
    // As in RunCrashReport, true records only the user's choice.
    return true;
}

void SendCrashReportByMapi(const std::string& text)
{
    RunCrashReportByMapi(text);
    std::exit(1);
}
