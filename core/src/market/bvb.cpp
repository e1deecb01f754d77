/*
 * Reads share prices out of HTML pages by searching for tags, without building a document tree. A
 * page is cut down to its "gv" table, then to body, rows and cells, and parse_row makes a share of
 * each row or drops it. Cell text is cleaned first: tags removed, references decoded, white space
 * collapsed; only then are price and date read. The pieces passed along are views into the page,
 * which must outlive them, while finished shares own their texts. to_raw_feed_quote turns such a
 * share into the common quote form.
 */
#include "market/bvb.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text.h"
#include "base/utf8.h"
#include "market/bse.h"
#include "money/market_time.h"

namespace norvex::bvb {

namespace {

using namespace std::chrono;
using price_feeds::PriceFeedError;
using price_feeds::RawFeedQuote;
using price_feeds::UtcTime;

constexpr std::size_t npos = std::string_view::npos;

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters are
// never altered.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first position at or after `from` where `needle` (ASCII lower case)
// occurs, letters compared without case.
std::size_t find_folded(std::string_view hay, std::string_view needle, std::size_t from) {
    // Must come before the subtraction, which is unsigned and would wrap to a huge number for a
    // needle longer than the text.
    if (needle.size() > hay.size()) return npos;
    const std::size_t last = hay.size() - needle.size();
    // A start beyond the last possible position skips the loop and gives npos, so callers may pass
    // an index just past the end.
    for (std::size_t at = from; at <= last; ++at) {
        std::size_t i = 0;
        while (i < needle.size() && fold(hay[at + i]) == needle[i]) ++i;
        if (i == needle.size()) return at;
    }
    return npos;
}

bool ends_tag_name(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// Where "<tag" starts an element of exactly that name.
std::size_t find_opening(std::string_view html, std::string_view opening, std::size_t from) {
    for (;;) {
        const std::size_t at = find_folded(html, opening, from);
        if (at == npos) return npos;
        const std::size_t after = at + opening.size();
        // The name has to end here, otherwise a search for "b" would stop at "body" or "br". An
        // opening at the very end of the text does not count.
        if (after < html.size() && ends_tag_name(html[after])) return at;
        from = at + 1;
    }
}

// The content is a view into the searched text, not a copy.
struct Element {
    std::string_view content;
    std::size_t next = 0;  // just past the closing tag
};

// The element runs from the end of its opening tag, attributes skipped, to the first closing tag
// of that name; nesting is not counted. An opening or closing tag that is missing gives nothing.
std::optional<Element> element_from(std::string_view html, std::string_view tag, std::size_t from) {
    const std::string lower = text::ascii_lower(tag);
    const std::string opening = "<" + lower;
    const std::string closing = "</" + lower + ">";
    const std::size_t start = find_opening(html, opening, from);
    if (start == npos) return std::nullopt;
    const std::size_t open_end = html.find('>', start + opening.size());
    if (open_end == npos) return std::nullopt;
    // The closing tag is matched without regard to case but must have no space before its ">".
    const std::size_t close = find_folded(html, closing, open_end + 1);
    if (close == npos) return std::nullopt;
    return Element{html.substr(open_end + 1, close - open_end - 1), close + closing.size()};
}

// The length of the Unicode white-space character at the start, or 0.
std::size_t white_space_at(std::string_view rest) {
    const std::size_t length = json::utf8_sequence_length(rest);
    // Bytes that do not start a valid sequence count as ordinary text, not as white space.
    if (length == 0) return 0;
    // A character is white space if trimming leaves nothing of it, so trim alone decides what
    // counts.
    return text::trim(rest.substr(0, length)).empty() ? length : 0;
}

// The text split at white space, pieces never empty.
std::vector<std::string_view> split_white(std::string_view textv) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    // Start of the piece being read, or npos between pieces. " 1  234 " gives "1" and "234".
    std::size_t piece = npos;
    while (at < textv.size()) {
        const std::size_t white = white_space_at(textv.substr(at));
        if (white > 0) {
            if (piece != npos) pieces.push_back(textv.substr(piece, at - piece));
            piece = npos;
            at += white;
        } else {
            if (piece == npos) piece = at;
            ++at;
        }
    }
    // A piece that reaches the end of the text has no white space after it to close it.
    if (piece != npos) pieces.push_back(textv.substr(piece));
    return pieces;
}

// Gives -1 for anything that is not a digit in the chosen base, so "a" is 10 in hex and refused in
// decimal.
int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#65", "#x41", optionally with "+" after "#" or "#x".
std::optional<char32_t> numeric_reference(std::string_view name) {
    if (name.empty() || name[0] != '#') return std::nullopt;
    name.remove_prefix(1);
    // Only a lower-case "x" selects hex; an upper-case one is then read as a decimal digit and
    // refused.
    const bool hex = !name.empty() && name[0] == 'x';
    if (hex) name.remove_prefix(1);
    if (!name.empty() && name[0] == '+') name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : name) {
        const int digit = digit_value(c, hex);
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Tested after every digit, so the value is at most 32 bits wide before the next
        // multiplication and cannot overflow, however long the name is.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // Surrogates and values above U+10FFFF are not characters and have no UTF-8 form.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

std::optional<std::string> reference_text(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> NAMED = {{
        {"lt", "<"},
        {"gt", ">"},
        {"amp", "&"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", " "},
    }};
    for (const auto& [key, value] : NAMED) {
        // Names are compared exactly, so "AMP" is not taken for "amp".
        if (name == key) return std::string(value);
    }
    if (auto code = numeric_reference(name)) {
        std::string out;
        json::append_utf8(out, *code);
        return out;
    }
    return std::nullopt;
}

// Each tag leaves a space, so texts on both sides of a line break do not run together. The surplus
// spaces are collapsed later by clean_cell_text.
std::string strip_tags(std::string_view fragment) {
    std::string out;
    out.reserve(fragment.size());
    for (std::size_t at = 0; at < fragment.size();) {
        const char c = fragment[at];
        if (c == '<') {
            out.push_back(' ');
            const std::size_t end = fragment.find('>', at + 1);
            // A "<" that is never closed drops the rest of the fragment.
            at = end == npos ? fragment.size() : end + 1;
        } else {
            // A stray ">" outside a tag is dropped too.
            if (c != '>') out.push_back(c);
            ++at;
        }
    }
    return out;
}

std::string decode_references(std::string_view textv) {
    std::string out;
    out.reserve(textv.size());
    // The next ";" is shared by every "&" before it, so it is looked for once.
    std::size_t semicolon = 0;
    // Needed beside the position because npos is also a real answer: once no semicolon is found,
    // none can follow and the search is not repeated.
    bool semicolon_known = false;
    for (std::size_t at = 0; at < textv.size();) {
        if (textv[at] != '&') {
            out.push_back(textv[at++]);
            continue;
        }
        // Searches again only when the remembered semicolon lies behind the current position.
        if (!semicolon_known || (semicolon != npos && semicolon < at)) {
            semicolon = textv.find(';', at + 1);
            semicolon_known = true;
        }
        if (semicolon != npos) {
            if (auto decoded = reference_text(textv.substr(at + 1, semicolon - at - 1))) {
                out += *decoded;
                // Goes on after the semicolon, so decoded text is not decoded a second time.
                at = semicolon + 1;
                continue;
            }
        }
        // An ampersand that starts no known reference is kept, and the scan moves on by one byte.
        // A later ampersand can still use the same semicolon.
        out.push_back('&');
        ++at;
    }
    return out;
}

// Digits with an optional leading "+" (and "-" when signed); values past a
// million are refused, no field here comes near them.
std::optional<std::int64_t> read_number(std::string_view textv, bool allow_minus) {
    bool negative = false;
    if (!textv.empty() && (textv[0] == '+' || (allow_minus && textv[0] == '-'))) {
        negative = textv[0] == '-';
        textv.remove_prefix(1);
    }
    // A sign with no digits after it is refused, like an empty text.
    if (textv.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : textv) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked inside the loop so that a long run of digits is refused before it can overflow.
        // Exactly 1,000,000 still passes.
        if (value > 1'000'000) return std::nullopt;
    }
    return negative ? -value : value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and read_number then refuses the empty one.
std::vector<std::string_view> split_at(std::string_view textv, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = textv.find(separator);
        // Without a further separator the position is npos, and substr takes all that is left.
        parts.push_back(textv.substr(0, at));
        if (at == npos) return parts;
        textv.remove_prefix(at + 1);
    }
}

std::optional<sys_days> read_date(std::string_view piece) {
    if (piece == "-" || text::ascii_iequals(piece, "n/a")) return std::nullopt;
    std::vector<std::string_view> parts;
    std::array<int, 3> order{};  // positions of day, month, year
    // The separator decides the order of the parts. "05.03.2024", "03/05/2024" and "2024-03-05"
    // all mean 5 March 2024.
    if (piece.find('.') != npos) {
        parts = split_at(piece, '.');
        order = {0, 1, 2};
    } else if (piece.find('/') != npos) {
        parts = split_at(piece, '/');
        order = {1, 0, 2};
    } else if (piece.find('-') != npos) {
        parts = split_at(piece, '-');
        order = {2, 1, 0};
        // "%Y-%m-%d": digits only in every part.
        if (parts.size() == 3 && (parts[0].empty() || parts[0][0] == '+')) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (parts.size() != 3) return std::nullopt;
    auto d = read_number(parts[order[0]], false);
    auto m = read_number(parts[order[1]], false);
    auto y = read_number(parts[order[2]], true);
    // A year with a minus gets through read_number but always fails this range.
    if (!d || !m || !y || *y < 1990 || *y > 2100) return std::nullopt;
    const year_month_day date{year(static_cast<int>(*y)), month(static_cast<unsigned>(*m)),
                              day(static_cast<unsigned>(*d))};
    // The plain numbers are tested as well as the date, because the calendar types keep day and
    // month in one byte: a day of 259 could end up as 3 and look valid. The last test refuses
    // dates such as 30 February.
    if (*d > 31 || *m > 12 || !date.ok()) return std::nullopt;
    return sys_days(date);
}

// Takes hours and minutes with optional seconds. "2:05" with "PM" is 14:05, "12:05" with "AM" is
// 00:05, and "12:05" with "PM" stays 12:05. Without a mark the hour is read on the 24-hour clock.
std::optional<seconds> read_time(std::string_view piece, std::optional<std::string_view> meridiem) {
    const std::vector<std::string_view> parts = split_at(piece, ':');
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    auto h = read_number(parts[0], false);
    auto m = read_number(parts[1], false);
    auto s = parts.size() == 3 ? read_number(parts[2], false) : std::optional<std::int64_t>(0);
    if (!h || !m || !s) return std::nullopt;
    if (meridiem) {
        const std::string_view mark = *meridiem;
        if (mark.size() != 2 || fold(mark[1]) != 'm' || (fold(mark[0]) != 'a' && fold(mark[0]) != 'p')) {
            return std::nullopt;
        }
        // Together with a mark only 1 to 12 are hours, so "14:05 PM" is refused and not taken as
        // 14:05.
        if (*h < 1 || *h > 12) return std::nullopt;
        if (fold(mark[0]) == 'p' && *h < 12) *h += 12;
        if (fold(mark[0]) == 'a' && *h == 12) *h = 0;
    }
    if (*h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return hours(*h) + minutes(*m) + seconds(*s);
}

// Bucharest is two hours ahead of UTC, three in summer: from 03:00 local
// time on the last Sunday of March up to 04:00 local time on the last Sunday
// of October (the repeated hour counts as summer time).
UtcTime bucharest_to_utc(sys_days date, seconds time_of_day) {
    // Holds the wall clock time in a UTC type, so it may be compared only with bounds that are
    // wall clock times too.
    const UtcTime local = UtcTime(date) + time_of_day;
    const year y = year_month_day(date).year();
    const auto march = price_feeds::last_sunday_of_month(y, March);
    const auto october = price_feeds::last_sunday_of_month(y, October);
    bool summer = false;
    if (march && october) summer = local >= UtcTime(*march) + hours(3) && local < UtcTime(*october) + hours(4);
    // 10:00 on 1 July becomes 07:00 UTC and 10:00 on 1 January becomes 08:00 UTC. On 27 October
    // 2024, 03:30 occurs twice and becomes 00:30 UTC, the first of the two.
    return local - (summer ? hours(3) : hours(2));
}

std::optional<std::string_view> share_table(std::string_view html) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = find_folded(html, "<table", from);
        if (start == npos) return std::nullopt;
        const std::size_t tag_end = html.find('>', start + 6);
        if (tag_end == npos) return std::nullopt;
        const std::string_view tag = html.substr(start, tag_end - start);
        // The quotes are part of the search text, so an id that merely begins with "gv" does not
        // match.
        if (find_folded(tag, "id=\"gv\"", 0) != npos || find_folded(tag, "id='gv'", 0) != npos) {
            const std::size_t close = find_folded(html, "</table>", tag_end + 1);
            if (close == npos) return std::nullopt;
            return html.substr(tag_end + 1, close - tag_end - 1);
        }
        // A table tag starting before this ">" ends at it too: its text is a
        // part of this one and holds no id either.
        from = tag_end + 1;
    }
}

// Cell 0 holds the symbol and ISIN, 1 the name, 2 the price and 4 the date; cell 3 is not read.
// Symbol, price and date are required, and a row without them, such as a heading row, gives
// nothing.
std::optional<BvbParsedShare> parse_row(std::string_view row, std::uint8_t page, std::string_view fetched_at) {
    const std::vector<std::string_view> cells = find_elements(row, "td");
    if (cells.size() < 5) return std::nullopt;
    const std::string_view first = cells[0];
    std::string_view symbol_html;
    // The bold text is preferred to the link. With neither, the symbol stays empty and
    // is_share_code refuses the row.
    if (auto bold = find_element(first, "b")) {
        symbol_html = *bold;
    } else if (auto link = find_element(first, "a")) {
        symbol_html = *link;
    }
    BvbParsedShare share;
    share.symbol = text::ascii_upper(clean_cell_text(symbol_html));
    if (!bse::is_share_code(share.symbol)) return std::nullopt;
    if (auto paragraph = find_element(first, "p")) {
        std::string isin = text::ascii_upper(clean_cell_text(*paragraph));
        // A malformed ISIN is only left out; the share is kept.
        if (bse::is_isin_shape(isin)) share.isin = std::move(isin);
    }
    auto price = parse_bvb_price(clean_cell_text(cells[2]));
    if (!price) return std::nullopt;
    auto when = parse_bvb_datetime(clean_cell_text(cells[4]), fetched_at);
    if (!when) return std::nullopt;
    share.price = std::move(*price);
    share.quoted_on = std::move(when->date);
    share.quoted_at = std::move(when->market_time);
    share.name = clean_cell_text(cells[1]);
    // The symbol has passed is_share_code by now, so only letters, digits and "-./_" are added to
    // the address.
    share.source_url = std::string(SHARE_PAGE_BASE) + share.symbol;
    share.page = page;
    return share;
}

}  // namespace

std::optional<std::string_view> find_element(std::string_view html, std::string_view tag) {
    auto element = element_from(html, tag, 0);
    if (!element) return std::nullopt;
    return element->content;
}

// Each search starts just past the previous closing tag, so the contents come in document order
// and do not overlap.
std::vector<std::string_view> find_elements(std::string_view html, std::string_view tag) {
    std::vector<std::string_view> contents;
    std::size_t from = 0;
    while (auto element = element_from(html, tag, from)) {
        contents.push_back(element->content);
        from = element->next;
    }
    return contents;
}

std::string clean_cell_text(std::string_view fragment) {
    // Tags must go before references are decoded. The other way round, an encoded "<" in a name
    // would look like a tag and swallow the text after it.
    const std::string decoded = decode_references(strip_tags(fragment));
    std::string out;
    for (std::string_view piece : split_white(decoded)) {
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

// Works out which of "." and "," is the decimal sign and rewrites the price with a plain dot.
// White space is removed anywhere in it, so "1 234,50" becomes "1234.50". An empty cell, "-" and
// "n/a" mean no price.
std::optional<std::string> parse_bvb_price(std::string_view cell) {
    std::string compact;
    for (std::size_t at = 0; at < cell.size();) {
        const std::size_t white = white_space_at(cell.substr(at));
        if (white > 0) {
            at += white;
        } else {
            compact.push_back(cell[at++]);
        }
    }
    if (compact.empty() || compact == "-" || text::ascii_iequals(compact, "n/a")) return std::nullopt;
    const std::size_t last_dot = compact.rfind('.');
    const std::size_t last_comma = compact.rfind(',');
    auto remove_all = [&compact](char c) { std::erase(compact, c); };
    if (last_dot != npos && last_comma != npos) {
        // With both signs present the later one is the decimal sign: "1.234,50" and "1,234.50"
        // both become "1234.50".
        if (last_dot < last_comma) {
            remove_all('.');
            std::replace(compact.begin(), compact.end(), ',', '.');
        } else {
            remove_all(',');
        }
    } else if (last_dot != npos) {
        // A single dot is a decimal point and stays; two or more are grouping, so "1.234.567"
        // becomes "1234567".
        if (std::count(compact.begin(), compact.end(), '.') >= 2) remove_all('.');
    } else if (last_comma != npos) {
        // A single comma is a decimal sign, also before three digits: "12,5" becomes "12.5" and
        // "1,234" becomes "1.234".
        if (std::count(compact.begin(), compact.end(), ',') == 1) {
            std::replace(compact.begin(), compact.end(), ',', '.');
        } else {
            remove_all(',');
        }
    }
    // What is left may still not be a number; the shared normaliser makes that decision.
    return price_feeds::normalize_raw_price(json::Value(std::move(compact)));
}

std::optional<BvbDateTime> parse_bvb_datetime(std::string_view cell, std::string_view fetched_at,
                                              system_clock::time_point now) {
    const std::vector<std::string_view> pieces = split_white(cell);
    // At most a date, a time and an AM or PM mark. A time that is present but unreadable refuses
    // the whole cell, while a missing one only leaves the time out.
    if (pieces.empty() || pieces.size() > 3) return std::nullopt;
    auto date = read_date(pieces[0]);
    if (!date) return std::nullopt;
    std::optional<seconds> time_of_day;
    if (pieces.size() >= 2) {
        std::optional<std::string_view> meridiem;
        if (pieces.size() == 3) meridiem = pieces[2];
        time_of_day = read_time(pieces[1], meridiem);
        if (!time_of_day) return std::nullopt;
    }
    UtcTime reference = floor<microseconds>(now);
    // The clock passed as `now` counts only when the fetch time cannot be parsed.
    if (auto parsed = price_feeds::parse_rfc3339(fetched_at)) reference = parsed->instant;
    // Nowhere on Earth is it later than UTC plus 14 hours.
    if (*date > price_feeds::utc_day(reference + hours(14))) return std::nullopt;

    BvbDateTime result{price_feeds::format_date(*date), std::nullopt};
    if (time_of_day) {
        const UtcTime instant = bucharest_to_utc(*date, *time_of_day);
        // Compared in whole seconds, so a trade in the same second as the fetch is not taken for a
        // later one. If the time does lie ahead of the fetch, only the time is left out and the
        // date is kept.
        if (floor<seconds>(instant) <= floor<seconds>(reference)) {
            result.market_time = price_feeds::format_rfc3339_millis(instant);
        }
    }
    return result;
}

std::vector<BvbParsedShare> parse_bvb_shares_html(std::string_view html, std::uint8_t page,
                                                  std::string_view fetched_at) {
    std::vector<BvbParsedShare> shares;
    // An oversized page gives an empty list, just like a page without the table; neither is
    // reported as an error.
    if (html.size() > MAX_PAGE_BYTES) return shares;
    auto table = share_table(html);
    if (!table) return shares;
    // A table without a body element is searched for rows as a whole.
    const std::string_view body = find_element(*table, "tbody").value_or(*table);
    for (std::string_view row : find_elements(body, "tr")) {
        if (auto share = parse_row(row, page, fetched_at)) shares.push_back(std::move(*share));
    }
    return shares;
}

BvbParsedSnapshot parse_bvb_shares_snapshot(const market_snapshots::BvbSharesSnapshotResponse& response,
                                            std::string_view fetched_at) {
    BvbParsedSnapshot snapshot;
    // The position in this array becomes the share's page number, and to_raw_feed_quote relies on
    // "regulated" being 0. Reordering it would change the market codes of the quotes.
    const std::array<const std::string*, 4> pages = {&response.pages.regulated, &response.pages.growth,
                                                     &response.pages.aero, &response.pages.intl};
    for (std::uint8_t page = 0; page < pages.size(); ++page) {
        if (pages[page]->empty()) continue;
        for (BvbParsedShare& share : parse_bvb_shares_html(*pages[page], page, fetched_at)) {
            snapshot.add(std::move(share));
        }
    }
    return snapshot;
}

RawFeedQuote to_raw_feed_quote(const BvbParsedShare& share, std::string_view fetched_at) {
    RawFeedQuote quote;
    quote.symbol = share.symbol;
    quote.price = share.price;
    quote.quoted_on = share.quoted_on;
    quote.fetched_at = std::string(fetched_at);
    quote.source_url = share.source_url;
    // An empty name is left unset in the quote.
    if (!share.name.empty()) quote.name = share.name;
    quote.exchange = "BVB";
    // Shares from page 0 get one market code, those of the other three pages the second.
    quote.mic_code = share.page == 0 ? "XBSE" : "XCAN";
    quote.currency = "RON";
    // Absent when the cell gave no time or one later than the fetch; the quote then carries only
    // its date.
    quote.quoted_at = share.quoted_at;
    quote.price_type = "last_trade";
    return quote;
}

// Uses the mapping shared with the other exchange; only the sign-in message differs.
PriceFeedError map_api_error(api::ApiError error) {
    return bse::snapshot_api_error(error, price_feeds::BVB_SIGN_IN_MESSAGE);
}

}  // namespace norvex::bvb
