// The process services of Platform.h on Windows.
#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Platform.h"
#include "platform/win32/WideText.h"

namespace platform {
namespace {

// When this process started, as a file time: a leftover was last written before it.
const FILETIME kProcessStart = [] {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}();

std::string CannotWrite(const std::string& path, const std::string& why) { return "Cannot write \"" + path + "\": " + why; }

// One argument as the C runtime's command-line parser reads it back (CommandLineToArgvW).
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(Widen(path)); }

void GrowHeapInLargeSteps() {}

void* MapAlignedRegion(size_t size) {
  // Reserved at twice the size to find an aligned start, let go and taken again there;
  // another thread may take the spot in between, so it is tried a few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    void* probe = VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS);
    if (!probe) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(probe) + size - 1) & ~(uintptr_t{size} - 1);
    VirtualFree(probe, 0, MEM_RELEASE);
    if (void* region = VirtualAlloc(reinterpret_cast<void*>(aligned), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
      return region;
  }
  return nullptr;
}

void UnmapRegion(void* region, size_t) {
  if (region) VirtualFree(region, 0, MEM_RELEASE);
}

// Pages never written are not in the working set here: nothing to give back.
void ReleaseUnusedPages(void*, size_t) {}

bool SyncFileData(int fd, std::string* why) {
  if (_commit(fd) == 0) return true;
  const int error = errno;
  if (error != EIO && error != ENOSPC) return true;
  if (why) *why = std::strerror(error);
  return false;
}

bool WriteBehind(int fd, int64_t, int64_t, int64_t, std::string* why) { return SyncFileData(fd, why); }

void* MapForWriting(int, int64_t) {
  // Not here: the caller keeps its other way of writing.
  return nullptr;
}

bool UnmapWritten(void* data, int64_t) { return !data; }

void LockWhileOpen(int) {
  // A file the C runtime holds open cannot be deleted by another process here: the
  // sharing rules already tell a file in use from a leftover.
}

bool RemoveLeftover(const std::string& path) {
  // Opened with no sharing: a file another run holds open refuses. Marked for deletion
  // through this very handle, so the file checked is the file removed.
  const HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_DISPOSITION_INFO remove{TRUE};
  const bool leftover = GetFileInformationByHandle(file, &info) &&
                        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                        CompareFileTime(&info.ftLastWriteTime, &kProcessStart) < 0 &&
                        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  CloseHandle(file);
  return leftover;
}

bool TargetForWriting(const std::string& path, std::string* target, std::string*) {
  // Making a symbolic link needs a privilege on Windows: nobody plants one in a shared
  // folder, so the name is written as it stands.
  *target = path;
  return true;
}

TWholeFile::TWholeFile(const std::string& path) : path_(path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path_.find_last_of("\\/");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = path_.substr(0, nameStart) + '.' + path_.substr(nameStart, 200) + ".dirtell-" +
                                  std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    const HANDLE file = CreateFileW(LongPath(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      temp_ = candidate;
      return;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  error_ = CannotWrite(path_, SystemMessage(GetLastError()));
}

TWholeFile::~TWholeFile() {
  if (!committed_ && !temp_.empty()) DeleteFileW(LongPath(temp_).c_str());
}

bool TWholeFile::Commit(std::string* why) {
  if (temp_.empty()) {
    *why = error_;
    return false;
  }
  const std::wstring temp = LongPath(temp_);
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
  const DWORD flushError = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!flushed) {
    *why = CannotWrite(path_, SystemMessage(flushError));
    return false;
  }
  if (!MoveFileExW(temp.c_str(), LongPath(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *why = CannotWrite(path_, SystemMessage(GetLastError()));
    return false;
  }
  committed_ = true;
  return true;
}

TReplacedFile::TReplacedFile(const std::string&) {}
TReplacedFile::~TReplacedFile() {}

void SkipSessionBusLaunch() {}

TFontConfigWarmUp::TFontConfigWarmUp() {}
TFontConfigWarmUp::~TFontConfigWarmUp() {}

bool RestartElevated(const std::string& program, const std::vector<std::string>& arguments, std::string* why) {
  std::wstring parameters;
  for (const std::string& argument : arguments) {
    if (!parameters.empty()) parameters += L' ';
    parameters += Quoted(Widen(argument));
  }
  const std::wstring file = Widen(program);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return true;
  if (why) *why = "The program could not be started as administrator: " + SystemMessage(GetLastError());
  return false;
}

bool HoldInstanceName(const std::string& name) {
  // Kept until the process ends; the system lets go of it then.
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, Widen(name).c_str());
  return mutex && GetLastError() != ERROR_ALREADY_EXISTS;
}

}  // namespace platform
