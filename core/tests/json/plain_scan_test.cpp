// The scans that pass a string's plain bytes: every width this machine runs
// must stop at the same byte as the one-byte-at-a-time scan, for every byte
// value at every place in a run and for runs ending at every offset of the
// vector widths, without reading past the end they are given.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/plain_scan.h"

namespace norvex::json::detail {
namespace {

// Longer than two of the widest steps, so every step and every tail meet
// the special byte.
constexpr std::size_t LONGEST_RUN = 150;

bool ends_run(int byte) { return byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80; }

// Exactly `length` bytes on the heap: a read past them is caught by the
// sanitizers.
std::vector<char> plain_run(std::size_t length) { return std::vector<char>(length, 'a'); }

TEST(JsonPlainScan, EveryByteValueAtEveryPlace) {
    std::vector<char> run = plain_run(LONGEST_RUN);
    const char* begin = run.data();
    const char* end = begin + run.size();
    for (std::size_t at = 0; at < run.size(); ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            run[at] = static_cast<char>(byte);
            const char* expected = ends_run(byte) ? begin + at : end;
            for (const NamedPlainScan& scan : plain_scans()) {
                ASSERT_EQ(scan.scan(begin, end), expected) << scan.name << ": byte " << byte << " at " << at;
            }
        }
        run[at] = 'a';
    }
}

TEST(JsonPlainScan, RunsEndingAtEveryOffset) {
    const std::vector<NamedPlainScan> scans = plain_scans();
    ASSERT_GE(scans.size(), 2u);
    for (std::size_t length = 0; length <= LONGEST_RUN; ++length) {
        std::vector<char> run = plain_run(length);
        const char* begin = run.data();
        const char* end = begin + length;
        for (const NamedPlainScan& scan : scans) {
            ASSERT_EQ(scan.scan(begin, end), end) << scan.name << " over " << length << " plain bytes";
        }
        // One special byte at each place, of each kind the scans tell apart.
        for (std::size_t at = 0; at < length; ++at) {
            for (const char byte : {'"', '\\', '\x1f', '\x80', '\xff'}) {
                run[at] = byte;
                for (const NamedPlainScan& scan : scans) {
                    ASSERT_EQ(scan.scan(begin, end), begin + at)
                        << scan.name << ": byte " << int(static_cast<unsigned char>(byte)) << " at " << at << " of "
                        << length;
                }
            }
            run[at] = 'a';
        }
    }
}

TEST(JsonPlainScan, OnlyTheFirstOfSeveralSpecialBytesCounts) {
    // A later special byte, or one right after the first, must not move the
    // answer (the word scan's borrows run upwards from the first).
    const std::string texts[] = {
        std::string(40, 'x') + "\"\"" + std::string(40, 'x'),
        std::string(5, 'x') + "\x01\x7f" + std::string(70, 'y') + "\\",
        std::string(63, 'z') + "\x1f\"" + std::string(3, 'z'),
        std::string(31, ' ') + "!\x80\x20" + std::string(33, 'q'),
    };
    const PlainScan reference = plain_scans().front().scan;
    for (const std::string& text : texts) {
        const char* begin = text.data();
        const char* end = begin + text.size();
        for (std::size_t from = 0; from < text.size(); ++from) {
            for (const NamedPlainScan& scan : plain_scans()) {
                ASSERT_EQ(scan.scan(begin + from, end), reference(begin + from, end)) << scan.name << " from " << from;
            }
        }
    }
    EXPECT_EQ(plain_end(texts[0].data(), texts[0].data() + texts[0].size()), texts[0].data() + 40);
}

}  // namespace
}  // namespace norvex::json::detail
