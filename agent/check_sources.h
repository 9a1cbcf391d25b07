#pragma once

#include <memory>

#include "agent/battery.h"
#include "agent/computer_name.h"
#include "agent/crash_reports.h"
#include "agent/filevault.h"
#include "agent/inventory.h"
#include "agent/log_checks.h"
#include "agent/memory_pressure.h"
#include "agent/network.h"
#include "agent/storage.h"

namespace vesk {

// The sources the checks obtain their facts from, for one platform.
struct CheckSources {
  std::unique_ptr<InventorySource> inventory;
  std::unique_ptr<StorageSource> storage;
  std::unique_ptr<LogSource> logs;
  std::unique_ptr<MemorySource> memory;
  std::unique_ptr<CrashReportSource> crashReports;
  std::unique_ptr<BatterySource> battery;
  std::unique_ptr<EncryptionSource> encryption;
  std::unique_ptr<NetworkSource> network;
  std::unique_ptr<ComputerNameSource> computerNames;
  std::shared_ptr<void> support;  // objects the sources borrow
};

}  // namespace vesk
