#pragma once
// The long-lived text inputs of one page (or of the sign-in screens): the
// subscriptions that route their events to the page, and the placeholders to
// translate again when the language changes. Pages fill it from their input
// table (main/view_inputs.h).

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "base/locale.h"
#include "ui.h"

namespace norvex {

class InputSet {
public:
    using Input = ui::Entity<ui::TextInput>;

    // Keeps a subscription for the set's lifetime.
    void keep(ui::Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }
    // `input` shows the translation of `placeholder_key`.
    void translate_placeholder(Input input, std::string_view placeholder_key) {
        translated_.emplace_back(std::move(input), placeholder_key);
    }

    // Writes every translated placeholder again for `locale`.
    void apply_placeholders(Locale locale, ui::App& app) const;
    std::size_t subscription_count() const { return subscriptions_.size(); }

private:
    std::vector<ui::Subscription> subscriptions_;
    std::vector<std::pair<Input, std::string_view>> translated_;
};

}  // namespace norvex
