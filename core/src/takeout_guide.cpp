/*
 * Reads the guide's JSON text into Guides through two record descriptions that tie each key to its
 * member, with the description of one language nested three times in the outer one.
 */
#include "takeout_guide.h"

#include "json/fields.h"

namespace norvex::takeout_guide {

namespace {

// The description is built on the first call and then shared by all three languages.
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

// Calling guide_record inside the initializer ensures that the nested description exists before
// this one uses it.
const json::Record<Guides>& guides_record() {
    static const json::Record<Guides> record("Guides", {
        json::required("example", &Guides::example),
        json::required("en", &Guides::en, guide_record()),
        json::required("hu", &Guides::hu, guide_record()),
        json::required("ro", &Guides::ro, guide_record()),
    });
    return record;
}

}  // namespace

json::JsonResult<Guides> Guides::read_json(std::string_view text) { return guides_record().read_json(text); }

}  // namespace norvex::takeout_guide
