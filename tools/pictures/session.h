// What the terminal shows before a program starts: the end of a shell
// session with some colour in it (prompts, a directory listing, a build, a
// log), laid out for any screen size, the command that starts the program
// typed on its last line.
#pragma once

#include <string>

namespace kv::pictures {

// The bytes (UTF-8 and colour sequences) that draw the session on a screen
// of rows by columns, ending with `command` typed at the prompt and the
// cursor on the line below it.
std::string shell_session(int rows, int columns, const char* command);

}  // namespace kv::pictures
