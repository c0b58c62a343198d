#include "Platform/Window/MessageBox.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "Platform/Window/Windows.h"

namespace {

std::mutex g_Lock;
Platform::MessageBoxHook g_Hook;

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
        if (SDL_ShowMessageBox(&box, &pressed) == 0)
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
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0)
        return closeAnswer;
    return pressed;
}

}  // namespace Platform
