// The page process paints with the CPU and hands the window finished pixels, which the window
// draws with cairo. GTK and the engine would still each open a GL driver in the window process
// while starting, and with the software driver that loads a whole compiler: about 30 MB of
// memory and a good part of the time to the first window.
#pragma once

namespace platform::gtk {

// Keeps GL out of this process on X11. Call before GTK starts, while the process has a single
// thread, because it changes the environment.
void LeaveGlOutOfTheWindow();

// Gives the environment back as it was, for the engine's processes, which inherit it and need
// GL to paint. Call once the engine has settled on the window's display (its first settings
// and content manager made) and before it starts its threads (the web context), because it
// changes the environment.
void GiveGlBackToTheEngine();

}  // namespace platform::gtk
