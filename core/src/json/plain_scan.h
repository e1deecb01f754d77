#pragma once
// Finding the end of a JSON string's plain run: the first byte that is a
// quote, a backslash, a control character or outside ASCII. Answers are
// mostly long strings (ciphertexts, ids) without any of them, so the run is
// passed as many bytes at a time as the machine compares at once; the
// widest scan this processor runs is chosen once.

#include <cstddef>
#include <string_view>
#include <vector>

namespace norvex::json::detail {

// The first byte from `p` up to `end` that ends a plain run, or `end`.
using PlainScan = const char* (*)(const char* p, const char* end);

struct NamedPlainScan {
    std::string_view name;
    PlainScan scan;
};

// Every scan this build has that this processor runs, one byte at a time
// first and the one plain_end uses last.
std::vector<NamedPlainScan> plain_scans();

// The widest scan this processor runs, for a caller that keeps it.
PlainScan widest_plain_scan();
const char* plain_end(const char* p, const char* end);

}  // namespace norvex::json::detail
