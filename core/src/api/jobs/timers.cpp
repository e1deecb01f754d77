/*
 * Each timer is a single wait on the runtime's clock for its own fixed duration, and returns no
 * value.
 */
#include "api/jobs/timers.h"

#include "net/runtime.h"

namespace norvex::jobs {

asio::awaitable<void> notice_timer() { co_await runtime::sleep_for(NOTICE_DURATION); }

asio::awaitable<void> doomsday_saved_timer() { co_await runtime::sleep_for(DOOMSDAY_SAVED_DURATION); }

asio::awaitable<void> doomsday_autosave_timer() { co_await runtime::sleep_for(DOOMSDAY_AUTOSAVE_DELAY); }

}  // namespace norvex::jobs
