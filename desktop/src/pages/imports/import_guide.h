#pragma once
// The import guide of the imports page: a folding card that explains the two
// review steps and the proposal file, with an example to copy.

#include <array>
#include <string_view>
#include <vector>

#include "base/locale.h"

namespace norvex::views::import_guide {

struct ImportGuideSection {
    std::string_view title;
    std::vector<std::string_view> items;
};

// The guide's texts in one language, shown as stored.
struct ImportGuideTexts {
    std::string_view title;
    std::string_view intro;
    std::string_view steps_heading;
    std::array<std::string_view, 3> steps;
    std::string_view format_heading;
    std::array<ImportGuideSection, 3> sections;
    std::string_view example_heading;
    std::string_view example_hint;
    std::string_view copy_label;
    std::string_view copied_label;
};

const ImportGuideTexts& guide_texts(Locale locale);

}  // namespace norvex::views::import_guide
