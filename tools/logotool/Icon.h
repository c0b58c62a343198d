// The programs' icon: the logo's quill-shaped leaf over its pond, on a rounded square of the same dusk, with
// transparent corners. Written at every size a desktop asks for, in two forms:
// - "quillmere-<n>.png" for n in kIconSizes, the icon theme's files;
// - the icon resources the programs carry: "icon-<n>.bin" for n in kIconSizes (an icon image: a
//   headerless 32-bit bitmap of doubled height with its AND mask) and "icon-group.bin", the group directory
//   that names them as icons 1, 2, ... in that order.
#pragma once

// Up to the largest a tray or a task switcher asks for; the group of the resources lists them in this order.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// False, with the reason on stderr, when a file cannot be written.
bool WriteIconFiles(const char* folder);
