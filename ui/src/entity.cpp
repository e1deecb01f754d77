/*
 * Clears a destroyed entity out of the registry, both its listeners and its pending notification.
 */
#include "entity.h"

#include <algorithm>

namespace norvex::ui::detail {

void Registry::forget(EntityId id) {
    if (auto it = observers.find(id); it != observers.end()) {
        // Others may still hold the shared record, so it is marked dead before it is dropped.
        for (auto& record : it->second) record->alive = false;
        observers.erase(it);
    }
    if (auto it = subscribers.find(id); it != subscribers.end()) {
        for (auto& record : it->second) record->alive = false;
        subscribers.erase(it);
    }
    // The list is searched only when the set held the id, which keeps the two in step.
    if (dirty_set.erase(id) != 0) dirty.erase(std::remove(dirty.begin(), dirty.end(), id), dirty.end());
}

EntityCellBase::~EntityCellBase() {
    // The registry may already be gone, and then nothing is left to clear.
    if (auto r = registry.lock()) r->forget(id);
}

}  // namespace norvex::ui::detail
