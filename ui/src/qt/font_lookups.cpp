/*
 * Works out, once per font, which glyphs the font's GSUB and GPOS tables can change or tie to
 * their neighbours, so that text can be measured in pieces. The constructor hands the font's raw
 * tables to HarfBuzz and walks the lookups that default features reach, partly through HarfBuzz
 * and partly by reading the bytes directly. The results are a set of contextual glyphs, a list of
 * single substitutions, and offsets of class definitions and mark coverages that are consulted
 * again for each query. role() and may_replace() then answer from that state without shaping
 * anything. Whatever the walk cannot follow leaves the font unusable, and role() then calls every
 * glyph contextual.
 */
#include "qt/font_lookups.h"

#include <hb-ot.h>
#include <hb.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

namespace norvex::ui::qt {
namespace {

constexpr hb_tag_t kGsub = HB_TAG('G', 'S', 'U', 'B');
constexpr hb_tag_t kGpos = HB_TAG('G', 'P', 'O', 'S');

// Features the shaper leaves off unless asked for (or, for fractions, unless
// the text holds a fraction slash, which no measured piece may hold). Every
// other feature is taken as on: a feature wrongly thought on only makes more
// glyphs contextual.
bool off_by_default(hb_tag_t tag) {
    static constexpr std::array<std::string_view, 34> kOff{
        "aalt", "afrc", "c2pc", "c2sc", "case", "cpsp", "cswh", "dlig", "dnom", "frac", "hist", "hlig",
        "jalt", "lnum", "nalt", "numr", "onum", "ordn", "ornm", "pcap", "pnum", "salt", "sinf", "smcp",
        "subs", "sups", "swsh", "titl", "tnum", "unic", "zero", "ruby", "hngl", "mgrk"};
    // hb_tag_to_string writes exactly four characters and no terminator, so the view below is
    // given its length explicitly.
    char name[4];
    hb_tag_to_string(tag, name);
    const std::string_view s(name, 4);
    if (std::find(kOff.begin(), kOff.end(), s) != kOff.end()) return true;
    // Stylistic sets and character variants are matched by prefix and two digits instead of being
    // listed: "ss01" and "cv12" are off by default, while "ssty" fails the digit test and counts
    // as on.
    const bool numbered = s[2] >= '0' && s[2] <= '9' && s[3] >= '0' && s[3] <= '9';
    return numbered && (s.substr(0, 2) == "ss" || s.substr(0, 2) == "cv");
}

// Big-endian reading of a table, every read bounds-checked.
class Bytes {
public:
    // Keeps a reference, not a copy, so the byte array must outlive the reader.
    explicit Bytes(const QByteArray& data) : data_(data) {}
    bool has(std::size_t at, std::size_t n) const { return at + n <= static_cast<std::size_t>(data_.size()); }
    // A read past the end yields 0 and sets broken_ for good. Callers can therefore follow counts
    // and offsets without checking each one, and ask broken() once before they rely on the result.
    std::uint16_t u16(std::size_t at) const {
        if (!has(at, 2)) {
            broken_ = true;
            return 0;
        }
        // Read as unsigned bytes so that values from 0x80 up are not sign-extended: 0x01 0xF4
        // gives 500.
        const auto* p = reinterpret_cast<const unsigned char*>(data_.constData()) + at;
        return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2); }
    bool broken() const { return broken_; }

    // Class of `glyph` in the class definition at `at` (0 when not listed).
    std::uint16_t class_of(std::size_t at, std::uint32_t glyph) const {
        const std::uint16_t format = u16(at);
        // Format 1 is an array of classes for consecutive glyphs. With start 10 and count 3, glyph
        // 12 is read at at + 6 + 4, and glyph 13 falls outside and gets class 0.
        if (format == 1) {
            const std::uint32_t start = u16(at + 2), count = u16(at + 4);
            return glyph >= start && glyph < start + count ? u16(at + 6 + 2 * (glyph - start)) : 0;
        }
        if (format == 2) {
            const std::uint16_t ranges = u16(at + 2);
            // Format 2 is a list of six-byte records: first glyph, last glyph (inclusive), class.
            for (std::uint16_t i = 0; i < ranges; ++i) {
                const std::size_t r = at + 4 + 6u * i;
                if (glyph >= u16(r) && glyph <= u16(r + 2)) return u16(r + 4);
            }
        }
        // An unknown format also ends here. is_contextual() takes class 0 as contextual, so the
        // doubt falls on the cautious side.
        return 0;
    }
    // Format 1 lists single glyphs, format 2 lists inclusive ranges in six-byte records whose
    // third value, a coverage index, is not needed here. Both formats keep their count at the same
    // place.
    bool covers(std::size_t at, std::uint32_t glyph) const {
        const std::uint16_t format = u16(at), count = u16(at + 2);
        for (std::uint16_t i = 0; i < count; ++i) {
            if (format == 1 && u16(at + 4 + 2u * i) == glyph) return true;
            if (format == 2 && glyph >= u16(at + 4 + 6u * i) && glyph <= u16(at + 6 + 6u * i)) return true;
        }
        return false;
    }

private:
    const QByteArray& data_;
    mutable bool broken_ = false;
};

// A value record holds one 16-bit field for each bit set in its format: 0x0005 has two bits set,
// so the record takes 4 bytes, and format 0 takes none.
std::size_t value_record_size(std::uint16_t format) {
    return 2u * static_cast<std::size_t>(__builtin_popcount(format));
}

}  // namespace

// All state behind FontLookups. HarfBuzz keeps a pointer to this object for its table callback, so
// it must stay at one address while the face exists; the unique_ptr in FontLookups provides that.
struct FontLookups::Tables {
    QRawFont font;
    // Font tables by tag, filled by table(). HarfBuzz's blobs point straight into these arrays, so
    // an entry must not be changed or removed once loaded. A std::map keeps its entries in place
    // when others are added.
    std::map<hb_tag_t, QByteArray> data;
    hb_face_t* face = nullptr;
    hb_font_t* hb_font = nullptr;
    bool usable = false;
    // Glyphs that HarfBuzz reports before, in or after the match of a lookup other than a single
    // substitution. Glyphs known only through class 0 or a mark coverage are not in here;
    // is_contextual() checks those separately.
    hb_set_t* contextual = hb_set_create();
    // Union of the inputs of every lookup in singles, which lets role() dismiss most glyphs with
    // one test.
    hb_set_t* replaced = hb_set_create();
    // One single-substitution lookup and the glyphs it acts on. The set is owned by the enclosing
    // Tables and freed in its destructor, as Single itself frees nothing.
    struct Single {
        unsigned lookup;
        hb_set_t* input;
    };
    std::vector<Single> singles;
    // Class definitions (table, offset) whose class 0, which holds every glyph
    // they do not list, takes part in some rule: such glyphs are contextual.
    std::vector<std::pair<hb_tag_t, std::size_t>> zero_classes;
    // Mark coverages of attachment lookups: those lookups act on these glyphs only.
    std::vector<std::pair<hb_tag_t, std::size_t>> mark_coverages;

    explicit Tables(const QRawFont& f) : font(f) {}
    // The body runs before the members are destroyed, so the HarfBuzz font and face are released
    // while the arrays in data, which their blobs borrow, still exist.
    ~Tables() {
        for (Single& s : singles) hb_set_destroy(s.input);
        hb_set_destroy(contextual);
        hb_set_destroy(replaced);
        if (hb_font) hb_font_destroy(hb_font);
        if (face) hb_face_destroy(face);
    }

    // Loads a table on first use. An absent table is kept as an empty array, so the font is asked
    // for it only once.
    const QByteArray& table(hb_tag_t tag) {
        auto it = data.find(tag);
        if (it == data.end()) {
            char name[4];
            hb_tag_to_string(tag, name);
            it = data.emplace(tag, font.fontTable(name)).first;
        }
        return it->second;
    }

    // HarfBuzz's callback for a table. The blob borrows the cached bytes without a destroy
    // function, which is why data has to outlive the face.
    static hb_blob_t* reference(hb_face_t*, hb_tag_t tag, void* self) {
        const QByteArray& bytes = static_cast<Tables*>(self)->table(tag);
        return hb_blob_create(bytes.constData(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                              nullptr);
    }

    std::vector<unsigned> applicable_lookups(hb_tag_t table_tag) const;
    bool read(hb_tag_t table_tag);
    void read_subtable(hb_tag_t table_tag, const Bytes& bytes, unsigned type, std::size_t at);
    bool is_contextual(std::uint32_t glyph) const;
    // What single substitution `s` may turn `glyph` into (besides itself).
    hb_set_t* replacements(const Single& s, std::uint32_t glyph) const {
        // The closure adds what the lookup produces to the set it is given, so the set starts with
        // the glyph, which is removed again at the end. For a lookup that turns 20 into 35, {20}
        // becomes {20, 35} and then {35}. The caller must destroy the returned set.
        hb_set_t* out = hb_set_create();
        hb_set_add(out, glyph);
        hb_ot_layout_lookup_substitute_closure(face, s.lookup, out);
        hb_set_del(out, glyph);
        return out;
    }
};

// Gathers lookups over all scripts and languages at once, because a glyph's role is asked for
// without naming either.
std::vector<unsigned> FontLookups::Tables::applicable_lookups(hb_tag_t table_tag) const {
    std::vector<unsigned> features;
    // Called with a null count, HarfBuzz only returns the total. The second call fills the array
    // and sets n to the number actually written.
    const unsigned feature_count = hb_ot_layout_table_get_feature_tags(face, table_tag, 0, nullptr, nullptr);
    std::vector<hb_tag_t> tags(feature_count);
    unsigned n = feature_count;
    hb_ot_layout_table_get_feature_tags(face, table_tag, 0, &n, tags.data());
    for (unsigned i = 0; i < n; ++i) {
        if (!off_by_default(tags[i])) features.push_back(i);
    }
    // A language's required feature applies whatever its tag.
    const unsigned script_count = hb_ot_layout_table_get_script_tags(face, table_tag, 0, nullptr, nullptr);
    for (unsigned s = 0; s < script_count; ++s) {
        const unsigned languages = hb_ot_layout_script_get_language_tags(face, table_tag, s, 0, nullptr, nullptr);
        // One pass more than there are languages, for the script's default language system: with
        // two languages, l runs 0, 1, 2 and the last stands for the default.
        for (unsigned l = 0; l <= languages; ++l) {
            const unsigned language = l == languages ? HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX : l;
            unsigned feature = 0;
            if (hb_ot_layout_language_get_required_feature(face, table_tag, s, language, &feature, nullptr))
                features.push_back(feature);
        }
    }
    std::vector<unsigned> lookups;
    for (unsigned feature : features) {
        const unsigned count = hb_ot_layout_feature_get_lookups(face, table_tag, feature, 0, nullptr, nullptr);
        std::vector<unsigned> found(count);
        unsigned got = count;
        hb_ot_layout_feature_get_lookups(face, table_tag, feature, 0, &got, found.data());
        lookups.insert(lookups.end(), found.begin(), found.begin() + got);
    }
    // Features often share lookups, and a required feature may already be in the list. Without
    // this step a lookup would be read several times: {3, 1, 3} becomes {1, 3}.
    std::sort(lookups.begin(), lookups.end());
    lookups.erase(std::unique(lookups.begin(), lookups.end()), lookups.end());
    return lookups;
}

// Records what the glyph sets collected in read() do not cover: rules that name class 0, which has
// no list of its glyphs, and the mark coverages of attachment lookups. It only appends offsets;
// is_contextual() evaluates them for each glyph.
void FontLookups::Tables::read_subtable(hb_tag_t table_tag, const Bytes& b, unsigned type, std::size_t at) {
    const bool gsub = table_tag == kGsub;
    const std::uint16_t format = b.u16(at);
    // The same two kinds of contextual lookup carry different type numbers in GSUB and GPOS.
    const bool context = (gsub && type == 5) || (!gsub && type == 7);
    const bool chain = (gsub && type == 6) || (!gsub && type == 8);
    // Rules of class-based contexts that name class 0.
    // `count_at`: the sequence's glyph count; `values_at`: its first class
    // value; `skip_first`: 1 when the first glyph is given by the coverage.
    auto scan_classes = [&](std::size_t rule, std::size_t count_at, std::size_t values_at, std::size_t skip_first,
                            std::size_t class_def) {
        const std::uint16_t count = b.u16(rule + count_at);
        // An input sequence counts its first glyph but stores no class for it. With a count of 3
        // and skip_first 1, the classes of the second and third glyph are read at values_at and
        // values_at + 2.
        for (std::size_t i = skip_first; i < count; ++i) {
            if (b.u16(rule + values_at + 2 * (i - skip_first)) == 0) {
                zero_classes.emplace_back(table_tag, class_def);
                return;
            }
        }
    };
    // Every rule of the class rule sets whose count stands at `count_at`
    // (their offsets follow it).
    auto for_each_rule = [&](std::size_t count_at, auto&& visit) {
        const std::uint16_t sets = b.u16(at + count_at);
        for (std::uint16_t s = 0; s < sets; ++s) {
            const std::uint16_t set_offset = b.u16(at + count_at + 2 + 2u * s);
            // A zero offset means that the class has no rules. Following it would read the
            // subtable's own header as a rule set.
            if (set_offset == 0) continue;
            const std::size_t set = at + set_offset;
            for (std::uint16_t r = 0, rules = b.u16(set); r < rules; ++r) visit(set + b.u16(set + 2 + 2u * r));
        }
    };
    if (context && format == 2) {
        const std::size_t class_def = at + b.u16(at + 4);
        // In these rules the glyph count comes first, then the lookup count, and the classes start
        // at byte 4.
        for_each_rule(6, [&](std::size_t rule) { scan_classes(rule, 0, 4, 1, class_def); });
    } else if (chain && format == 2) {
        const std::size_t backtrack = at + b.u16(at + 4), input = at + b.u16(at + 6), lookahead = at + b.u16(at + 8);
        for_each_rule(10, [&](std::size_t rule) {
            // The three sequences follow each other, so each start depends on the lengths before
            // it. With 2 backtrack glyphs input_at is 2 + 4 = 6; with 3 input glyphs, two of them
            // stored, ahead_at is 6 + 2 + 4 = 12. The test for an input count of 0 keeps the
            // unsigned subtraction from wrapping.
            const std::size_t back_count = b.u16(rule);
            scan_classes(rule, 0, 2, 0, backtrack);
            const std::size_t input_at = 2 + 2 * back_count;
            scan_classes(rule, input_at, input_at + 2, 1, input);
            const std::size_t input_count = b.u16(rule + input_at);
            const std::size_t ahead_at = input_at + 2 + 2 * (input_count > 0 ? input_count - 1 : 0);
            scan_classes(rule, ahead_at, ahead_at + 2, 0, lookahead);
        });
    } else if (!gsub && type == 2 && format == 2) {
        // A pair whose second glyph is in class 0 of the second class definition.
        const std::size_t size1 = value_record_size(b.u16(at + 4)), size2 = value_record_size(b.u16(at + 6));
        const std::size_t class_def2 = at + b.u16(at + 10);
        const std::uint16_t class1_count = b.u16(at + 12), class2_count = b.u16(at + 14);
        // Each row holds one cell for every second class. With size1 2, size2 0 and 5 classes a
        // row takes 10 bytes, so the row for c1 = 3 starts 30 bytes after the first.
        const std::size_t row_size = class2_count * (size1 + size2);
        for (std::uint16_t c1 = 0; c1 < class1_count; ++c1) {
            const std::size_t record = at + 16 + c1 * row_size;
            bool moves = false;
            // Only the row's first cell, the one for second class 0, is examined. If all its
            // fields are zero in every row, glyphs outside the second class definition move
            // nothing and need not become contextual.
            for (std::size_t i = 0; i < size1 + size2; i += 2) moves = moves || b.u16(record + i) != 0;
            if (moves) {
                zero_classes.emplace_back(table_tag, class_def2);
                break;
            }
        }
    } else if (!gsub && (type == 4 || type == 5 || type == 6) && format == 1) {
        mark_coverages.emplace_back(table_tag, at + b.u16(at + 2));
    }
}

// Returns false when the table holds something this reading cannot follow, which makes the whole
// font unusable. A missing table has no effect on shaping and so counts as read.
bool FontLookups::Tables::read(hb_tag_t table_tag) {
    const QByteArray& bytes = table(table_tag);
    if (bytes.isEmpty()) return true;
    // One reader serves the whole table, so a bad read anywhere in it is still seen by the later
    // broken() checks.
    const Bytes b(bytes);
    const std::size_t list = b.u16(8);
    const std::uint16_t lookup_count = b.u16(list);
    const bool gsub = table_tag == kGsub;
    const unsigned extension = gsub ? 7 : 9;
    for (unsigned index : applicable_lookups(table_tag)) {
        if (index >= lookup_count) return false;
        const std::size_t lookup = list + b.u16(list + 2 + 2 * index);
        const unsigned declared = b.u16(lookup);
        unsigned type = declared;
        const std::uint16_t flag = b.u16(lookup + 2);
        // Skipping base glyphs or ligatures would let glyphs on either side
        // of a measured piece see each other.
        if (flag & 0x0006) return false;
        const std::uint16_t subtables = b.u16(lookup + 4);
        for (std::uint16_t s = 0; s < subtables; ++s) {
            std::size_t at = lookup + b.u16(lookup + 6 + 2u * s);
            // Compared with declared, not type: type is overwritten with the wrapped type on the
            // first pass, and the later subtables still have to be unwrapped. The 32-bit offset
            // counts from the extension subtable itself, so the type is read before at moves on.
            if (declared == extension) {
                // Every subtable of an extension lookup has the same type.
                type = b.u16(at + 2);
                at += b.u32(at + 4);
            }
            if (!(gsub && type == 1)) read_subtable(table_tag, b, type, at);
        }
        const bool attachment = !gsub && (type == 4 || type == 5 || type == 6);
        if (b.broken()) return false;
        if (attachment) continue;  // acts on marks only: their coverages are kept above
        hb_set_t* before = hb_set_create();
        hb_set_t* input = hb_set_create();
        hb_set_t* after = hb_set_create();
        hb_set_t* output = hb_set_create();
        hb_ot_layout_lookup_collect_glyphs(face, table_tag, index, before, input, after, output);
        // A single substitution looks at no neighbour, so its input is kept apart and passes to
        // singles. Every other lookup that gets this far, single positioning included, makes all
        // the glyphs it matches contextual, and its input set is freed here.
        if (gsub && type == 1) {
            hb_set_union(replaced, input);
            singles.push_back({index, input});
        } else {
            hb_set_union(contextual, before);
            hb_set_union(contextual, input);
            hb_set_union(contextual, after);
            hb_set_destroy(input);
        }
        hb_set_destroy(output);
        hb_set_destroy(before);
        hb_set_destroy(after);
    }
    // Also catches a table cut short in its header when no lookup applied and the loop never ran.
    return !b.broken();
}

bool FontLookups::Tables::is_contextual(std::uint32_t glyph) const {
    if (hb_set_has(contextual, glyph)) return true;
    if (hb_ot_layout_get_glyph_class(face, glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK) return true;
    // table() is not const because it can fill the cache. The tags stored here were loaded by
    // read(), so these calls only find existing entries.
    auto& self = const_cast<Tables&>(*this);
    for (const auto& [tag, at] : zero_classes) {
        if (Bytes(self.table(tag)).class_of(at, glyph) == 0) return true;
    }
    for (const auto& [tag, at] : mark_coverages) {
        if (Bytes(self.table(tag)).covers(at, glyph)) return true;
    }
    return false;
}

// usable stays false until the last line, so each early return leaves a font whose glyphs are all
// contextual and whose face() is null.
FontLookups::FontLookups(const QRawFont& font) : tables_(std::make_unique<Tables>(font)) {
    Tables& t = *tables_;
    if (!font.isValid()) return;
    // Tables the reading does not follow: morphing, legacy kerning, tracking, variations.
    for (const char* name : {"morx", "mort", "kerx", "kern", "trak", "fvar", "avar"}) {
        if (!font.fontTable(name).isEmpty()) return;
    }
    t.face = hb_face_create_for_tables(&Tables::reference, &t, nullptr);
    t.hb_font = hb_font_create(t.face);
    // GPOS is not read when GSUB already failed.
    t.usable = t.read(kGsub) && t.read(kGpos);
}

// Defaulted here because destroying the unique_ptr needs the full definition of Tables, which the
// header only declares.
FontLookups::~FontLookups() = default;

bool FontLookups::usable() const { return tables_->usable; }

hb_face_t* FontLookups::face() const { return tables_->usable ? tables_->face : nullptr; }

// Needs only the HarfBuzz font, so it also works when the layout tables were read but found
// unusable.
std::uint32_t FontLookups::nominal_glyph(char32_t ch) const {
    hb_codepoint_t glyph = 0;
    if (!tables_->hb_font || !hb_font_get_nominal_glyph(tables_->hb_font, ch, &glyph)) return 0;
    return glyph;
}

GlyphRole FontLookups::role(std::uint32_t glyph) const {
    const Tables& t = *tables_;
    // Tested before replaced, since a glyph can be the input of a single substitution and also
    // take part in a contextual rule.
    if (!t.usable || t.is_contextual(glyph)) return GlyphRole::Contextual;
    if (!hb_set_has(t.replaced, glyph)) return GlyphRole::Untouched;
    for (const Tables::Single& s : t.singles) {
        if (!hb_set_has(s.input, glyph)) continue;
        hb_set_t* outputs = t.replacements(s, glyph);
        bool plain = true;
        // Each possible output must itself be left alone by the other lookups. If 20 becomes 35
        // and 35 is the input of another single substitution, 20 is reported as contextual.
        // HB_SET_VALUE_INVALID makes the iteration start at the first member.
        for (hb_codepoint_t out = HB_SET_VALUE_INVALID; plain && hb_set_next(outputs, &out);)
            plain = !t.is_contextual(out) && !hb_set_has(t.replaced, out);
        hb_set_destroy(outputs);
        if (!plain) return GlyphRole::Contextual;
    }
    return GlyphRole::Replaced;
}

// Looks one substitution deep, which is enough for a Replaced glyph because role() has ruled out
// outputs that are replaced again. Asking for the glyph itself gives false, as replacements()
// leaves it out.
bool FontLookups::may_replace(std::uint32_t glyph, std::uint32_t output) const {
    for (const Tables::Single& s : tables_->singles) {
        if (!hb_set_has(s.input, glyph)) continue;
        hb_set_t* outputs = tables_->replacements(s, glyph);
        const bool found = hb_set_has(outputs, output);
        hb_set_destroy(outputs);
        if (found) return true;
    }
    return false;
}

}  // namespace norvex::ui::qt
