#pragma once
// The three jobs whose only work is to wait. What happens when one completes
// is the awaiting task's business; generation counters there keep a stale
// timer from acting. Each reads the monotonic clock once when it first runs
// and sleeps until that instant plus its duration; dropping its handle before
// then cancels it.

#include <asio/awaitable.hpp>

#include <chrono>

namespace norvex::jobs {

inline constexpr std::chrono::milliseconds NOTICE_DURATION{3200};
inline constexpr std::chrono::milliseconds DOOMSDAY_SAVED_DURATION{3000};
inline constexpr std::chrono::milliseconds DOOMSDAY_AUTOSAVE_DELAY{750};

// Clears a notice unless a newer one replaced it.
asio::awaitable<void> notice_timer();
// Ends the mark that says the doomsday scenario was saved.
asio::awaitable<void> doomsday_saved_timer();
// Delays the doomsday scenario's automatic save until editing pauses.
asio::awaitable<void> doomsday_autosave_timer();

}  // namespace norvex::jobs
