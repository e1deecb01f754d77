#pragma once
// The inventory's wire records live with the inventory module.
#include "planning/inventory.h"
