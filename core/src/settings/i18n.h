#pragma once
// Translation of every text the user sees. The English text written in the
// code is the key; the three built-in tables (English, Hungarian, Romanian)
// map it to the text shown in each language. Texts may carry named
// placeholders ("{name}") and, for counted texts, plural forms separated by
// " | ": two in English (one, other), one in Hungarian, three in Romanian
// (one, few, other).
//
// The tables are compiled into the program and parsed on the first call from
// any thread; afterwards every thread reads them without locks.

#include "base/locale.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace norvex::i18n {

// A named value for tr_params: the placeholder "{first}" becomes second.
using Param = std::pair<std::string_view, std::string_view>;

// The key's text in the locale, borrowed from the tables for the whole run;
// the English text when the locale's table lacks the key; none when the key is
// not in the English table (whatever the other tables hold).
std::optional<std::string_view> translation_lookup(Locale locale, std::string_view key);

// The translation, or the key itself when there is none.
std::string tr(Locale locale, std::string_view key);

// The plural form that `count` chooses, with every "{count}" replaced by
// `count_text` (the caller's display text of the same number). Only "{count}"
// is replaced.
std::string tr_count(Locale locale, std::string_view key, std::string_view count_text, double count);

// The translation with each pair's placeholder replaced by its value, pair by
// pair in the given order. A value is not searched again for the placeholder it
// replaced, but a later pair does replace a placeholder that an earlier value
// brought in. Placeholders without a pair stay as they are.
std::string tr_params(Locale locale, std::string_view key, std::span<const Param> params);
std::string tr_params(Locale locale, std::string_view key, std::initializer_list<Param> params);

// `text` with its placeholders replaced as tr_params replaces them: for a
// text that tr_count has chosen and that holds named values besides the count.
std::string fill_params(std::string text, std::span<const Param> params);
std::string fill_params(std::string text, std::initializer_list<Param> params);

// Called with every key that the English table lacks, on the thread that
// looked it up; none by default. Tests install one to catch texts the
// program shows untranslated.
using MissingKeyListener = void (*)(std::string_view key);
void set_missing_key_listener(MissingKeyListener listener);

}  // namespace norvex::i18n
