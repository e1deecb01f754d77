/*
 * Looks up the guide texts for a locale from a JSON document compiled into the program. A call to
 * guide goes to built_in_guides, which on first use has Guides::read_json parse the document and
 * keeps the result on the heap; later calls only pick a member of it. Two record descriptions tie
 * JSON keys to struct members, the outer one using the inner one for each language. What callers
 * receive are references into that single shared copy.
 */
#include "takeout/guide.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "json/fields.h"

// The guide document, generated from core/src/resources/takeout-guide.json.
namespace norvex::embedded {
// The extern is needed because a const object at namespace scope would otherwise have internal
// linkage and not refer to the definition elsewhere.
extern const std::string_view takeout_guide;
}  // namespace norvex::embedded

namespace norvex::takeout_guide {

namespace {

// Built on the first call as a function-local static, so its initialization is thread-safe and
// does not depend on the order of other globals.
const json::Record<Guide>& guide_record() {
    static const json::Record<Guide> record("Guide", {
                                                         json::required("intro", &Guide::intro),
                                                         json::required("action", &Guide::action),
                                                         json::required("working", &Guide::working),
                                                         json::required("saved", &Guide::saved),
                                                         json::required("failure", &Guide::failure),
                                                         json::required("privacy", &Guide::privacy),
                                                         json::required("structure", &Guide::structure),
                                                         json::required("format", &Guide::format),
                                                         json::required("sections", &Guide::sections),
                                                         json::required("extract", &Guide::extract),
                                                         json::required("relations", &Guide::relations),
                                                         json::required("example_hint", &Guide::example_hint),
                                                         json::required("compatibility", &Guide::compatibility),
                                                     });
    return record;
}

const json::Record<Guides>& guides_record() {
    static const json::Record<Guides> record("Guides", {
                                                           json::required("example", &Guides::example),
                                                           json::required("en", &Guides::en, guide_record()),
                                                           json::required("hu", &Guides::hu, guide_record()),
                                                           json::required("ro", &Guides::ro, guide_record()),
                                                       });
    return record;
}

// The document is part of the program: one that does not read is a broken
// build, and the export page has nothing sensible to show without it.
[[noreturn]] void stop(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

const Guides& built_in_guides() {
    static std::once_flag parsed_once;
    // Never destroyed: the texts are borrowed for the life of the process.
    static const Guides* parsed = nullptr;
    // Concurrent first callers wait here until parsed is set. A failed read aborts inside the
    // lambda, so the dereference below never meets a null pointer.
    std::call_once(parsed_once, [] {
        auto read = Guides::read_json(embedded::takeout_guide);
        if (!read) stop("valid financial export guide");
        parsed = new Guides(std::move(*read));
    });
    return *parsed;
}

}  // namespace

// A document that does not read is reported to the caller in the result; only built_in_guides
// turns that into an abort.
json::JsonResult<Guides> Guides::read_json(std::string_view text) { return guides_record().read_json(text); }

LocaleGuide guide(Locale locale) {
    const Guides& all = built_in_guides();
    switch (locale) {
    case Locale::Hu: return {all.hu, all.example};
    case Locale::Ro: return {all.ro, all.example};
    // English leaves the switch for the final return, which also gives the function a value after
    // the last case.
    case Locale::En: break;
    }
    return {all.en, all.example};
}

}  // namespace norvex::takeout_guide
