// Builds without the component: --via-component says so.
#include "component_decode.h"
#include "report.h"

namespace pelk {

bool decode_via_component(const std::string &, const std::string &, const std::string &, bool, Summary &) {
    throw Failure("this pelk was built without the PelkNative component");
}

}  // namespace pelk
