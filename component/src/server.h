// The in-process server: DecoderImpl, its class object and the class table.
#ifndef PELK_SERVER_H
#define PELK_SERVER_H

#include "pelk/pelk_native.h"

namespace pelk {

// FALSE when the table's lock cannot be initialised; the table then stays
// out of service.
bool init_class_table(HINSTANCE module);
void stop_class_table_service();
// Releases the cached class objects and takes the table out of service.
void term_class_table();

}  // namespace pelk

#endif  // PELK_SERVER_H
