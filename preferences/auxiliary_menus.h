#pragma once

namespace tarnwick::auxiliary {

// The menu rule of the palettes, the bookmark dialogs, the whois palette and
// the Preferences window: the Help and File items that make no sense there
// are off and the IP list menu is hidden, whatever the window's state.
void applyMenuRule();

}
