// Variables a library sets in the process environment for another library that reads them
// there (the window library's class of windows, say), set once before main starts any
// thread: setenv while another thread reads the environment is undefined behaviour. Child
// processes get the environment as it was before, without them.
#pragma once

#include <string>
#include <vector>

namespace i_tarno_common {

// Sets `name` for this process and remembers its earlier value for children. Only during
// static initialisation (or otherwise before any other thread runs).
void set_for_this_process_only(const char* name, const std::string& value);

// The environment for a child process: the process's, with every variable set through
// set_for_this_process_only as it was before. Entries of the form "NAME=value".
std::vector<std::string> environment_for_children();

// Pointers into `entries`, ended by a null pointer, as the spawn calls take them.
std::vector<char*> environment_pointers(std::vector<std::string>& entries);

}  // namespace i_tarno_common
