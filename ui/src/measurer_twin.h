#pragma once
// A text measurer of its own for one other thread, giving the same widths
// from the same fonts: a long table is measured on a worker while the window
// draws. A measurer whose caches may be made afresh elsewhere derives from
// TwinnedMeasurer; the others keep their measuring on their own thread.

#include <memory>

#include "text_layout.h"

namespace norvex::ui {

class TwinnedMeasurer : public TextMeasurer {
public:
    virtual std::unique_ptr<TextMeasurer> twin() const = 0;
};

// The measurer's twin; none where it cannot be used off its own thread.
inline std::unique_ptr<TextMeasurer> twin_of(const TextMeasurer& measurer) {
    const auto* twinned = dynamic_cast<const TwinnedMeasurer*>(&measurer);
    return twinned != nullptr ? twinned->twin() : nullptr;
}

}  // namespace norvex::ui
