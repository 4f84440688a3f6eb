// The places where the platform layer can be made to fail on demand in
// test builds (PELK_TEST_HOOKS). Shared by every platform implementation
// and by the tests that drive them.
#ifndef PELK_FAULT_POINTS_H
#define PELK_FAULT_POINTS_H

enum pelk_fault_point {
    PELK_FAULT_TASK_ALLOC = 0,      // CoTaskMemAlloc: class object and object memory
    PELK_FAULT_BSTR_ALLOC = 1,      // SysAllocStringLen
    PELK_FAULT_SAFEARRAY_CREATE = 2,  // SafeArrayCreateVector
    PELK_FAULT_SAFEARRAY_ACCESS = 3,  // SafeArrayAccessData
    PELK_FAULT_LOCK_INIT = 4,       // InitializeCriticalSectionAndSpinCount
    PELK_FAULT_TEXT_CONVERSION = 5,  // MultiByteToWideChar reports an insufficient buffer
    PELK_FAULT_COUNT = 6
};

#endif  // PELK_FAULT_POINTS_H
