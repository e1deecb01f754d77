#pragma once

#include <string_view>

namespace norvex::memory {

// The allocator every malloc and new of this program goes to: "mimalloc"
// where the program is linked with it, else "glibc" (the C library's; the
// sanitizers' builds bring one of their own).
std::string_view program_allocator();

}  // namespace norvex::memory
