// Fault injection for test builds: each failure point of this layer can be
// told to let a number of calls pass and then fail a number of calls.
#ifndef PELK_PLATFORM_FAULTS_H
#define PELK_PLATFORM_FAULTS_H

#include "fault_points.h"

namespace pelk_platform {

// After `pass` more successful calls, the next `fail` calls of the point
// fail (fail < 0: every later call).
void arm_fault(pelk_fault_point point, int pass, int fail);
void clear_faults();
// Consumes one call of the point; true when this call is to fail.
bool fault_now(pelk_fault_point point);

}  // namespace pelk_platform

#endif  // PELK_PLATFORM_FAULTS_H
