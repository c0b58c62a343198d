// Telling running viewers that the settings changed. Each viewer of the user listens on a Unix socket
// "<name>.sock" in its per-user folder "$XDG_RUNTIME_DIR/quillmere" (mode 0700) and reads text lines; the
// notice is the line "reload". Nothing is ever sent outside the user's own folder.
#pragma once

#include <string>

// The folder the viewers listen in; empty when the session has no runtime folder.
std::string ViewerChannelFolder();

// Sends "reload" to every socket in the folder that accepts a connection; stale sockets (no viewer
// behind them) and anything that is not a socket are skipped quietly. A folder that is not the user's
// own, or that others may write to, is not used. Gives the number of viewers reached.
int SendReloadNotice(const std::string& folder);

// Tells every running viewer of the user to read its settings again.
void NotifyViewerSettingsChanged();
