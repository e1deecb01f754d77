#pragma once
// Memory for passwords, tokens, keys and the bodies that carry them: every
// byte it ever held is overwritten with zeros before the memory goes back to
// the allocator — on release, on clear and when the buffer grows. It never
// hands out an unwiped copy: copying makes another secret, and reading is
// through views onto its own buffer. Room reserved and not yet written is
// never touched, so a large buffer takes memory only as it fills.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>

namespace norvex {

namespace secret_detail {

// Overwrites `size` bytes so that the compiler cannot drop the stores.
void wipe(void* data, std::size_t size);

// Zero-filled memory for a secret of `size` bytes. From MAPPED_BYTES on it
// is mapped pages of its own, which take memory only once written and grow
// without a copy, so a buffer sized for what may come costs nothing until
// it comes. They are small pages while the buffer holds little; grown once
// it holds 2 MiB, it fills by huge pages.
inline constexpr std::size_t MAPPED_BYTES = std::size_t{1} << 20;
void* allocate(std::size_t size);
// The buffer of `size` bytes made `grown` bytes long, its bytes
// [used_from, used_to) kept and everything else zero; the old buffer is
// wiped before it is freed.
void* grow(void* data, std::size_t size, std::size_t grown, std::size_t used_from, std::size_t used_to);
// Whether a mapped buffer grown while it holds `held` bytes fills by huge
// pages from then on (grow advises them).
bool fills_by_huge_pages(std::size_t held);
// Frees the buffer of `size` bytes after wiping its bytes [used_from,
// used_to): everything else in it is zero already, and writing it would only
// bring pages that were never used into memory.
void release(void* data, std::size_t size, std::size_t used_from, std::size_t used_to);

// The secrets' own page mappings lie outside the allocator, so what the
// program holds is told here: the observer hears each mapping's change in
// bytes (made, grown, shrunk, unmapped), on the thread that made it. The
// memory tests install one to count what the program takes.
using MappingObserver = void (*)(std::ptrdiff_t change);
void observe_mappings(MappingObserver observer);

// Wipes bytes [from, to) of a buffer and hands the whole memory pages among
// them back to the system; they read as zeros afterwards. A buffer that
// fills by huge pages hands them back up to a huge page's boundary: a huge
// page given back in part would be split into small ones first, which costs
// more than the reading it is given back behind (the rest of it goes with
// the next part).
void give_back(void* data, std::size_t from, std::size_t to, bool huge_pages);

}  // namespace secret_detail

template <class Char>
class BasicSecret {
public:
    BasicSecret() = default;
    explicit BasicSecret(std::basic_string_view<Char> content) { append(content); }
    BasicSecret(const Char* data, std::size_t size) { append(data, size); }
    BasicSecret(const BasicSecret& other) { append(other.data(), other.size()); }
    BasicSecret(BasicSecret&& other) noexcept { take(other); }
    BasicSecret& operator=(const BasicSecret& other) {
        if (this != &other) {
            clear();
            append(other.data(), other.size());
        }
        return *this;
    }
    BasicSecret& operator=(BasicSecret&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~BasicSecret() { release(); }

    // Always followed by a zero element, so text can go to C interfaces.
    const Char* data() const { return buffer_ != nullptr ? buffer_ : &terminator_; }
    Char* data() { return buffer_ != nullptr ? buffer_ : &terminator_; }
    const Char* c_str() const { return data(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    std::basic_string_view<Char> view() const { return {data(), size_}; }
    std::span<const Char> span() const { return {data(), size_}; }
    Char operator[](std::size_t index) const { return data()[index]; }
    Char& operator[](std::size_t index) { return data()[index]; }

    // Wipes the content; the buffer is kept for reuse.
    void clear() {
        wipe_buffer();
        size_ = 0;
    }

    // For a long text read once from front to back (a large answer being
    // parsed): wipes its first `count` elements and hands the memory pages
    // they fill back to the system, so the part already read stops taking
    // memory while the rest is read. Size and buffer stay; the front reads
    // as zeros.
    void give_back_front(std::size_t count) {
        if (count > size_) count = size_;
        if (count <= given_back_) return;
        secret_detail::give_back(buffer_, given_back_ * sizeof(Char), count * sizeof(Char), huge_pages_);
        given_back_ = count;
    }

    void reserve(std::size_t wanted) {
        if (wanted > capacity_) regrow(wanted);
    }

    // Grows with zero elements or shrinks, wiping what is cut off.
    void resize(std::size_t size) {
        reserve(size);
        if (size < size_) {
            const std::size_t from = size > given_back_ ? size : given_back_;
            if (from < size_) secret_detail::wipe(data() + from, (size_ - from) * sizeof(Char));
            if (given_back_ > size) given_back_ = size;
        }
        // Elements past size_ are always zero, so growing needs no fill.
        size_ = size;
    }

    void append(const Char* source, std::size_t count) {
        if (count == 0) return;
        if (count > capacity_ - size_) regrow(grown_capacity(count));
        std::memcpy(buffer_ + size_, source, count * sizeof(Char));
        size_ += count;
    }
    void append(std::basic_string_view<Char> content) { append(content.data(), content.size()); }
    void push_back(Char value) { append(&value, 1); }

    friend bool operator==(const BasicSecret& a, const BasicSecret& b) { return a.view() == b.view(); }
    friend bool operator==(const BasicSecret& a, std::basic_string_view<Char> b) { return a.view() == b; }

private:
    // The buffer always holds capacity_ + 1 elements and everything past
    // size_ is zero, which keeps the text terminated.
    std::size_t grown_capacity(std::size_t extra) const {
        if (extra > max_size() - size_) throw std::length_error("secret too large");
        std::size_t needed = size_ + extra;
        std::size_t doubled = capacity_ <= max_size() / 2 ? capacity_ * 2 : max_size();
        std::size_t wanted = doubled > needed ? doubled : needed;
        return wanted < 15 ? 15 : wanted;
    }

    static constexpr std::size_t max_size() { return PTRDIFF_MAX / sizeof(Char) - 1; }

    // Moves the content to a larger buffer (or grows it in place); the old
    // one is wiped before it is freed.
    void regrow(std::size_t capacity) {
        if (capacity > max_size()) throw std::length_error("secret too large");
        const std::size_t grown = (capacity + 1) * sizeof(Char);
        if (buffer_ == nullptr) {
            buffer_ = static_cast<Char*>(secret_detail::allocate(grown));
            huge_pages_ = false;
        } else {
            // The front given back is zero in the grown buffer already.
            buffer_ = static_cast<Char*>(secret_detail::grow(buffer_, (capacity_ + 1) * sizeof(Char), grown,
                                                             given_back_ * sizeof(Char), size_ * sizeof(Char)));
            if (secret_detail::fills_by_huge_pages((size_ - given_back_) * sizeof(Char))) huge_pages_ = true;
        }
        capacity_ = capacity;
    }

    // Everything from size_ on is zero, so only the content needs wiping.
    void wipe_buffer() {
        if (buffer_ != nullptr && size_ > given_back_) {
            secret_detail::wipe(buffer_ + given_back_, (size_ - given_back_) * sizeof(Char));
        }
        given_back_ = 0;
    }

    void free_buffer() {
        if (buffer_ != nullptr) {
            secret_detail::release(buffer_, (capacity_ + 1) * sizeof(Char), given_back_ * sizeof(Char),
                                   size_ * sizeof(Char));
        }
        buffer_ = nullptr;
        given_back_ = 0;
        huge_pages_ = false;
    }

    void release() {
        free_buffer();
        size_ = 0;
        capacity_ = 0;
    }

    void take(BasicSecret& other) {
        buffer_ = other.buffer_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        given_back_ = other.given_back_;
        huge_pages_ = other.huge_pages_;
        other.buffer_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
        other.given_back_ = 0;
        other.huge_pages_ = false;
    }

    Char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // The front elements already wiped and handed back (give_back_front).
    std::size_t given_back_ = 0;
    // Stands in for the buffer while there is none, so data() is never null.
    Char terminator_ = Char{};
    // The buffer fills by huge pages (secret_detail::fills_by_huge_pages).
    bool huge_pages_ = false;
};

// Secret bytes: key material and binary bodies.
using Secret = BasicSecret<std::uint8_t>;
// Secret text (UTF-8): passwords, tokens, key texts, request and response bodies.
using SecretString = BasicSecret<char>;

}  // namespace norvex
