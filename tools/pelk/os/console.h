// The terminal: whether messages go to one, and a line typed without echo.
#ifndef PELK_OS_CONSOLE_H
#define PELK_OS_CONSOLE_H

#include <string>

namespace pelk::os {

// Whether standard error is a terminal (progress is drawn only there).
bool stderr_is_terminal();

// The controlling terminal, opened for a prompt; -1 when there is none.
int open_terminal();
void close_terminal(int terminal);

// Shows prompt and reads a line from a terminal (or a file descriptor that
// is one) with echo off; a stop while echo is off turns it back on first.
// Reads plain lines from anything that is not a terminal.
std::string read_hidden_line(int fd, const std::string &prompt);

// Reads a line as it comes: up to a newline or the end, carriage returns
// dropped.
std::string read_plain_line(int fd);

}  // namespace pelk::os

#endif  // PELK_OS_CONSOLE_H
