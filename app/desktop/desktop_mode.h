#pragma once

namespace vesk {

// The menu-bar application in a desktop session: the status icon in the
// panel, its menu and the windows. Returns the exit status.
int runDesktop(int argc, char** argv);

}  // namespace vesk
