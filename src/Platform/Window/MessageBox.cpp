#include "Platform/Window/MessageBox.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Window/Windows.h"

namespace {

std::mutex g_Lock;
Platform::MessageBoxHook g_Hook;

// The processes this one has started, by id.
std::set<pid_t> OwnChildren()
{
    std::set<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        pid_t child = 0;
        while (list >> child)
            children.insert(child);
    }
    return children;
}

// The write end of the pipe that tells the watcher of an open box a signal's number.
volatile sig_atomic_t g_SignalPipe = -1;

void TellWatcher(int signal)
{
    const int fd = g_SignalPipe;
    const char number = char(signal);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd, &number, 1);
    }
}

// While a box waits for its answer, SIGTERM and SIGINT close it and end the program, as they end a program
// without handlers: the program's own handlers only ask its loop to end, which the box keeps from running,
// and a screensaver daemon or a user that asks the program to end does not wait for a click. SDL shows the
// box from a process of its own, started while the box opens: a watcher ends that process first, so that no
// box stays on the screen.
class EndingSignalsWhileOpen {
public:
    EndingSignalsWhileOpen() : m_before(OwnChildren())
    {
        if (pipe2(m_pipe, O_CLOEXEC) != 0)
            return;
        m_watcher = std::thread([this] { Watch(); });
        g_SignalPipe = m_pipe[1];
        struct sigaction telling {};
        telling.sa_handler = TellWatcher;
        sigemptyset(&telling.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &telling, &m_previous[i]);
    }
    ~EndingSignalsWhileOpen()
    {
        if (!m_watcher.joinable())
            return;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &m_previous[i], nullptr);
        g_SignalPipe = -1;
        close(m_pipe[1]);
        m_watcher.join();
        close(m_pipe[0]);
    }
    EndingSignalsWhileOpen(const EndingSignalsWhileOpen&) = delete;
    EndingSignalsWhileOpen& operator=(const EndingSignalsWhileOpen&) = delete;

private:
    // Waits for a signal until the box is answered; on one, ends the box's process and then the program by
    // the signal's default action.
    void Watch()
    {
        char number = 0;
        if (read(m_pipe[0], &number, 1) != 1)
            return;
        struct sigaction ending {};
        ending.sa_handler = SIG_DFL;
        sigemptyset(&ending.sa_mask);
        sigaction(number, &ending, nullptr);
        for (const pid_t child : OwnChildren())
            if (m_before.count(child) == 0)
                kill(child, SIGKILL);
        kill(getpid(), number);
    }

    static constexpr int kSignals[] = {SIGTERM, SIGINT};
    const std::set<pid_t> m_before;
    int m_pipe[2] = {-1, -1};
    std::thread m_watcher;
    struct sigaction m_previous[std::size(kSignals)]{};
};

// Shows the box and waits for its answer; 0 with the pressed button's id, as SDL_ShowMessageBox.
int ShowBox(const SDL_MessageBoxData& box, int* pressed)
{
    const EndingSignalsWhileOpen ending;
    return SDL_ShowMessageBox(&box, pressed);
}

Uint32 BoxFlags(UINT type)
{
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
        return SDL_MESSAGEBOX_WARNING;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

// The buttons of the box's type; the first is the default.
std::vector<SDL_MessageBoxButtonData> Buttons(UINT type)
{
    const Uint32 enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const Uint32 escape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        return {{enter, IDOK, "OK"}, {escape, IDCANCEL, "Cancel"}};
    case MB_YESNOCANCEL:
        return {{enter, IDYES, "Yes"}, {0, IDNO, "No"}, {escape, IDCANCEL, "Cancel"}};
    case MB_YESNO:
        return {{enter, IDYES, "Yes"}, {escape, IDNO, "No"}};
    default:
        return {{enter | escape, IDOK, "OK"}};
    }
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string message = text != nullptr ? text : "";
    const std::string title = caption != nullptr ? caption : "Error";
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        if (g_Hook)
            return g_Hook(message, title, type);
    }
    const std::vector<SDL_MessageBoxButtonData> buttons = Buttons(type);
    if (Platform::HasVideo()) {
        const SDL_MessageBoxData box{BoxFlags(type),      nullptr,        title.c_str(), message.c_str(),
                                     int(buttons.size()), buttons.data(), nullptr};
        int pressed = 0;
        if (ShowBox(box, &pressed) == 0)
            return pressed > 0 ? pressed : buttons.back().buttonid;
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    return buttons.front().buttonid;
}

namespace Platform {

void SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Hook = std::move(hook);
}

int ShowChoiceDialog(const std::string& caption, const std::string& text, const std::vector<SDialogButton>& buttons,
                     int closeAnswer)
{
    if (!HasVideo())
        return closeAnswer;
    std::vector<SDL_MessageBoxButtonData> data;
    for (auto button = buttons.begin(); button != buttons.end(); ++button) {
        Uint32 flags = 0;
        if (button->isDefault)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (button->isCancel)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({flags, button->id, button->text.c_str()});
    }
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                                 nullptr,
                                 caption.c_str(),
                                 text.c_str(),
                                 int(data.size()),
                                 data.data(),
                                 nullptr};
    int pressed = -1;
    if (ShowBox(box, &pressed) != 0 || pressed < 0)
        return closeAnswer;
    return pressed;
}

}  // namespace Platform
