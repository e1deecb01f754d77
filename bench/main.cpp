// The benchmarks' entry point: Google Benchmark's own, after choosing Qt's
// platform. The UI and page benchmarks need a Qt application; on a machine
// without a display (a server, a container) Qt's default platform cannot
// start, so the offscreen one is picked unless a platform was chosen.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "program_allocator/program_allocator.h"

namespace {

bool has_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void choose_qt_platform() {
    if (has_value("QT_QPA_PLATFORM") || has_value("DISPLAY") || has_value("WAYLAND_DISPLAY")) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fputs("norvex_bench: no display found; using Qt's offscreen platform (QT_QPA_PLATFORM=offscreen)\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
    choose_qt_platform();
    // The figures depend on it: the account load is mostly small strings.
    const std::string_view allocator = norvex::memory::program_allocator();
    std::fprintf(stderr, "norvex_bench: allocating with %.*s\n", static_cast<int>(allocator.size()), allocator.data());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
