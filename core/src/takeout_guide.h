#pragma once
// The texts of the export page's guide in the three languages, with one
// example command, as read from the program's built-in guide document.

#include <map>
#include <string>
#include <string_view>

#include "json/error.h"

namespace norvex::takeout_guide {

// The texts of one language.
struct Guide {
    std::string intro;
    std::string action;
    std::string working;
    std::string saved;
    std::string failure;
    std::string privacy;
    std::string structure;
    std::string format;
    std::map<std::string, std::string> sections;  // per top-level section of the export, by its name
    std::string extract;
    std::string relations;
    std::string example_hint;
    std::string compatibility;

    bool operator==(const Guide&) const = default;
};

struct Guides {
    std::string example;  // a shell command that extracts data from an export file
    Guide en;
    Guide hu;
    Guide ro;

    bool operator==(const Guides&) const = default;

    // Object or array form of both records; unknown keys are skipped.
    static json::JsonResult<Guides> read_json(std::string_view text);
};

}  // namespace norvex::takeout_guide
