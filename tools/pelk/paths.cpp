#include "paths.h"

namespace pelk {

std::string output_path(const std::string &input, const std::string &output, const std::string &output_dir,
                        const std::string &extension) {
    if (!output.empty()) return output;
    if (input == "-") return "-";
    const auto slash = input.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : input.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    if (!output_dir.empty()) folder = output_dir.back() == '/' ? output_dir : output_dir + "/";
    return folder + base + extension;
}

}  // namespace pelk
