/*
 * Makes a uniquely named folder, fills it on request and deletes it with everything inside. Paths
 * are kept as plain strings joined with "/" and turned into native paths only at each file system
 * call. Making things throws when a folder cannot be created, while the clean-up passes over
 * errors, since it runs in a destructor.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

// Paths in tests are the platform layer's text: bytes on POSIX, UTF-8 on Windows.
std::filesystem::path Native(const std::string& path) {
#if defined(_WIN32)
  // A plain char string would be read in the system's code page here, so the bytes are marked as
  // UTF-8.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
  return std::filesystem::path(path);
#endif
}

#if defined(_WIN32)
std::string Text(const std::filesystem::path& path) {
  // The generic form has forward slashes, matching the "/" used to join names below.
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}
#endif

}  // namespace

TempDir::TempDir() {
#if defined(_WIN32)
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("dirtell-test-" + std::to_string(random()));
    // create_directory returns false for a folder that already exists, so only one made here is
    // taken; otherwise another number is tried.
    if (std::filesystem::create_directory(candidate)) path_ = Text(candidate);
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "dirtell-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Folders made unreadable by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(
           Native(path_), std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a folder only on the next increment, so the rights arrive in time. Links
    // are left out because the change would reach their target, perhaps outside this tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(Native(path_), ignored);
}

std::string TempDir::MakeDir(const std::string& relative) const {
  const std::string full = path_ + "/" + relative;
  std::filesystem::create_directories(Native(full));
  return full;
}

std::string TempDir::WriteFile(const std::string& relative, size_t size) const {
  const std::string full = path_ + "/" + relative;
  std::filesystem::create_directories(Native(full).parent_path());
  std::ofstream out(Native(full), std::ios::binary);
  out << std::string(size, 'x');
  return full;
}

#if defined(_WIN32)
DataFolderOverride::DataFolderOverride(const TempDir& dir) { _putenv_s("DIRTELL_DATA_DIR", dir.Path().c_str()); }
// An empty value removes the variable on Windows.
DataFolderOverride::~DataFolderOverride() { _putenv_s("DIRTELL_DATA_DIR", ""); }
#else
DataFolderOverride::DataFolderOverride(const TempDir& dir) { setenv("DIRTELL_DATA_DIR", dir.Path().c_str(), 1); }
// The variable is removed, not set back to an earlier value, so overrides do not nest.
DataFolderOverride::~DataFolderOverride() { unsetenv("DIRTELL_DATA_DIR"); }
#endif
