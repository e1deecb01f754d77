#pragma once
// A text for records that are kept by the hundred thousand, such as an
// account's listings: 16 bytes where a std::string takes 32, the text itself
// inline up to 15 bytes (tickers, codes, most identifiers), else in one
// block of its own length on the heap. It reads as a std::string_view and
// converts to a std::string, so it stands in for a std::string member of
// such a record; it compares with any text by its bytes.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace norvex {

class CompactString {
public:
    CompactString() noexcept { set_inline_size(0); }
    CompactString(std::string_view text) { assign_new(text); }  // implicit: stands in for a std::string
    CompactString(const std::string& text) : CompactString(std::string_view(text)) {}
    CompactString(const char* text) : CompactString(std::string_view(text)) {}
    CompactString(const CompactString& other) : CompactString(other.view()) {}
    CompactString(CompactString&& other) noexcept;
    CompactString& operator=(const CompactString& other);
    CompactString& operator=(CompactString&& other) noexcept;
    CompactString& operator=(std::string_view text);
    CompactString& operator=(const std::string& text) { return *this = std::string_view(text); }
    CompactString& operator=(const char* text) { return *this = std::string_view(text); }
    ~CompactString() { release(); }

    std::string_view view() const noexcept {
        return on_heap() ? std::string_view(heap_.data, heap_.size)
                         : std::string_view(inline_, INLINE_CAPACITY - static_cast<std::uint8_t>(inline_[TAG]));
    }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }
    std::string str() const { return std::string(view()); }

    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size() == 0; }
    auto begin() const noexcept { return view().begin(); }
    auto end() const noexcept { return view().end(); }

    friend bool operator==(const CompactString& a, const CompactString& b) noexcept { return a.view() == b.view(); }
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    friend bool operator==(const CompactString& a, const Text& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const CompactString& a, const CompactString& b) noexcept {
        return a.view() <=> b.view();
    }
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    friend std::strong_ordering operator<=>(const CompactString& a, const Text& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const CompactString& a, const CompactString& b) { return a.str().append(b.view()); }
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    friend std::string operator+(const CompactString& a, const Text& b) {
        return a.str().append(std::string_view(b));
    }
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    friend std::string operator+(const Text& a, const CompactString& b) {
        return std::string(std::string_view(a)).append(b.view());
    }

private:
    static constexpr std::size_t INLINE_CAPACITY = 15;
    static constexpr std::size_t TAG = 15;  // byte holding 15 - size inline, HEAP_TAG when on the heap
    static constexpr char HEAP_TAG = static_cast<char>(0x80);

    bool on_heap() const noexcept { return inline_[TAG] == HEAP_TAG; }
    void set_inline_size(std::size_t size) noexcept { inline_[TAG] = static_cast<char>(INLINE_CAPACITY - size); }
    void assign_new(std::string_view text);
    void release() noexcept;

    struct Heap {
        char* data;
        std::uint32_t size;
    };
    union {
        char inline_[16];
        Heap heap_;
    };
};

static_assert(sizeof(CompactString) == 16);

std::ostream& operator<<(std::ostream& out, const CompactString& text);

}  // namespace norvex

template <>
struct std::hash<norvex::CompactString> {
    std::size_t operator()(const norvex::CompactString& text) const noexcept {
        return std::hash<std::string_view>{}(text.view());
    }
};
