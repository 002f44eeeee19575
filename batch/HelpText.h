#pragma once
// The texts of --help and --version (UTF-8; converted where they are printed).

#include <string_view>

namespace namoru::batch {

extern const std::string_view kHelpText;
std::string_view VersionText();

}  // namespace namoru::batch
