#pragma once

#include <memory>

#include "agent/battery.h"
#include "agent/computer_name.h"
#include "agent/crash_reports.h"
#include "agent/filevault.h"
#include "agent/inventory.h"
#include "agent/log_checks.h"
#include "agent/macos_system.h"
#include "agent/memory_pressure.h"
#include "agent/network.h"
#include "agent/paths.h"
#include "agent/storage.h"
#include "agent/tool_runner.h"

namespace vesk {

// The sources the checks obtain their facts from, for one platform.
struct CheckSources {
  // What the macOS sources borrow; first, so it outlives them. None on Linux.
  std::shared_ptr<MacosSystem> macosSystem;
  std::unique_ptr<InventorySource> inventory;
  std::unique_ptr<StorageSource> storage;
  std::unique_ptr<LogSource> logs;
  std::unique_ptr<MemorySource> memory;
  std::unique_ptr<CrashReportSource> crashReports;
  std::unique_ptr<BatterySource> battery;
  std::unique_ptr<EncryptionSource> encryption;
  std::unique_ptr<NetworkSource> network;
  std::unique_ptr<ComputerNameSource> computerNames;
};

// The macOS sources: the macOS tools and folders, natively on a Mac or
// against recorded outputs on any POSIX host (check_sources_macos.cpp).
CheckSources makeMacosCheckSources(const Paths& paths, ToolRunner& tools);

// The Linux sources, built on Linux only (check_sources_linux.cpp).
CheckSources makeLinuxCheckSources(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
