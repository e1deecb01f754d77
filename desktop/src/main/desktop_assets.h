#pragma once
// The application's asset source: the icons built into the program under
// "norvex/", and every other path passed on to the UI kit's own assets.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui.h"

namespace norvex {

class DesktopAssets final : public ui::AssetSource {
public:
    // `kit_assets`: the UI kit's built-in assets; none means it holds nothing.
    explicit DesktopAssets(std::shared_ptr<ui::AssetSource> kit_assets = nullptr);

    // An own icon by its exact path, no asset for the empty path, else what
    // the UI kit holds; an error when nobody holds the path.
    Result<std::optional<std::string_view>, std::string> load(std::string_view path) override;
    // "norvex" lists the own icons (the maker marks excepted); any other
    // path is the UI kit's.
    Result<std::vector<std::string>, std::string> list(std::string_view path) override;

private:
    std::shared_ptr<ui::AssetSource> kit_assets_;
};

}  // namespace norvex
