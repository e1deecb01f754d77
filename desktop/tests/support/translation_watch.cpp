// Every desktop suite is also a watch over the texts the program shows: each
// key that a look-up misses is recorded while the suite runs, and at its end
// the program's own texts among them fail the run. It catches the texts that
// reach a look-up through a variable, where reading the sources cannot follow
// them, as far as the suites drive the pages.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "settings/i18n.h"
#include "support/program_texts.h"

namespace norvex::testing {
namespace {

struct MissedKeys {
    std::mutex mutex;
    std::set<std::string> keys;
};

// Never destroyed: a worker of the runtime may still translate while the
// program exits.
MissedKeys& missed_keys() {
    static auto* missed = new MissedKeys;
    return *missed;
}

void record_missed_key(std::string_view key) {
    MissedKeys& missed = missed_keys();
    const std::lock_guard lock(missed.mutex);
    missed.keys.emplace(key);
}

class MissingTranslationWatch : public ::testing::Environment {
public:
    void SetUp() override { i18n::set_missing_key_listener(&record_missed_key); }

    void TearDown() override {
        i18n::set_missing_key_listener(nullptr);
        std::set<std::string> keys;
        {
            MissedKeys& missed = missed_keys();
            const std::lock_guard lock(missed.mutex);
            keys.swap(missed.keys);
        }
        for (const std::string& key : keys) {
            if (program_key(key)) {
                ADD_FAILURE() << "the program looked up \"" << key << "\", which the translation tables lack";
            }
        }
    }
};

[[maybe_unused]] ::testing::Environment* const missing_translation_watch =
    ::testing::AddGlobalTestEnvironment(new MissingTranslationWatch);

}  // namespace
}  // namespace norvex::testing
