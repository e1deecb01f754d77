#include "services.h"

#include <cctype>

namespace norvex::ui {

bool is_web_url(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    for (char c : url.substr(0, colon))
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (scheme != "http" && scheme != "https") return false;
    // A host must follow; control characters and spaces never belong in a link.
    if (url.substr(colon + 1, 2) != "//" || url.size() <= colon + 3) return false;
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace norvex::ui
