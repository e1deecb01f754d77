#pragma once
// The pages as the root view names them without including them: their
// types declared, and the owning pointer through which the view holds each.
// The shell's page dispatch, which sees them complete, creates and destroys
// them, so that a page's header changes only what uses that page.

#include <memory>

namespace norvex {

struct DashboardPage;
struct InventoryPage;
struct PortfolioPage;
struct BrokersPage;
struct TaxPage;
struct IncomePage;
struct SettingsPage;
struct ProfilePage;
struct TaxSettingsPage;
struct MarketDataPage;
struct IntegrationsPage;
struct ImportsPage;
struct ExportsPage;
struct PortfolioDialogs;

// Defined by the shell's page dispatch, where the pages are complete.
void destroy_page(DashboardPage* page);
void destroy_page(InventoryPage* page);
void destroy_page(PortfolioPage* page);
void destroy_page(BrokersPage* page);
void destroy_page(TaxPage* page);
void destroy_page(IncomePage* page);
void destroy_page(SettingsPage* page);
void destroy_page(ProfilePage* page);
void destroy_page(TaxSettingsPage* page);
void destroy_page(MarketDataPage* page);
void destroy_page(IntegrationsPage* page);
void destroy_page(ImportsPage* page);
void destroy_page(ExportsPage* page);
void destroy_page(PortfolioDialogs* page);

struct PageDeleter {
    template <class P>
    void operator()(P* page) const {
        destroy_page(page);
    }
};
template <class P>
using PagePtr = std::unique_ptr<P, PageDeleter>;

}  // namespace norvex
