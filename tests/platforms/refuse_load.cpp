// A DLL whose process attach reports failure through the component's entry
// macro, for checking that the system loader then refuses it.
#include "platform.h"

namespace {

BOOL refuse_attach(HINSTANCE, DWORD reason, void *) { return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE; }

}  // namespace

PELK_MODULE_ENTRY(refuse_attach)
