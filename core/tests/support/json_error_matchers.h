#pragma once
// Checks a reader's failure by its kind and its description without the
// place in the text, which the tests of the record readers do not pin.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/error.h"

namespace norvex::testing {

template <class R>
::testing::AssertionResult fails_with(const R& result, json::ErrorKind kind, std::string_view description) {
    if (result.has_value()) return ::testing::AssertionFailure() << "read succeeded";
    const json::JsonError& error = result.error();
    std::string_view text = error.description;
    const auto at = text.rfind(" at line ");
    if (at != std::string_view::npos) text = text.substr(0, at);
    if (error.kind != kind || text != description) {
        return ::testing::AssertionFailure() << "kind " << static_cast<int>(error.kind) << ": " << error.description;
    }
    return ::testing::AssertionSuccess();
}

// Syntax errors carry the reader's own wording: only the kind is checked.
template <class R>
::testing::AssertionResult fails_with_kind(const R& result, json::ErrorKind kind) {
    if (result.has_value()) return ::testing::AssertionFailure() << "read succeeded";
    if (result.error().kind != kind) {
        return ::testing::AssertionFailure()
               << "kind " << static_cast<int>(result.error().kind) << ": " << result.error().description;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace norvex::testing
