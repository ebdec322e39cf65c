// The program stores nothing: the libraries under the engine keep caches and flags of their
// own on disk unless told otherwise, before they start.
#pragma once

namespace platform::gtk {

// Sets the environment this process and the engine's processes (which inherit it) run with.
// Call before GTK, GL or the engine start.
void KeepLibrariesOffTheDisk();

// A warning of GTK's that it could not make a directory where this process sent it on purpose.
bool IsNowhereWarning(const char* message);

}  // namespace platform::gtk
