#pragma once

namespace LorvanApp::ShownToReaders {

// Screen readers meet every control that becomes visible anew. Qt 6.4's AT-SPI bridge offers a
// control's place on screen (the component interface) only if the control had a size when a reader
// first asked what it offers, which a hidden control has not; readers keep what an object offers for
// as long as it lives, and no event of the bridge (showing, state, bounds) makes them ask again. So a
// control Qt announces as shown gets a new accessible object, under it every control too, with the
// children-changed events readers follow. Installed once, by the application; nothing happens while no
// reader listens.
void install();

}  // namespace LorvanApp::ShownToReaders
