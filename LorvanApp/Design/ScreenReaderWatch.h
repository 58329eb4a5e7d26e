#pragma once

namespace LorvanApp::ScreenReaderWatch {

// Screen readers hear the application whenever one runs, whether it started before the application or
// after. Qt 6.4's AT-SPI bridge reads the accessibility bus's two switches (`IsEnabled`,
// `ScreenReaderEnabled`) once, when the bus's launcher is first seen on the session bus, and never listens
// to their changes: a reader started after the application (at login, or switched on later) found it
// absent until it was restarted, and the bridge joins the bus only while a switch is on. So the bridge is
// told to join the bus at start whatever the switches say (Qt's own variable, before the GUI application
// object is made), and `install` then follows the switches, turning the bridge's work off while no
// reader asks for it and on again when one does. A variable the user set keeps the bridge on throughout.
void prepare();
void install();

}  // namespace LorvanApp::ScreenReaderWatch
