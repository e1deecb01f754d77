#pragma once
// A JSON text the test writes itself, parsed; a typo in the fixture fails the
// test where it is used instead of passing an empty value on.

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "json/reader.h"
#include "json/value.h"

namespace norvex::testing {

inline json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : json::Value();
}

}  // namespace norvex::testing
