#include "platform/host_files.h"

namespace vk {

struct HostFileSystem::Impl {
  DriveMap drives;
  std::function<void(const std::string&)> report;
};

HostFileSystem::HostFileSystem(DriveMap drives, std::function<void(const std::string&)> report)
    : impl_(std::make_unique<Impl>(Impl{std::move(drives), std::move(report)})) {}
HostFileSystem::~HostFileSystem() = default;

std::unique_ptr<File> HostFileSystem::open(std::string_view, OpenMode) { return nullptr; }
std::optional<std::string> HostFileSystem::read_file(std::string_view) { return std::nullopt; }
bool HostFileSystem::replace_file(std::string_view, std::string_view) { return false; }
bool HostFileSystem::exists(std::string_view) { return false; }
bool HostFileSystem::is_directory(std::string_view) { return false; }
bool HostFileSystem::remove(std::string_view) { return false; }
bool HostFileSystem::rename(std::string_view, std::string_view, bool) { return false; }
bool HostFileSystem::make_directory(std::string_view) { return false; }
std::vector<FoundFile> HostFileSystem::find(std::string_view) { return {}; }
std::optional<std::uint64_t> HostFileSystem::free_space(std::string_view) { return std::nullopt; }
char HostFileSystem::current_drive() { return 0; }
bool HostFileSystem::set_drive(char) { return false; }
bool HostFileSystem::change_directory(std::string_view) { return false; }
std::string HostFileSystem::current_directory() { return {}; }
std::optional<std::string> HostFileSystem::host_path(std::string_view) { return std::nullopt; }
std::optional<std::string> HostFileSystem::resolve(std::string_view, bool) const {
  return std::nullopt;
}

}  // namespace vk
