#pragma once
// Where SVG icons and other assets come from, by path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace norvex::ui {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The asset's bytes (valid while the source lives), no asset, or an error.
    virtual Result<std::optional<std::string_view>, std::string> load(std::string_view path) = 0;
    virtual Result<std::vector<std::string>, std::string> list(std::string_view path) = 0;
};

}  // namespace norvex::ui
