// The crash report: the mail's exact layout, the dialog's answers, what a fake relay on 127.0.0.1 sees,
// and what a recording mail program is handed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics/CrashHandler.h"
#include "Diagnostics/CrashReport.h"
#include "Diagnostics/MapiMail.h"
#include "Diagnostics/SmtpMail.h"
#include "Platform/Registry/Registry.h"
#include "Support/FakeSmtpServer.h"
#include "Support/TempFolder.h"
#include "Utils/RegistryHelpers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::FakeSmtpServer;
using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

const char* const kSettingsKey = "Software\\Vantorel\\Quillmere 3D Screensaver";

// Drains the mail through its own line cursor, so each element is one line exactly as the mail
// hands it out, CRLF included. A test that needs the same lines again builds a second mail, as the
// ReadCallback test does.
std::vector<std::string> AllLines(CSmtpMail& mail)
{
    std::vector<std::string> lines;
    while (mail.HasMoreLines())
        lines.push_back(mail.GetNextLine());
    return lines;
}

// These are the three header lines that ReportMail produces, in this order. A mail with no
// attachment that could be read ends after them.
std::vector<std::string> Headers()
{
    return {"To: <support@quillmere.example.org>\r\n", "From: John Smith <John_Smith@quillmere.example.org>\r\n",
            "Subject: Crash report data\r\n"};
}

// Builds the lines one attachment part is expected to give. The blank line that ends the part
// headers is folded into the third header, each base64 line gets CRLF, and a blank pair closes the
// part. For example, Part("a.txt", {"YWJj"}) gives 3 + 1 + 1 = 5 lines.
std::vector<std::string> Part(const std::string& name, const std::vector<std::string>& base64)
{
    std::vector<std::string> lines = {"Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n",
                                      "Content-Transfer-Encoding: base64\r\n",
                                      "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n"};
    for (const std::string& line : base64)
        lines.push_back(line + "\r\n");
    lines.push_back("\r\n\r\n");
    return lines;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& lines)
{
    to.insert(to.end(), lines.begin(), lines.end());
}

// Each test gets its own temporary folder, a registry directory inside it, a scripted dialog and a
// plain fake relay on loopback. The relay's port is 0 when it could not start.
class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCrashProductTitle("Quillmere 3D Screensaver");
        // A successful send writes today's date under kSettingsKey; tests that expect StoredDate()
        // to stay empty rely on this firing only on success.
        CrashReportSentCallback = StoreCrashReportTime;
        SetCrashReportDialog(&m_Dialog);
    }
    void TearDown() override
    {
        // m_Dialog is a member and dies with the fixture, so the pointer handed to the report code
        // has to be taken back here.
        SetCrashReportDialog(nullptr);
        CrashReportSentCallback = nullptr;
    }

    // The sender address is derived from the display name, so the From line matches the one in
    // Headers().
    CSmtpMail ReportMail()
    {
        CSmtpMail mail;
        mail.AddRecipient(kSupportAddress);
        mail.SetSender(CrashSenderAddress("John Smith"), "John Smith");
        mail.SetSubject("Crash report data");
        return mail;
    }

    // Gives an empty string when no date has been stored, since `stored` starts empty.
    std::string StoredDate()
    {
        std::string stored;
        ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "LastErrorReportTime", &stored, true);
        return stored;
    }

    // Points the report at the plain fake server. The loopback flag lets the mail go without
    // STARTTLS; WithoutTlsNothingIsSentAndTheDateStaysUnstored shows that clearing it stops the
    // mail.
    Platform::SMailRelay TestRelay() const
    {
        Platform::SMailRelay relay;
        relay.host = "127.0.0.1";
        relay.port = m_Server.Port();
        relay.account = "reports@relay.example.org";
        relay.plainTextToLoopbackForTests = true;
        return relay;
    }

    // Answers the dialog with a scripted control and keeps what it showed.
    struct SScriptedDialog : ICrashReportDialog {
        // Defaults to declining, so a test that forgets to script an answer never sends.
        int answer = kCrashDialogDontSend;
        // Counts calls to Show, so a test can prove the dialog came up once for each run.
        int shown = 0;
        // Holds only the content of the most recent Show call.
        SCrashDialogContent content;
        int Show(const SCrashDialogContent& what) override
        {
            ++shown;
            content = what;
            return answer;
        }
    };

    // Members are initialised in declaration order. m_Folder has to come first, because the
    // registry variable, the log and the record are all made inside it.
    TempFolder m_Folder{"crash-report"};
    ScopedEnv m_Registry{"QUILLMERE_REGISTRY_DIR", m_Folder.File("registry")};
    SScriptedDialog m_Dialog;
    FakeSmtpServer m_Server;
    // A lower-case ".log" file, which the report attaches under the same base name with ".txt".
    std::string m_Log = m_Folder.Write("Quillmere.log", "12:00:00:0000 - started\n");
    std::string m_Record = m_Folder.Write("minidump.dmp", "Signal: 11 (SIGSEGV)\n");
};

// These are the standard vectors with 0, 1 and 2 padding characters. In the last case, bytes fb ff
// bf split into 6-bit groups 62, 63, 62, 63, which covers both '+' and '/'.
TEST(Base64, EncodesTheStandardAlphabetWithPadding)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), text);
}

// The ".log" file is renamed ".txt". "abc" encodes to three full groups with no padding, while
// "de" needs one '='.
TEST_F(CrashReportTest, TwoFilesMakeAMultipartMessage)
{
    CSmtpMail mail = ReportMail();
    mail.AddAttachment(m_Folder.Write("a.log", "abc"), CrashAttachmentName(m_Folder.File("a.log")));
    mail.AddAttachment(m_Folder.Write("minidump.dmp", "de"), CrashAttachmentName(m_Folder.File("minidump.dmp")));
    std::vector<std::string> expected = Headers();
    // The multipart header is followed by a blank line and then the first boundary. The boundary
    // is a fixed string, because the expected text is compared exactly.
    Append(expected, {"Content-Type: multipart/mixed; boundary=\"==cd42448edf10bca4640bc7d6365e1961==\"\r\n", "\r\n",
                      "--==cd42448edf10bca4640bc7d6365e1961==\r\n"});
    Append(expected, Part("a.txt", {"YWJj"}));
    expected.push_back("--==cd42448edf10bca4640bc7d6365e1961==\r\n");
    Append(expected, Part("minidump.dmp", {"ZGU="}));
    expected.push_back("--==cd42448edf10bca4640bc7d6365e1961==--\r\n");
    EXPECT_EQ(AllLines(mail), expected);
}

// An attachment whose file cannot be read is left out. One file that remains gives a single part
// with no boundary, and none leaves only the headers.
TEST_F(CrashReportTest, OneFileIsASinglePartAndNoneEndsAfterTheSubject)
{
    CSmtpMail single = ReportMail();
    single.AddAttachment(m_Folder.Write("only.dmp", "abc"), "only.dmp");
    single.AddAttachment(m_Folder.File("missing.log"), "missing.txt");
    std::vector<std::string> expected = Headers();
    Append(expected, Part("only.dmp", {"YWJj"}));
    EXPECT_EQ(AllLines(single), expected);

    CSmtpMail none = ReportMail();
    none.AddAttachment(m_Folder.File("missing.dmp"), "");
    EXPECT_EQ(AllLines(none), Headers());
}

TEST_F(CrashReportTest, Base64LinesAreCutAt72Characters)
{
    struct SCase {
        size_t bytes;
        std::vector<size_t> lineLengths;
    };
    // 54 bytes give exactly 72 characters, 55 bytes 76; an empty file gives no line.
    const SCase cases[] = {{54, {72}}, {55, {72, 4}}, {108, {72, 72}}, {0, {}}};
    for (const SCase& each : cases) {
        CSmtpMail mail;
        mail.AddAttachment(m_Folder.Write("data.dmp", std::string(each.bytes, 'x')), "data.dmp");
        std::vector<std::string> lines = AllLines(mail);
        // The expected count is the three part headers, plus one line per base64 line, plus the
        // closing blank pair. A mail with no sender, subject or recipient adds no header lines.
        ASSERT_EQ(lines.size(), 4 + each.lineLengths.size()) << each.bytes;
        for (size_t i = 0; i < each.lineLengths.size(); ++i)
            EXPECT_EQ(lines[3 + i], std::string(lines[3 + i].substr(0, each.lineLengths[i])) + "\r\n");
    }
}

// Only a lower-case ".log" ending becomes ".txt". ".LOG", ".log.gz" and a name without an
// extension stay as they are, and both '/' and '\' separate the directory. In the sender address,
// the space in the name becomes an underscore before a fixed domain.
TEST(CrashAttachment, NamesAndSender)
{
    const std::pair<const char*, const char*> names[] = {
        {"/var/log/Quillmere.log", "Quillmere.txt"}, {"C:\\logs\\Quillmere.log", "Quillmere.txt"},
        {"/tmp/minidump.dmp", "minidump.dmp"},       {"/tmp/Quillmere.LOG", "Quillmere.LOG"},
        {"/tmp/archive.log.gz", "archive.log.gz"},   {"/tmp/README", "README"},
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(CrashAttachmentName(path), name) << path;
    EXPECT_EQ(CrashSenderAddress("John Smith"), "John_Smith@quillmere.example.org");
}

// CR and LF are dropped from the name and the subject, and angle brackets are dropped from the
// name. The text stays on its own header line, so the mail has just two lines: From and Subject.
TEST(CrashMailHeaders, TextsCannotAddHeaderLines)
{
    CSmtpMail mail;
    mail.SetSender("a@b", "Eve\r\nBcc: <victim@example.org>");
    mail.SetSubject("Crash\nreport");
    const std::vector<std::string> lines = AllLines(mail);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "From: EveBcc: victim@example.org <a@b>\r\n");
    EXPECT_EQ(lines[1], "Subject: Crashreport\r\n");
}

TEST_F(CrashReportTest, ReadCallbackHandsOverLinesLongerThanTheBuffer)
{
    CSmtpMail mail = ReportMail();
    mail.AddAttachment(m_Record, "minidump.dmp");
    std::string whole;
    char buffer[16];
    // The 16-byte buffer is shorter than most lines, so a single line is handed out over several
    // calls. The loop ends at the first call that returns zero.
    for (size_t got; (got = CSmtpMail::ReadCallback(buffer, 1, sizeof buffer, &mail)) != 0;)
        whole.append(buffer, got);
    CSmtpMail reference = ReportMail();
    reference.AddAttachment(m_Record, "minidump.dmp");
    std::string expected;
    for (const std::string& line : AllLines(reference))
        expected += line;
    EXPECT_EQ(whole, expected);
    // A request with an element size of 0 gives zero bytes.
    EXPECT_EQ(CSmtpMail::ReadCallback(buffer, 0, sizeof buffer, &mail), 0u);
}

TEST_F(CrashReportTest, DeclinedReportStoresNothingAndSendsNothing)
{
    // A port of 0 means the fake server could not listen, and every check after this would be
    // meaningless.
    ASSERT_NE(m_Server.Port(), 0u);
    // "Don't send", Escape and the close box.
    for (const int answer : {kCrashDialogDontSend, 2, 0}) {
        m_Dialog.answer = answer;
        EXPECT_FALSE(RunCrashReport({m_Log, m_Record}, "John Smith", TestRelay())) << answer;
    }
    EXPECT_EQ(m_Dialog.shown, 3);
    EXPECT_EQ(StoredDate(), "");
    // A declined report must not even open a connection to the relay.
    EXPECT_EQ(m_Server.Connections(), 0);
}

TEST_F(CrashReportTest, SentReportReachesTheRelayAndStoresTheDate)
{
    ASSERT_NE(m_Server.Port(), 0u);
    m_Dialog.answer = kCrashDialogSend;
    // The file that does not exist is left out of both the mail and the dialog. The function still
    // succeeds with the two remaining files.
    EXPECT_TRUE(RunCrashReport({m_Log, m_Record, m_Folder.File("gone.dmp")}, "John Smith", TestRelay()));
    // The user saw what leaves the machine.
    EXPECT_TRUE(m_Dialog.content.canSend);
    EXPECT_THAT(m_Dialog.content.text, HasSubstr("This 3D screensaver has encountered a problem"));
    EXPECT_THAT(m_Dialog.content.text, HasSubstr("We will treat this report as confidential and anonymous."));
    EXPECT_THAT(m_Dialog.content.text, HasSubstr(m_Log));
    EXPECT_THAT(m_Dialog.content.text, HasSubstr(m_Record));
    EXPECT_THAT(m_Dialog.content.text, Not(HasSubstr("gone.dmp")));
    EXPECT_EQ(StoredDate(), TodayReportDate());
    const std::vector<std::string> commands = m_Server.Commands();
    // The envelope sender is the relay account, while the From header carries the address derived
    // from the user's name.
    EXPECT_THAT(commands, ::testing::Contains("MAIL FROM:<reports@relay.example.org>"));
    EXPECT_THAT(commands, ::testing::Contains("RCPT TO:<support@quillmere.example.org>"));
    const std::vector<std::string> messages = m_Server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], HasSubstr("From: John Smith <John_Smith@quillmere.example.org>\r\n"));
    EXPECT_THAT(messages[0], HasSubstr("Subject: Crash report data\r\n"));
    EXPECT_THAT(messages[0], HasSubstr("filename=\"Quillmere.txt\""));
    EXPECT_THAT(messages[0], HasSubstr("filename=\"minidump.dmp\""));
    EXPECT_THAT(messages[0], HasSubstr("--==cd42448edf10bca4640bc7d6365e1961==--\r\n"));
}

// The report counts as handled because the user agreed, yet nothing reaches the plain server and
// no date is stored. As a result, a later crash on the same day is offered again.
TEST_F(CrashReportTest, WithoutTlsNothingIsSentAndTheDateStaysUnstored)
{
    ASSERT_NE(m_Server.Port(), 0u);
    m_Dialog.answer = kCrashDialogSend;
    Platform::SMailRelay relay = TestRelay();
    relay.plainTextToLoopbackForTests = false;  // the product's path: STARTTLS required
    EXPECT_TRUE(RunCrashReport({m_Log, m_Record}, "John Smith", relay));
    EXPECT_EQ(StoredDate(), "");
    for (const std::string& command : m_Server.Commands())
        EXPECT_THAT(command, Not(HasSubstr("MAIL FROM"))) << command;
    EXPECT_TRUE(m_Server.Messages().empty());
}

// A self-signed certificate and its key for `subject` (an IP address or a DNS name), made by the openssl
// tool; false when it cannot be made.
bool MakeCertificate(const TempFolder& folder, const std::string& name, const std::string& subject)
{
    const std::string san = subject.find_first_not_of("0123456789.") == std::string::npos ? "IP:" : "DNS:";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + subject +
                                " -addext subjectAltName=" + san + subject + " -keyout " + folder.File(name + ".key") +
                                " -out " + folder.File(name + ".pem") + " >/dev/null 2>&1";
    // The tool's output is discarded. A non-zero status, including a missing tool, makes the
    // caller's ASSERT stop the test.
    return std::system(command.c_str()) == 0;
}

// The relay's own self-signed certificate is the only trusted one, so verification can succeed
// only against that exact certificate and address.
TEST_F(CrashReportTest, ReportGoesOverVerifiedTls)
{
    ASSERT_TRUE(MakeCertificate(m_Folder, "relay", "127.0.0.1"));
    FakeSmtpServer relay(m_Folder.File("relay.pem"), m_Folder.File("relay.key"));
    ASSERT_NE(relay.Port(), 0u);
    Platform::SMailRelay settings;
    settings.host = "127.0.0.1";
    settings.port = relay.Port();
    settings.account = "reports@relay.example.org";
    settings.caFile = m_Folder.File("relay.pem");
    m_Dialog.answer = kCrashDialogSend;
    EXPECT_TRUE(RunCrashReport({m_Log, m_Record}, "John Smith", settings));
    EXPECT_EQ(relay.FailedHandshakes(), 0);
    const std::vector<std::string> commands = relay.Commands();
    const auto startTls = std::find(commands.begin(), commands.end(), "STARTTLS");
    const auto mailFrom = std::find(commands.begin(), commands.end(), "MAIL FROM:<reports@relay.example.org>");
    ASSERT_NE(startTls, commands.end());
    ASSERT_NE(mailFrom, commands.end());
    // Iterators into the same vector compare by position, so this proves STARTTLS came before the
    // envelope sender.
    EXPECT_LT(startTls, mailFrom);
    ASSERT_EQ(relay.Messages().size(), 1u);
    EXPECT_THAT(relay.Messages()[0], HasSubstr("filename=\"minidump.dmp\""));
    EXPECT_EQ(StoredDate(), TodayReportDate());
}

TEST_F(CrashReportTest, AnUntrustedOrMisnamedRelayGetsNothing)
{
    // Signed by nobody the program trusts; and trusted, but made out to another name.
    ASSERT_TRUE(MakeCertificate(m_Folder, "relay", "127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(m_Folder, "stranger", "127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(m_Folder, "elsewhere", "mail.example.org"));
    // In the first case, the relay serves a certificate while the program trusts a different one
    // issued to the same address. In the second, the trusted certificate is served but is issued
    // to another name than 127.0.0.1.
    const std::pair<const char*, const char*> cases[] = {{"relay", "stranger"}, {"elsewhere", "elsewhere"}};
    for (const auto& [served, trusted] : cases) {
        SCOPED_TRACE(served);
        FakeSmtpServer relay(m_Folder.File(std::string(served) + ".pem"), m_Folder.File(std::string(served) + ".key"));
        ASSERT_NE(relay.Port(), 0u);
        Platform::SMailRelay settings;
        settings.host = "127.0.0.1";
        settings.port = relay.Port();
        settings.account = "reports@relay.example.org";
        settings.caFile = m_Folder.File(std::string(trusted) + ".pem");
        m_Dialog.answer = kCrashDialogSend;
        // The report still returns true, since the user agreed; only the relay gets nothing.
        EXPECT_TRUE(RunCrashReport({m_Log, m_Record}, "John Smith", settings));
        for (const std::string& command : relay.Commands())
            EXPECT_THAT(command, Not(HasSubstr("MAIL FROM"))) << command;
        EXPECT_TRUE(relay.Messages().empty());
        EXPECT_EQ(StoredDate(), "");
    }
}

// With an empty relay, the report cannot be sent. The dialog turns into a notice listing the
// files, and the function returns false.
TEST_F(CrashReportTest, WithoutARelayTheDialogSaysWhereTheFilesAre)
{
    m_Dialog.answer = kCrashDialogSend;
    EXPECT_FALSE(RunCrashReport({m_Log, m_Record}, "John Smith", Platform::SMailRelay{}));
    EXPECT_FALSE(m_Dialog.content.canSend);
    EXPECT_THAT(m_Dialog.content.text, HasSubstr("No mail relay is set up; the report files are:\n" + m_Log));
    EXPECT_EQ(StoredDate(), "");
    EXPECT_EQ(m_Server.Connections(), 0);
}

TEST_F(CrashReportTest, RelayComesFromTheMakersSettings)
{
    // With no maker settings written yet, the host is empty, which is the case
    // WithoutARelayTheDialogSaysWhereTheFilesAre covers.
    EXPECT_TRUE(CrashReportRelay().host.empty());
    // The maker's key is the parent of kSettingsKey.
    const char* const maker = "Software\\Vantorel";
    WriteRegistryString(HKEY_LOCAL_MACHINE, maker, "CrashReportRelay", "mail.example.org", true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, maker, "CrashReportRelayPort", "465", true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, maker, "CrashReportAccount", "reports@example.org", true);
    const Platform::SMailRelay relay = CrashReportRelay();
    EXPECT_EQ(relay.host, "mail.example.org");
    EXPECT_EQ(relay.port, 465u);
    EXPECT_EQ(relay.account, "reports@example.org");
    // The loopback flag never comes from the registry.
    EXPECT_FALSE(relay.plainTextToLoopbackForTests);
    WriteRegistryString(HKEY_LOCAL_MACHINE, maker, "CrashReportRelayPort", "99999", true);
    // A port of 99999 is out of range, and this case expects 587 in its place.
    EXPECT_EQ(CrashReportRelay().port, 587u);
}

TEST_F(CrashReportTest, TheReportAlwaysEndsTheProcessWithExitCode1)
{
    m_Dialog.answer = kCrashDialogDontSend;
    // This runs in a child process, so the exit ends only the child. The child ends with code 1
    // even when the report is declined.
    EXPECT_EXIT(SendCrashReport({m_Log, m_Record}, "John Smith"), ::testing::ExitedWithCode(1), "");
}

// A recording xdg-email, alone on PATH while it lives: it keeps its arguments, NUL-separated, and ends
// with the chosen exit code.
class RecordingMailProgram {
public:
    // m_Path replaces PATH with the bin folder alone. It is declared after m_Bin, so it is
    // initialised from a ready value.
    explicit RecordingMailProgram(const TempFolder& folder)
        : m_Bin(folder.File("bin")), m_Record(folder.File("arguments")), m_Path("PATH", m_Bin)
    {
        std::filesystem::create_directories(m_Bin);
    }

    // The script writes each argument followed by a NUL, and its '>' starts the record afresh on
    // every run. The mode lets a case leave the file non-executable with 0644.
    void Install(int exitCode, mode_t mode = 0755) const
    {
        const std::string program = m_Bin + "/xdg-email";
        std::ofstream(program) << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '"
                               << m_Record << "'\nexit " << exitCode << "\n";
        chmod(program.c_str(), mode);
    }
    // Removes the record, so Arguments() gives nullopt until the program runs again.
    void Forget() const { std::filesystem::remove(m_Record); }
    // What it was handed, after its own name; nothing when it has not run.
    std::optional<std::vector<std::string>> Arguments() const
    {
        std::ifstream record(m_Record, std::ios::binary);
        // No record file means the program never ran.
        if (!record)
            return std::nullopt;
        std::vector<std::string> arguments;
        // Splitting on NUL gives one element per argument; the NUL after the last argument does
        // not add an empty one.
        for (std::string argument; std::getline(record, argument, '\0');)
            arguments.push_back(argument);
        return arguments;
    }

private:
    std::string m_Bin;
    std::string m_Record;
    ScopedEnv m_Path;
};

class MailProgramTest : public ::testing::Test {
protected:
    TempFolder m_Folder{"mail-program"};
    RecordingMailProgram m_Program{m_Folder};
};

TEST_F(MailProgramTest, TextsAndAddressesArriveAsTheyAreAfterTheirOptions)
{
    m_Program.Install(0);
    // These values would run commands or split into several words if they went through a shell.
    // They must arrive as single literal arguments, and no "pwned" file may appear.
    const std::string subject = "-n \"quoted\" 'single' $(touch pwned) `touch pwned`";
    const std::string body = "--subject\nsecond line\r\n$(touch pwned); rm -rf \"$HOME\" \\ end --utf8";
    const std::string attachment = m_Folder.Write("report.txt", "report");
    CMapiMail mail;
    EXPECT_EQ(mail.TakeLastError(), 0);
    mail.AddRecipient(kSupportAddress);
    mail.AddRecipient("-oProxyCommand=x@example.org");
    mail.AddCopyRecipient("--to");
    mail.SetSubject(subject);
    mail.SetBody(body);
    mail.AddAttachment(attachment);
    mail.AddAttachment("relative report.log");
    EXPECT_TRUE(mail.Send());
    EXPECT_EQ(mail.TakeLastError(), 0);
    const std::string relative = (std::filesystem::current_path() / "relative report.log").string();
    // Each value comes right after its option, so values that start with dashes, such as the copy
    // recipient "--to", are read as values. The relative attachment is made absolute against the
    // current directory.
    EXPECT_EQ(m_Program.Arguments(),
              std::vector<std::string>({"--utf8", "--to", kSupportAddress, "--to", "-oProxyCommand=x@example.org",
                                        "--cc", "--to", "--subject", subject, "--body", body, "--attach", attachment,
                                        "--attach", relative}));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("pwned")));
}

TEST_F(MailProgramTest, MissingOrFailingMailProgramIsReported)
{
    struct SCase {
        const char* what;
        bool install;
        mode_t mode;
        int exitCode;
        bool sent;
        int error;
    };
    // The file persists across cases, so "missing" has to come first, before any case installs it.
    // Both a missing file and a non-executable file count as having no mail program, while a
    // non-zero exit means the mail was not taken.
    const SCase cases[] = {
        {"missing", false, 0, 0, false, CMapiMail::kErrorNoMailProgram},
        {"not executable", true, 0644, 0, false, CMapiMail::kErrorNoMailProgram},
        {"fails", true, 0755, 4, false, CMapiMail::kErrorNotTaken},
        {"takes the mail", true, 0755, 0, true, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.install)
            m_Program.Install(c.exitCode, c.mode);
        CMapiMail mail;
        mail.AddRecipient(kSupportAddress);
        EXPECT_EQ(mail.Send(), c.sent);
        EXPECT_EQ(mail.TakeLastError(), c.error);
        // TakeLastError clears the error it returns, so a second call gives 0.
        EXPECT_EQ(mail.TakeLastError(), 0);
    }
}

TEST_F(MailProgramTest, ValuesThatTheMailProgramWouldObeyAsCommandsAreNotHandedOver)
{
    m_Program.Install(0);
    for (const char* command : {"--help", "--manual", "--version"}) {
        for (int field = 0; field < 3; ++field) {
            SCOPED_TRACE(std::string(command) + " in field " + std::to_string(field));
            CMapiMail mail;
            (field == 0 ? mail.SetSubject(command) : field == 1 ? mail.SetBody(command) : mail.AddRecipient(command));
            EXPECT_FALSE(mail.Send());
            EXPECT_EQ(mail.TakeLastError(), CMapiMail::kErrorNotTaken);
            EXPECT_EQ(m_Program.Arguments(), std::nullopt);
        }
    }
}

TEST_F(MailProgramTest, ValuesHoldingANulByteAreNotHandedOver)
{
    // An argument ends at its first NUL byte: the mail program would see only the part before it, and
    // "--help" alone it obeys as its own command.
    m_Program.Install(0);
    using namespace std::string_literals;
    const std::string attachment = m_Folder.Write("report.txt", "report");
    // The "s" suffix keeps the NUL inside each string. The first value is 20 bytes, and the last
    // is a single NUL byte.
    for (const std::string& value : {"--help\0x@example.org"s, "x@example.org\0--help"s, "\0"s}) {
        for (int field = 0; field < 5; ++field) {
            SCOPED_TRACE("value of " + std::to_string(value.size()) + " bytes in field " + std::to_string(field));
            CMapiMail mail;
            mail.AddRecipient(kSupportAddress);
            switch (field) {
            case 0:
                mail.AddRecipient(value);
                break;
            case 1:
                mail.AddCopyRecipient(value);
                break;
            case 2:
                mail.SetSubject(value);
                break;
            case 3:
                mail.SetBody(value);
                break;
            default:
                // In the attachment field, the value is appended to a path that exists.
                mail.AddAttachment(attachment + value);
                break;
            }
            EXPECT_FALSE(mail.Send());
            EXPECT_EQ(mail.TakeLastError(), CMapiMail::kErrorNotTaken);
            EXPECT_EQ(m_Program.Arguments(), std::nullopt);
            // Removing the record means each case checks only its own run.
            m_Program.Forget();
        }
    }
}

TEST_F(MailProgramTest, AvailabilityIsLookedForOncePerProcess)
{
    // Each answer in a process of its own, which keeps what it found first.
    EXPECT_EXIT(
        {
            m_Program.Install(0);
            const bool first = IsMapiAvailable();
            std::filesystem::remove(m_Folder.File("bin/xdg-email"));
            std::exit(first && IsMapiAvailable() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // No program is found first, and installing one afterwards must not change the kept answer.
    EXPECT_EXIT(
        {
            const bool first = IsMapiAvailable();
            m_Program.Install(0);
            std::exit(!first && !IsMapiAvailable() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class CrashReportByMailProgramTest : public CrashReportTest {
protected:
    // This is declared after the base members, so the folder it uses already exists and PATH now
    // points at its bin folder.
    RecordingMailProgram m_Program{m_Folder};
};

TEST_F(CrashReportByMailProgramTest, DeclinedReportStoresNothingAndHandsNothingOver)
{
    m_Program.Install(0);
    for (const int answer : {kCrashDialogDontSend, 2, 0}) {
        m_Dialog.answer = answer;
        EXPECT_FALSE(RunCrashReportByMapi("report")) << answer;
    }
    EXPECT_EQ(m_Dialog.shown, 3);
    // The program is present, so the dialog offered sending even though the user declined.
    EXPECT_TRUE(m_Dialog.content.canSend);
    EXPECT_EQ(m_Program.Arguments(), std::nullopt);
    EXPECT_EQ(StoredDate(), "");
}

TEST_F(CrashReportByMailProgramTest, AgreedReportGoesToTheMailProgramAndStoresTheDate)
{
    m_Program.Install(0);
    m_Dialog.answer = kCrashDialogSend;
    EXPECT_TRUE(RunCrashReportByMapi("Fault at 0x1234\nin \"Water\""));
    EXPECT_THAT(m_Dialog.content.text, HasSubstr("This 3D screensaver has encountered a problem"));
    // The subject is fixed, and the body is handed over unchanged, with its newline and quotes.
    EXPECT_EQ(m_Program.Arguments(),
              std::vector<std::string>({"--utf8", "--to", kSupportAddress, "--subject", "Error report", "--body",
                                        "Fault at 0x1234\nin \"Water\""}));
    EXPECT_EQ(StoredDate(), TodayReportDate());
}

TEST_F(CrashReportByMailProgramTest, WithoutAMailProgramOrWhenItFailsTheDayStaysOpen)
{
    m_Dialog.answer = kCrashDialogSend;
    // With no program on PATH, the dialog cannot offer sending and the function returns false.
    EXPECT_FALSE(RunCrashReportByMapi("report"));
    EXPECT_FALSE(m_Dialog.content.canSend);
    EXPECT_THAT(m_Dialog.content.text, HasSubstr("No mail program is set up to send the report."));

    m_Program.Install(3);
    // Once the program ran and exited with 3, the function still returns true. The date stays
    // unstored, so the day remains open for another report.
    EXPECT_TRUE(RunCrashReportByMapi("report"));
    EXPECT_TRUE(m_Dialog.content.canSend);
    EXPECT_NE(m_Program.Arguments(), std::nullopt);
    EXPECT_EQ(StoredDate(), "");
}

TEST_F(CrashReportByMailProgramTest, TheReportAlwaysEndsTheProcessWithExitCode1)
{
    m_Dialog.answer = kCrashDialogDontSend;
    // The mail-program path also ends the child process with code 1 after a decline.
    EXPECT_EXIT(SendCrashReportByMapi("report"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
