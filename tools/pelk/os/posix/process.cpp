#include "os/process.h"

namespace pelk::os {

void start_process(int &, char **&) {}

}  // namespace pelk::os
