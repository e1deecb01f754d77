#include "program_allocator/program_allocator.h"

namespace norvex::memory {

std::string_view program_allocator() { return "glibc"; }

}  // namespace norvex::memory
