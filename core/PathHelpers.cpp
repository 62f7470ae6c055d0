/*
 * Takes paths apart and rebuilds them as plain text, in Posix style or in Windows style with drive
 * letters and network shares. The style is either worked out from the path or given by the caller.
 * DriveTextOf reduces a path to its volume, which the cluster size cache uses as its key, so that
 * a volume is queried once and not for each file. OnDiskSizeWindows then needs such a cluster size
 * to round a file's size up to what it occupies.
 */
#include "core/PathHelpers.h"

#include "platform/Platform.h"

std::string WithTrailingSeparator(std::string_view path, PathStyle style) {
  std::string out(path);
  const char sep = SeparatorOf(style);
  if (out.empty() || out.back() != sep) out += sep;
  return out;
}

std::string NameFromPath(std::string_view path) {
  std::string_view p = path;
  const PathStyle style = PathStyleOf(path);
  const char sep = SeparatorOf(style);
  if (!p.empty() && p.back() == sep) p.remove_suffix(1);
  // A drive letter's colon ends a component too, so "C:\" keeps its whole text.
  const size_t cut = style == PathStyle::Posix ? p.rfind('/') : p.find_last_of("\\:");
  std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
  // A bare root such as "/" has nothing left after the cut, so it serves as its own name.
  if (name.empty()) return std::string(path);
  return std::string(name);
}

std::vector<std::string> SplitRootPath(std::string_view root) {
  std::vector<std::string> parts;
  const PathStyle style = PathStyleOf(root);
  const char sep = SeparatorOf(style);
  size_t pos = 0;
  if (style == PathStyle::Posix) {
    // The root is a part of its own, and the first character is taken to be its slash:
    // "/home/user" gives "/", "home", "user".
    parts.emplace_back("/");
    pos = 1;
  } else if (root.size() >= 2 && root[0] == '\\' && root[1] == '\\') {
    // The server keeps its two backslashes as one part: "\\server\share" gives "\\server" and
    // "share".
    const size_t end = root.find('\\', 2);
    parts.emplace_back(root.substr(0, end));
    if (end == std::string_view::npos) return parts;
    pos = end + 1;
  }
  while (pos < root.size()) {
    size_t end = root.find(sep, pos);
    if (end == std::string_view::npos) end = root.size();
    // Empty parts, from doubled or trailing separators, are left out.
    if (end > pos) parts.emplace_back(root.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string NormalizePath(std::string_view path, PathStyle style) {
  std::string out;
  out.reserve(path.size() + 1);
  if (style == PathStyle::Posix) {
    for (char c : path)
      if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
  }
  // Runs of "/" become one backslash.
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') {
      while (i + 1 < path.size() && path[i + 1] == '/') ++i;
      out += '\\';
    } else {
      out += path[i];
    }
  }
  // Looked up in the original path, since the loop above has already turned a leading "//" into a
  // single backslash.
  const bool network = path.size() >= 2 && path[0] == '/' && path[1] == '/';
  const bool leadingRun = out.size() >= 2 && out[0] == '\\' && out[1] == '\\';
  std::string collapsed;
  collapsed.reserve(out.size() + 1);
  for (char c : out)
    if (c != '\\' || collapsed.empty() || collapsed.back() != '\\') collapsed += c;
  // Collapsing leaves one leading backslash, and this puts the second one back: "//server/share"
  // ends as "\\server\share".
  if (network || leadingRun) collapsed.insert(collapsed.begin(), '\\');
  return collapsed;
}

bool ParentPathOf(std::string_view path, std::string& parent, PathStyle style) {
  // `path` must not view the text of `parent`, because the two are compared after `parent` is
  // assigned. The result is false when the parent equals the path, as for "/" or "C:\", which is
  // where a climb upwards ends.
  std::string_view p = path;
  if (style == PathStyle::Posix) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // "/home/user/" gives "/home/"; for "/" the directory part is empty and the separator added
    // below makes it "/" again.
    const size_t slash = p.rfind('/');
    std::string dir = slash == std::string_view::npos ? std::string() : std::string(p.substr(0, slash));
    parent = WithTrailingSeparator(dir, style);
    return parent != path;
  }
  if (!p.empty() && p.back() == '\\') p.remove_suffix(1);
  // The directory part keeps the backslash of a drive root ("C:\a" gives "C:\").
  const size_t i = p.find_last_of("\\:");
  std::string dir;
  if (i != std::string_view::npos) {
    // "C:\a\b" is cut to "C:\a" and gets its separator back below, while in "C:\a" the backslash
    // after the colon stays.
    const bool dropSeparator = i > 0 && p[i] == '\\' && p[i - 1] != '\\' && p[i - 1] != ':';
    dir = std::string(p.substr(0, dropSeparator ? i : i + 1));
  }
  parent = WithTrailingSeparator(dir, style);
  return parent != path;
}

// Works on the text alone, so symbolic links are not resolved: "/a/./b/../c" becomes "/a/c". An
// empty path gives the cleaned `cwd`, and the result has no trailing slash unless it is "/".
std::string CleanAbsolutePath(std::string_view path, std::string_view cwd) {
  std::string full = !path.empty() && path[0] == '/' ? std::string(path) : std::string(cwd) + "/" + std::string(path);
  // These are views into `full`, which must stay unchanged until the result is joined.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(pos, end - pos);
    if (part == "..") {
      // At the root there is nothing to remove, so "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string DriveTextOf(std::string_view path, const std::vector<std::string>& mountPoints) {
  if (PathStyleOf(path) == PathStyle::Posix) {
    // With its separator, a path that is itself a mount point matches too. The longest match wins,
    // so a volume mounted inside another is preferred. The mount points need a trailing slash for
    // a match to end at a folder boundary.
    const std::string withSep = WithTrailingSeparator(path, PathStyle::Posix);
    std::string best = "/";
    for (const std::string& point : mountPoints)
      if (point.size() > best.size() && withSep.compare(0, point.size(), point) == 0) best = point;
    return best;
  }
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // \\server\share: up to the separator after the share name.
    const size_t server = path.find('\\', 2);
    if (server == std::string_view::npos) return std::string(path);
    const size_t share = path.find('\\', server + 1);
    return std::string(path.substr(0, share));
  }
  return std::string(path.substr(0, path.size() >= 2 && path[1] == ':' ? 2 : 0));
}

int64_t OnDiskSizeWindows(int64_t size, uint32_t attributes, int32_t clusterSize,
                          const std::function<int64_t()>& allocationSize) {
  constexpr uint32_t kSparse = 0x200, kCompressed = 0x800, kOffline = 0x1000, kRecallOnData = 0x400000,
                     kRecallOnOpen = 0x40000, kUnpinned = 0x100000;
  int64_t allocated;
  if (!(attributes & (kSparse | kCompressed | kOffline | kRecallOnData))) {
    allocated = size;
  } else if (attributes & (kRecallOnData | kRecallOnOpen | kUnpinned)) {
    allocated = 0;
  } else {
    // Reached only by sparse, compressed or offline files without a recall or unpinned flag, so
    // other files never cost this call.
    allocated = allocationSize ? allocationSize() : 0;
  }
  // Tested before rounding, so 1000 bytes count as 0 and not as a whole cluster.
  if (allocated < 1024) return 0;
  // With 4096-byte clusters, 5000 bytes become 8192. A cluster size of zero or less skips the
  // rounding, and with it a division by zero.
  if (clusterSize > 0 && allocated % clusterSize != 0) allocated += clusterSize - allocated % clusterSize;
  return allocated;
}

int32_t TClusterSizesCache::GetClusterSize(const std::string& path) {
  std::string drive = DriveTextOf(path, PathStyleOf(path) == PathStyle::Posix ? volumes_.MountPoints()
                                                                                : std::vector<std::string>{});
  std::lock_guard lock(mutex_);
  auto it = sizes_.find(drive);
  if (it != sizes_.end()) return it->second;
  // Asked while the lock is held, so threads wanting the same drive wait for one query instead of
  // repeating it. Whatever comes back is kept for later calls.
  const int32_t size = volumes_.QueryClusterSize(drive);
  sizes_.emplace(std::move(drive), size);
  return size;
}

TClusterSizesCache& TClusterSizesCache::Instance() {
  static TClusterSizesCache cache(platform::DefaultVolumes());
  return cache;
}
