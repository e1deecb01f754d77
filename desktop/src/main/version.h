/*
 * Holds the product name and version as compile-time string constants.
 */
#pragma once

namespace norvex {

inline constexpr const char* PRODUCT_NAME = "Norvex";
inline constexpr const char* APP_VERSION = "0.2.21";

}  // namespace norvex
