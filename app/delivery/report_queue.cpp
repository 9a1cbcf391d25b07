/*
 * Keeps reports as files, one folder per device, until they are uploaded and removed. File names
 * carry a report's age and ID, so listing, duplicate checks and rejection marks need no index.
 * Listing and the duplicate check go through descriptors of folders checked to belong to the user,
 * while writing, reading and removing use paths. The folder must exist before reports can be
 * queued or listed, which createQueueFolder sees to.
 */
#include "app/delivery/report_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/delivery/owned_folder.h"
#include "common/file_descriptor.h"
#include "common/iso8601.h"
#include "common/report/report_json.h"
#include "common/small_file.h"

namespace vesk {
namespace {

constexpr mode_t kReportFileMode = 0600;

std::error_code lastError() { return {errno, std::generic_category()}; }

Unexpected<PlatformError> fileError(const std::filesystem::path& path, std::error_code code) {
  return unexpected(PlatformError::fileSystem(path, code));
}

// The device folder, after making sure it and the root above it are
// folders of this user.
QueueResult<FileDescriptor> openQueueFolder(const std::filesystem::path& folder) {
  // The device folder is opened relative to this descriptor, so the root that was checked is the
  // one used even if its path changes meanwhile.
  const auto root = openOwnedFolder(AT_FDCWD, folder.parent_path());
  if (!root) return fileError(folder.parent_path(), root.error());
  auto device = openOwnedFolder(root->get(), folder.filename());
  if (!device) return fileError(folder, device.error());
  return std::move(*device);
}

// The time comes first so that sorting by name sorts by age. The ID separates reports of the same
// second, and the same report gets the same name each time.
std::string fileNameOf(const MonitoringReport& report) {
  return formatUtcSeconds(report.collectedAt) + "-" + report.reportId.upperText() + ".json";
}

// A marker such as "x.json.rejected" has the extension ".rejected" and is left out, as are names
// that start with a dot.
bool isReportFileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::filesystem::path(name).extension() == ".json";
}

// The names in an open folder that `keep` accepts, in no order. The listing
// reads the folder that was checked, not the path again.
Expected<std::vector<std::string>, std::error_code> namesIn(const FileDescriptor& folder,
                                                            bool (*keep)(std::string_view)) {
  // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and folder
  // keeps its own. The two share a read position, so each listing needs a freshly opened folder.
  const int listed = ::dup(folder.get());
  if (listed < 0) return unexpected(lastError());
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    const auto error = lastError();
    ::close(listed);
    return unexpected(error);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure. Only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    if (keep(entry->d_name)) names.emplace_back(entry->d_name);
    errno = 0;
  }
  // Taken before closedir, which may change errno.
  const auto error = lastError();
  ::closedir(entries);
  if (error.value() != 0) return unexpected(error);
  return names;
}

}  // namespace

std::string serverRejectionText(int status) {
  return "Server rejected the report (HTTP " + std::to_string(status) + ").";
}

// Reports queued under one device ID stay out of uploads made with another.
std::filesystem::path ReportQueue::queueFolder(const Identity& identity) const {
  return root_ / identity.deviceId.upperText();
}

QueueResult<void> ReportQueue::createQueueFolder(const std::filesystem::path& folder) const {
  const auto root = folder.parent_path();
  if (const auto error = createFolders(root.parent_path(), 0700)) return fileError(root.parent_path(), error);
  const auto rootFolder = createOwnedFolder(AT_FDCWD, root);
  if (!rootFolder) return fileError(root, rootFolder.error());
  const auto device = createOwnedFolder(rootFolder->get(), folder.filename());
  if (!device) return fileError(folder, device.error());
  return {};
}

QueueResult<bool> ReportQueue::enqueue(std::string_view report, const std::filesystem::path& folder) const {
  const auto decoded = decodeReport(report);
  if (!decoded) return unexpected(PlatformError{PlatformError::Kind::decoding, "The data is not a monitoring report", {}});
  const auto name = fileNameOf(*decoded);

  const auto device = openQueueFolder(folder);
  if (!device) return unexpected(device.error());
  struct stat info {};
  // The same report is already queued. That counts as success even in a full queue, because the
  // limit is checked later.
  if (::fstatat(device->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOENT) return fileError(folder / name, lastError());

  const auto queued = queuedReports(folder);
  if (!queued) return unexpected(queued.error());
  // Set-aside reports count towards the limit too, since their files keep the .json name.
  if (queued->size() >= kQueueLimit) return false;

  if (const auto error = writeFile_(folder / name, report, kReportFileMode)) return fileError(folder / name, error);
  return true;
}

QueueResult<std::vector<std::filesystem::path>> ReportQueue::queuedReports(const std::filesystem::path& folder) const {
  const auto device = openQueueFolder(folder);
  if (!device) return unexpected(device.error());
  auto names = namesIn(*device, isReportFileName);
  if (!names) return fileError(folder, names.error());

  std::sort(names->begin(), names->end());
  std::vector<std::filesystem::path> files;
  files.reserve(names->size());
  for (const auto& name : *names) files.push_back(folder / name);
  return files;
}

void ReportQueue::removeStaleTemporaries(const std::filesystem::path& folder) const {
  const auto device = openQueueFolder(folder);
  // Failures are passed over here; what stays is tried again on the next run.
  if (!device) return;
  const auto stale = namesIn(*device, isTemporaryFileName);
  if (!stale) return;
  for (const auto& name : *stale) ::unlinkat(device->get(), name.c_str(), 0);
}

std::filesystem::path ReportQueue::rejectedMarker(const std::filesystem::path& file) {
  auto marker = file;
  marker += ".rejected";
  return marker;
}

// A failed lstat counts as not set aside, so the report stays pending.
bool ReportQueue::isSetAside(const std::filesystem::path& file) const {
  struct stat info {};
  return ::lstat(rejectedMarker(file).c_str(), &info) == 0;
}

// The report itself stays in place; the marker written beside it holds the reason as text.
QueueResult<void> ReportQueue::setAside(const std::filesystem::path& file, std::string_view reason) const {
  const auto marker = rejectedMarker(file);
  if (const auto error = writeFile_(marker, reason, kReportFileMode)) return fileError(marker, error);
  return {};
}

// Gives the bytes, an empty optional for something that can never be uploaded, or an error, on
// which the delivery run ends.
QueueResult<std::optional<std::string>> ReportQueue::read(const std::filesystem::path& file) const {
  const auto opened = openForReading(file, SymbolicLinks::refuse);
  if (!opened) return fileError(file, {opened.error(), std::generic_category()});
  // A folder or FIFO under a report's name can never be sent: like an
  // oversized file, it is nothing to upload rather than a failing queue.
  if (!isRegularFile(*opened)) return std::optional<std::string>();
  auto bytes = readUpTo(*opened, kLargestReportBytes);
  if (!bytes) {
    if (bytes.error() == EFBIG) return std::optional<std::string>();
    return fileError(file, {bytes.error(), std::generic_category()});
  }
  return std::optional<std::string>(std::move(*bytes));
}

QueueResult<void> ReportQueue::remove(const std::filesystem::path& file) const {
  // A file that is already gone is the wanted result, so ENOENT counts as success.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fileError(file, lastError());
  return {};
}

}  // namespace vesk
