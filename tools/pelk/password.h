// Passwords come from a file or from the terminal without echo, never from
// the command line (other users see it in the process list); they are never
// printed or logged.
#ifndef PELK_PASSWORD_H
#define PELK_PASSWORD_H

#include <string>

namespace pelk {

struct PasswordOptions {
    std::string file;  // --password-file: its first line is the password
    bool ask = false;  // --ask-password
};

// The password, or "" when none was asked for. confirm asks twice (encoding).
// Throws Failure when it cannot be had.
std::string obtain_password(const PasswordOptions &options, bool confirm);

// Overwrites a password's bytes before it is dropped.
void wipe(std::string &secret);

}  // namespace pelk

#endif  // PELK_PASSWORD_H
