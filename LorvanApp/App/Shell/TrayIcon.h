#pragma once
#include <QIcon>
#include <QString>

namespace LorvanApp {

// The tray item's icon for a state symbol ("waveform" when idle). Idle, and with the installed
// symbolic icon in the icon theme, it is that icon by name, which the desktop recolours for its panel.
// Otherwise it is drawn: the level bars in an ink for a dark or a light panel, with a rim of the
// other shade so it stays visible on a panel of either, and the state's mark.
struct TrayIcon {
    TrayIcon() = delete;

    static constexpr const char* themedName = "miravo-symbolic";
    static constexpr const char* idleSymbol = "waveform";

    static QIcon forState(const QString& symbol, bool darkPanel);
};

}  // namespace LorvanApp
