// The files the program brings along besides itself: its browser engine module, its message
// catalogue and its icon.
#pragma once

#include <string>

namespace platform::gtk {

// Full path of the running program file.
std::string ProgramFile();

// The folder holding the program's data, found from the program file so that the build tree
// and any install prefix work alike: <program folder>/share in the build tree, the install's
// data folder otherwise. Empty when neither exists.
std::string DataFolder();

// The browser engine module: next to the program in the build tree, in the install's library
// folder otherwise.
std::string EngineFile();

// Makes toolkit::Tr answer from the catalogue for the desktop's language. Before GTK starts.
void UseCatalogue();

// Gives every window the program's icon. After GTK starts.
void UseProgramIcon();

}  // namespace platform::gtk
