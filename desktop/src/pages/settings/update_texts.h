#pragma once
// The texts of the desktop app and updates card, written for each language
// here rather than looked up, and the translation of the updater's
// failures, three of which carry a value (an HTTP status, a reason).

#include <string>
#include <string_view>

#include "base/locale.h"

namespace norvex::update_texts {

std::string title(Locale locale);
std::string version_line(Locale locale, std::string_view version);
std::string check(Locale locale);
std::string checking(Locale locale);
// `date` is the formatted publication date, or empty.
std::string new_version(Locale locale, std::string_view version, std::string_view date);
std::string install(Locale locale, std::string_view version);
std::string installing(Locale locale);
std::string move_to_applications(Locale locale);
std::string read_only_folder(Locale locale);
std::string unbundled(Locale locale);
std::string download(Locale locale, std::string_view version);
std::string available_notice(Locale locale, std::string_view version);
std::string latest_version(Locale locale, std::string_view version);
// A failure of a check or an install as the card shows it.
std::string failure(Locale locale, std::string_view message);

}  // namespace norvex::update_texts
