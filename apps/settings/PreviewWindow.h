// Preview mode: the preview picture drawn into a window that the screensaver host hands over, scaled to
// it, for as long as that window lives.
#pragma once

// Covers the X11 window `parent` with a child window showing the program's preview picture stretched to
// it, and returns true when the child goes with its parent. Returns false at once when no display can be
// opened or `parent` names no window; a picture that cannot be loaded leaves the child showing its
// background.
bool RunPreview(unsigned long parent);
