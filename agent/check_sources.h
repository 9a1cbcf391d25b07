#pragma once

#include <memory>

#include "agent/computer_name.h"
#include "agent/inventory.h"

namespace vesk {

// The sources the checks obtain their facts from, for one platform.
struct CheckSources {
  std::unique_ptr<InventorySource> inventory;
  std::unique_ptr<ComputerNameSource> computerNames;
  std::shared_ptr<void> support;  // objects the sources borrow
};

}  // namespace vesk
