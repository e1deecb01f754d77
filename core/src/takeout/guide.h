#pragma once
// The texts of the export page's guide in the three languages, with one
// example command. They live in a document built into the program, read
// once on first use and kept, unchanged, for the life of the process.

#include <map>
#include <string>
#include <string_view>

#include "base/locale.h"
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

// One language's texts and the shared example, borrowed from the built-in
// table (valid for the life of the process).
struct LocaleGuide {
    const Guide& texts;
    std::string_view example;
};

// Every locale has texts of its own: there is no fallback between them. Any
// thread may call it; the first call reads the built-in document.
LocaleGuide guide(Locale locale);

}  // namespace norvex::takeout_guide
