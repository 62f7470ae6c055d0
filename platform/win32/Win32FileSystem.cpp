/*
 * Lists folders and answers questions about files, volumes, owners and rights through Win32 calls.
 * A walk starts at OpenRoot, which follows links, and goes down through OpenChild, which refuses
 * them; both end in OpenFolderAt, whose heap-allocated OpenFolder travels inside the DirHandle
 * until Close frees it. ReadFolder fills in the facts of the items it finds, using the volume and
 * cluster size stored there. The stat calls open a handle of their own and close it before
 * returning. State shared between calls is the backup-privilege flag, set once by Instance, and
 * the owner-name cache, guarded by a mutex.
 */
#include "platform/win32/Win32FileSystem.h"

#include <windows.h>
#include <sddl.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/WideText.h"

namespace platform {
namespace {

// An open folder: its handle keeps it from being removed or renamed while it is read
// (and names its volume); its long path is what the find functions take.
struct OpenFolder {
  HANDLE handle;
  std::wstring path;  // "\\?\..." without a trailing "\"
  // The volume's serial number, copied into the facts of each item ReadFolder lists.
  uint64_t volume;
  // Bytes per cluster, or 0 when the system did not tell; RoundUp then leaves sizes as they are.
  int32_t cluster;
};

// The id of a DirHandle is the address of its OpenFolder. It may be followed only for a valid
// handle that has not been closed yet.
OpenFolder* FolderOf(const DirHandle& dir) { return reinterpret_cast<OpenFolder*>(static_cast<intptr_t>(dir.id)); }

// Both halves are joined into one count of 100-nanosecond steps since 1601, the unit of a
// FILETIME.
int64_t FileTimeValue(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
int64_t Join(DWORD high, DWORD low) { return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low); }

// Links and junctions are listed as items of their own and never entered: a folder
// that is a reparse point is not a folder to the walk (the POSIX side treats symbolic
// links the same way).
uint32_t WalkAttributes(DWORD attributes) {
  uint32_t bits = attributes;
  if ((bits & kAttrReparsePoint) && (bits & kAttrDirectory)) bits &= ~kAttrDirectory;
  return bits;
}

// Space on disk for a size in whole clusters: 5000 bytes at 4096 give (5000 + 4095) / 4096 = 2
// clusters, so 8192. An empty file stays at 0.
int64_t RoundUp(int64_t size, int32_t cluster) {
  if (cluster <= 0 || size <= 0) return size;
  return (size + cluster - 1) / cluster * cluster;
}

// The volume root is looked up first because the disk query wants a root directory, not just any
// folder. Eight sectors of 512 bytes give 4096; a failure of either call gives 0.
int32_t ClusterSizeOf(const std::wstring& longPath) {
  wchar_t volume[MAX_PATH + 1];
  if (!GetVolumePathNameW(longPath.c_str(), volume, MAX_PATH + 1)) return 0;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
  return static_cast<int32_t>(sectorsPerCluster * bytesPerSector);
}

HANDLE OpenForFacts(const std::wstring& path, bool followLinks) {
  // Without backup semantics CreateFileW cannot open a folder. The reparse flag opens a link
  // itself instead of what it points to.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

// The caller's facts are reset only once the first query has succeeded, so a failure leaves them
// untouched. If just the second query fails, the result is still true and the allocated size keeps
// its default.
bool FactsOfHandle(HANDLE handle, EntryFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  facts = {};
  facts.attributes = WalkAttributes(info.dwFileAttributes);
  facts.size = facts.IsDirectory() ? 0 : Join(info.nFileSizeHigh, info.nFileSizeLow);
  facts.created = FileTimeValue(info.ftCreationTime);
  facts.modified = FileTimeValue(info.ftLastWriteTime);
  facts.accessed = FileTimeValue(info.ftLastAccessTime);
  facts.links = info.nNumberOfLinks;
  facts.device = info.dwVolumeSerialNumber;
  facts.inode = static_cast<uint64_t>(Join(info.nFileIndexHigh, info.nFileIndexLow));
  FILE_STANDARD_INFO standard;
  if (!facts.IsDirectory() && GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    facts.allocated = standard.AllocationSize.QuadPart;
  return true;
}

DirHandle Unopened(int error) {
  DirHandle handle;
  handle.error = error;
  return handle;
}

// Takes ownership of the opened handle on success only; each failing path closes it and returns an
// errno value in the DirHandle. A negative cluster size asks for a lookup, while zero or more is
// taken over as it stands.
DirHandle OpenFolderAt(std::wstring path, bool followLinks, int32_t cluster) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Unopened(ErrnoFromWin32(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    // Read before CloseHandle, which may change the last error.
    const int error = ErrnoFromWin32(GetLastError());
    CloseHandle(handle);
    return Unopened(error);
  }
  const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  const bool link = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  // With followLinks the handle is already the target's. Without it a link to a folder is opened
  // as itself and refused with ELOOP, which keeps a walk from looping through junctions; anything
  // that is not a folder gives ENOTDIR.
  if (!folder || (link && !followLinks)) {
    CloseHandle(handle);
    return Unopened(folder ? ELOOP : ENOTDIR);
  }
  while (path.size() > 7 && path.back() == L'\\') path.pop_back();  // keeps "\\?\C:\"
  auto* open = new OpenFolder{handle, std::move(path), info.dwVolumeSerialNumber, cluster};
  // Asked for once at the root: OpenChild hands the value down, including a 0 from a failed query,
  // so subfolders cost no further lookup.
  if (open->cluster < 0) open->cluster = ClusterSizeOf(open->path + L"\\");
  DirHandle dir;
  dir.id = static_cast<int64_t>(reinterpret_cast<intptr_t>(open));
  dir.device = open->volume;
  return dir;
}

// The backup privilege lets a folder be listed whatever its access list says; only
// accounts that hold it (administrators, backup operators) can enable it.
bool EnableBackupPrivilege() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges reports success even when the account does not hold the privilege; only
  // the last error tells. It has to be read right after that call, before CloseHandle.
  const bool enabled = LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &privileges.Privileges[0].Luid) &&
                       AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                       GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
  CloseHandle(token);
  return enabled;
}

// Written once inside the call_once in Instance, and read only after Instance has returned.
bool backupEnabled = false;

}  // namespace

Win32FileSystem& Win32FileSystem::Instance() {
  static Win32FileSystem instance;
  static std::once_flag once;
  // Runs before the first caller gets the instance, so folders opened through it already benefit
  // from the privilege. Threads arriving meanwhile wait here until it is done.
  std::call_once(once, [] { backupEnabled = EnableBackupPrivilege(); });
  return instance;
}

// Returns a copy, which stays usable after the folder is closed.
std::wstring OpenFolderPath(const DirHandle& dir) { return dir.IsValid() ? FolderOf(dir)->path : std::wstring(); }

bool BackupPrivilegeEnabled() {
  // Called for its side effect: without it the flag could be read before the privilege was ever
  // tried.
  Win32FileSystem::Instance();
  return backupEnabled;
}

// The root is the one folder where a link is followed, so a walk can be started on a junction.
DirHandle Win32FileSystem::OpenRoot(const std::string& path) { return OpenFolderAt(LongPath(path), true, -1); }

DirHandle Win32FileSystem::OpenChild(const DirHandle& parent, std::string_view name) {
  // A name must be a single path component. A separator in it would reach past the direct child,
  // so such a name gives a default DirHandle without any system call.
  if (!parent.IsValid() || name.empty() || name.find_first_of("\\/") != std::string_view::npos) return {};
  const OpenFolder* folder = FolderOf(parent);
  DirHandle child = OpenFolderAt(folder->path + L'\\' + Widen(name), false, folder->cluster);
  // Reparse points are never entered (above), so a child shares its parent's volume.
  return child;
}

// To be called once per opened folder: the DirHandle itself is not changed, so its id points to
// freed memory afterwards.
void Win32FileSystem::Close(const DirHandle& dir) {
  if (!dir.IsValid()) return;
  OpenFolder* folder = FolderOf(dir);
  CloseHandle(folder->handle);
  delete folder;
}

// Failed means the listing could not be started. Stopped and Ok both leave the items read so far
// in out, and Ok may still carry a problem when the listing broke off midway.
ReadStatus Win32FileSystem::ReadFolder(const DirHandle& dir, const std::atomic<bool>& stop, EntryList& out) {
  out.Clear();
  if (!dir.IsValid()) return ReadStatus::Failed;
  const OpenFolder* folder = FolderOf(dir);
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW((folder->path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return ReadStatus::Ok;  // an empty drive root
    out.SetProblem(ErrnoFromWin32(error));
    return ReadStatus::Failed;
  }
  ReadStatus status = ReadStatus::Ok;
  do {
    const wchar_t* name = data.cFileName;
    // Skips exactly "." and ".."; names such as ".git" or "..a" pass. The continue goes to the
    // loop condition, so the next item is still fetched.
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    // Checked for each item, so a very large folder can be abandoned midway. Relaxed order is
    // enough because the flag guards no other data.
    if (stop.load(std::memory_order_relaxed)) {
      status = ReadStatus::Stopped;
      break;
    }
    EntryFacts facts;
    facts.attributes = WalkAttributes(data.dwFileAttributes);
    facts.created = FileTimeValue(data.ftCreationTime);
    facts.modified = FileTimeValue(data.ftLastWriteTime);
    facts.accessed = FileTimeValue(data.ftLastAccessTime);
    facts.device = folder->volume;
    if (!facts.IsDirectory()) {
      facts.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
      // Compressed and sparse files say how much they hold on disk; any other takes
      // whole clusters.
      facts.allocated = RoundUp(facts.size, folder->cluster);
      if (data.dwFileAttributes & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE)) {
        DWORD high = 0;
        const DWORD low = GetCompressedFileSizeW((folder->path + L'\\' + name).c_str(), &high);
        // 0xFFFFFFFF is both the failure mark and a possible low half of a real size, so the last
        // error decides. On failure the rounded plain size from above stays.
        if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR) facts.allocated = RoundUp(Join(high, low), folder->cluster);
      }
    }
    out.Add(Narrow(name), facts);
  } while (FindNextFileW(find, &data));
  // Status is still Ok only if FindNextFileW ended the loop, so the last error is its own. This
  // must come before FindClose, which could overwrite it.
  if (status == ReadStatus::Ok && GetLastError() != ERROR_NO_MORE_FILES) out.SetProblem(ErrnoFromWin32(GetLastError()));
  FindClose(find);
  return status;
}

// Follows links: for a junction the facts are those of its target.
bool Win32FileSystem::StatPath(const std::string& path, EntryFacts& facts) {
  const HANDLE handle = OpenForFacts(LongPath(path), true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool read = FactsOfHandle(handle, facts);
  CloseHandle(handle);
  return read;
}

// Describes the link itself, in line with how ReadFolder lists it.
bool Win32FileSystem::StatEntry(const std::string& path, EntryFacts& facts) {
  const HANDLE handle = OpenForFacts(LongPath(path), false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool read = FactsOfHandle(handle, facts);
  CloseHandle(handle);
  return read;
}

std::vector<std::string> Win32FileSystem::MountPoints() {
  std::vector<std::string> roots;
  wchar_t buffer[512];
  const DWORD length = GetLogicalDriveStringsW(512, buffer);
  // A length above the buffer size means the list did not fit. At four characters per root, 26
  // drive letters need 104 plus the final terminator, well within 512.
  if (length == 0 || length > 512) return roots;
  // The buffer holds the roots one after another, each with its own terminator, and ends with an
  // empty one: "C:\", "D:\", "".
  for (const wchar_t* root = buffer; *root; root += wcslen(root) + 1) roots.push_back(Narrow(root));
  return roots;
}

int32_t Win32FileSystem::QueryClusterSize(const std::string& path) { return ClusterSizeOf(LongPath(path)); }

std::optional<VolumeSpace> Win32FileSystem::QuerySpace(const std::string& path) {
  ULARGE_INTEGER available, total, totalFree;
  std::wstring wide = Widen(path);
  // GetDiskFreeSpaceExW requires the trailing backslash for a network share such as
  // "\\server\share\".
  if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &totalFree)) return std::nullopt;
  VolumeSpace space;
  space.total = static_cast<int64_t>(total.QuadPart);
  space.totalFree = static_cast<int64_t>(totalFree.QuadPart);
  // What the calling user may still fill; with disk quotas it can be less than the total free
  // space.
  space.available = static_cast<int64_t>(available.QuadPart);
  return space;
}

std::string Win32FileSystem::OwnerName(const std::string& path) {
  const std::wstring wide = LongPath(path);
  // Asked for its size first: a descriptor of any length is read whole.
  DWORD needed = 0;
  // Expected to fail with no buffer; only the size it stores in needed matters. If that stays 0,
  // the owner cannot be read.
  GetFileSecurityW(wide.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return "unknown";
  std::vector<unsigned char> descriptor(needed);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  // The owner pointer leads into the descriptor's buffer, which must therefore outlive every use
  // of it below.
  if (!GetFileSecurityW(wide.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed) ||
      !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || !owner || !IsValidSid(owner))
    return "unknown";

  // The account database is asked once per SID: a listing asks for every row.
  static std::mutex mutex;
  static std::map<std::string, std::string> names;
  // The raw bytes of the SID serve as the key. The length is passed because they may contain
  // zeros, which would cut a plain C string short.
  std::string key(static_cast<const char*>(owner), GetLengthSid(owner));
  {
    std::lock_guard lock(mutex);
    if (const auto found = names.find(key); found != names.end()) return found->second;
  }
  wchar_t name[256], domain[256];
  DWORD nameLength = 256, domainLength = 256;
  SID_NAME_USE use;
  std::string result;
  // Done without the lock, since the lookup may have to ask a domain controller and would hold up
  // other threads. Two threads may look up the same SID at once; emplace then keeps the first
  // entry.
  if (LookupAccountSidW(nullptr, owner, name, &nameLength, domain, &domainLength, &use)) {
    result = domainLength > 0 && domain[0] ? Narrow(domain) + "\\" + Narrow(name) : Narrow(name);
  } else {
    // An account that no longer exists: its SID as text, "S-1-5-21-...".
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(owner, &text)) {
      result = Narrow(text);
      LocalFree(text);
    }
  }
  std::lock_guard lock(mutex);
  names.emplace(std::move(key), result);
  return result;
}

std::string ResolveFinalPath(const std::string& path) {
  const HANDLE handle = OpenForFacts(LongPath(path), true);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  // As in LongPath, a length at or above the buffer size is the needed size including the
  // terminator, so the call is repeated with more room.
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= final.size()) return {};
  // Cuts off the unused rest of the buffer, which would otherwise end up in the result as zeros.
  final.resize(length);
  std::string result = ShortForm(final);
  // "C:\Data" becomes "C:\Data\", while a drive root already ends that way and stays "C:\".
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

std::vector<MountedVolume> ScannableVolumes() {
  std::vector<MountedVolume> volumes;
  for (const std::string& root : Win32FileSystem::Instance().MountPoints()) {
    const std::wstring wide = Widen(root);
    const UINT type = GetDriveTypeW(wide.c_str());
    // Leaves out roots whose type the system cannot tell or that have no volume mounted.
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
    MountedVolume volume;
    volume.mountPoint = root;
    volume.source = root;
    wchar_t label[MAX_PATH + 1] = {}, fileSystem[MAX_PATH + 1] = {};
    // A drive without its medium (an empty card reader) answers nothing here and is left
    // with no label; it is still listed, as the system lists it.
    if (GetVolumeInformationW(wide.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1)) {
      volume.label = Narrow(label);
      volume.fsType = Narrow(fileSystem);
    }
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

// Tests the token in effect, not the account: an administrator running without elevation has the
// group marked as deny-only, and the answer is false.
bool IsRunningAsAdmin() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators))
    return false;
  BOOL member = FALSE;
  // A failed check counts as not being an administrator.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member;
}

void SetCurrentThreadPriority(int level) {
  static constexpr int kPriority[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                                      THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL,
                                      THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_TIME_CRITICAL};
  // Levels outside 0 to 6 are clamped before they index the table: -1 gives idle and 9 gives time
  // critical. Level 3 is normal priority.
  if (level < 0) level = 0;
  if (level > 6) level = 6;
  SetThreadPriority(GetCurrentThread(), kPriority[level]);  // a refused raise is ignored
}

}  // namespace platform
