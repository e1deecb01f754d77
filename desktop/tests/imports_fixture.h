#pragma once
// The account of the imports page's tests: one broker, one group and one
// ETF holding with a recorded purchase, served as its full assistant context,
// and two pending imports waiting for review: "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa" (a proposal for that
// holding, one row repeating the recorded purchase, and a new US share at a
// new broker) and "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb" (one purchase, sent by a connected assistant).

#include <memory>
#include <string>
#include <string_view>

#include "imports/records.h"
#include "support/view_harness.h"

namespace norvex::testing {

inline constexpr std::string_view IMPORT_A = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
inline constexpr std::string_view IMPORT_B = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
inline constexpr std::string_view IMPORT_C = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
inline constexpr std::string_view IMP_BROKER = "11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view IMP_INSTRUMENT = "22222222-2222-4222-8222-222222222222";
inline constexpr std::string_view IMP_GROUP = "33333333-3333-4333-8333-333333333333";
inline constexpr std::string_view IMP_HOLDING = "44444444-4444-4444-8444-444444444444";
inline constexpr std::string_view IMP_RECORDED = "55555555-5555-4555-8555-555555555555";

// The account, its portfolio holding the recorded purchase.
FakeAccount imports_account();
imports::ImportProposal proposal_a();
imports::ImportProposal proposal_b();

// The body of GET /api/v1/context for the account.
std::string context_body(const FakeAccount& account);
// A pending import; with a proposal, its draft of revision 1 encrypted.
std::string pending_body(const FakeAccount& account, std::string_view id, std::string_view state,
                         const imports::ImportProposal* proposal, std::string extra = "",
                         std::uint64_t mapping_revision = 0);

class ImportsHarness : public ViewHarness {
protected:
    explicit ImportsHarness(bool real_fonts = false)
        : ViewHarness(HarnessOptions{.account = imports_account(), .real_fonts = real_fonts}) {}
    void SetUp() override;

    // Scrolls the workspace until `id` is in the window, then clicks it, as a
    // user reaches a control further down the page.
    void click(std::string_view id);
    void reach(std::string_view id);

    // Answers the list, both imports and the context as the server holds them.
    void serve_imports();
    // Opens the imports page from the user menu and waits for the list.
    void open_imports_page();
    // Counts the requests of `method` to `path`.
    std::size_t requests_to(std::string_view method, std::string_view path);
    const ImportsPage& page();
    void set_locale(Locale locale);

    std::string list_body;
};

}  // namespace norvex::testing
