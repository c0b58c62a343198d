// Message boxes through SDL's own dialog. Where none can be shown (no display server) the text goes to
// stderr and the box counts as answered with its default button. While a box is open, SIGTERM and SIGINT
// end the program. Tests replace the boxes with a hook.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x00000040u
#define MB_TOPMOST 0x00040000u
#define MB_SETFOREGROUND 0x00010000u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace Platform {

// Receives every message box instead of the user and answers it; an empty hook brings the dialogs back.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

// A button of a choice dialog. Return presses the default button, Escape the cancel button.
struct SDialogButton {
    int id;
    std::string text;
    bool isDefault = false;
    bool isCancel = false;
};

// A small modal dialog with a caption, a text and the buttons, left to right; the answer is the pressed
// button's id, or `closeAnswer` when the window is closed or no dialog can be shown (no display server).
// The message-box hook does not see it: callers that must not block in tests take an interface of their
// own.
int ShowChoiceDialog(const std::string& caption, const std::string& text, const std::vector<SDialogButton>& buttons,
                     int closeAnswer);

}  // namespace Platform
