#pragma once
// The loaded account data the pages read, shared with the computations that
// run on the runtime's workers while the window keeps drawing (the
// dashboard's and the annual tax page's figures). A computation holds the
// data it started from; a change made while one holds it goes to a copy, so
// no worker ever reads data that is being changed. Every new data set and
// every change counts up the version, by which a late result tells that it
// is of older data.

#include <atomic>
#include <cstdint>
#include <memory>

#include "planning/dashboard.h"

namespace norvex {

class SharedSnapshot {
public:
    SharedSnapshot() = default;
    SharedSnapshot& operator=(dashboard::DashboardSnapshot data) {
        data_ = std::make_shared<dashboard::DashboardSnapshot>(std::move(data));
        version_ = next_version();
        return *this;
    }

    bool has_value() const { return data_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const dashboard::DashboardSnapshot& operator*() const { return *data_; }
    const dashboard::DashboardSnapshot* operator->() const { return data_.get(); }
    void reset() {
        data_.reset();
        version_ = next_version();
    }

    // The data to change in place; copied first while a computation holds it.
    dashboard::DashboardSnapshot& edit() {
        if (data_.use_count() > 1) data_ = std::make_shared<dashboard::DashboardSnapshot>(*data_);
        version_ = next_version();
        return *data_;
    }
    // The data as it is now, for a computation on a worker.
    std::shared_ptr<const dashboard::DashboardSnapshot> share() const { return data_; }
    std::uint64_t version() const { return version_; }

private:
    // Never repeated in the process, not even by a view built afresh.
    static std::uint64_t next_version() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::shared_ptr<dashboard::DashboardSnapshot> data_;
    std::uint64_t version_ = 0;
};

}  // namespace norvex
