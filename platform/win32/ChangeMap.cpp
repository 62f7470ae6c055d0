/*
 * Keeps two mirrored maps, key to folded path and folded path to key, and uses them to turn raw
 * folder changes into changes named by watched folders' keys. Handle folds the changed path, looks
 * up its parent's key, appends to `out` what concerns a watched folder, then moves or drops keys
 * so that later lookups match the disk. A rename arrives as two calls, the old name first, with
 * renamedFrom_ carrying it between them. Nothing here locks: the notifier calls in under its own
 * mutex.
 */
#include "platform/win32/ChangeMap.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace platform {
namespace {

bool IsBelow(const std::wstring& path, const std::wstring& folder) {
  // The backslash test keeps a sibling with the same prefix out: C:\AB is not below C:\A.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == L'\\';
}

bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder) { return path == folder || IsBelow(path, folder); }

std::wstring ParentOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::string NameOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return Narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::wstring TChangeMap::Folded(std::wstring path) {
  if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  while (path.size() > 7 && path.back() == L'\\') path.pop_back();
  return path;
}

void TChangeMap::Add(const std::wstring& path, uint64_t key) {
  const std::wstring folded = Folded(path);
  // A key added again under another path gives up its old one, which would otherwise still resolve
  // to it.
  if (const auto old = pathOf_.find(key); old != pathOf_.end()) keyOf_.erase(old->second);
  pathOf_[key] = folded;
  keyOf_[folded] = key;
}

void TChangeMap::Remove(uint64_t key) {
  const auto found = pathOf_.find(key);
  if (found == pathOf_.end()) return;
  keyOf_.erase(found->second);
  pathOf_.erase(found);
}

void TChangeMap::Clear() {
  pathOf_.clear();
  keyOf_.clear();
  renamedFrom_.clear();
}

bool TChangeMap::Covers(const std::wstring& folded) const {
  const auto from = keyOf_.lower_bound(folded);
  return from != keyOf_.end() && IsAtOrBelow(from->first, folded);
}

uint64_t TChangeMap::KeyOf(const std::wstring& folded) const {
  const auto found = keyOf_.find(folded);
  // 0 means "not watched", so Handle would ignore a folder added with key 0.
  return found == keyOf_.end() ? 0 : found->second;
}

void TChangeMap::Move(const std::wstring& from, const std::wstring& to) {
  std::vector<std::pair<std::wstring, uint64_t>> moved;
  for (auto it = keyOf_.lower_bound(from); it != keyOf_.end() && IsAtOrBelow(it->first, from);) {
    moved.emplace_back(it->first, it->second);
    it = keyOf_.erase(it);
  }
  // Reinserted only after the walk, so that new paths cannot land in the range being walked. With
  // `from` C:\A and `to` C:\B, C:\A\X keeps its tail \X and becomes C:\B\X.
  for (auto& [path, key] : moved) {
    std::wstring now = to + path.substr(from.size());
    pathOf_[key] = now;
    keyOf_[now] = key;
  }
}

void TChangeMap::Drop(const std::wstring& folded) {
  for (auto it = keyOf_.lower_bound(folded); it != keyOf_.end() && IsAtOrBelow(it->first, folded);) {
    pathOf_.erase(it->second);
    it = keyOf_.erase(it);
  }
}

void TChangeMap::Handle(const std::wstring& root, unsigned long action, const std::wstring& relative, bool isFolder,
                        std::vector<TNotifyChange>& out) {
  const std::wstring full = root + L"\\" + relative;
  const std::wstring folded = Folded(full);
  const uint64_t parent = KeyOf(ParentOf(folded));
  // Taken from the unfolded path, so the reported name keeps its letter case.
  const std::string name = NameOf(full);
  switch (action) {
    case kAdded:
      if (parent) out.emplace_back(isFolder ? neMkDir : neCreate, parent, name);
      break;
    case kRemoved:
      // The entry is gone and can't be examined; having a key is what shows it was a folder. An
      // unwatched folder is therefore reported as neDelete.
      if (const uint64_t self = KeyOf(folded)) {
        if (parent) out.emplace_back(neRmDir, parent, name);
        out.emplace_back(neRmDir, self, std::string());
        Drop(folded);
      } else if (parent) {
        out.emplace_back(neDelete, parent, name);
      }
      break;
    case kModified:
      if (parent && !isFolder) out.emplace_back(neUpdateItem, parent, name);
      break;
    case kRenamedOld:
      renamedFrom_ = full;
      break;
    case kRenamedNew: {
      const std::wstring from = std::move(renamedFrom_);
      renamedFrom_.clear();
      const std::wstring fromFolded = Folded(from);
      const uint64_t fromParent = from.empty() ? 0 : KeyOf(ParentOf(fromFolded));
      // A watched source counts as a folder even when `isFolder` is false, as when the new path
      // has already vanished.
      const bool watched = !from.empty() && KeyOf(fromFolded) != 0;
      const bool folder = isFolder || watched;
      if (watched) Move(fromFolded, folded);
      // With only the old parent watched, the rename reads as a removal; with only the new one, or
      // no old name stored, as a creation.
      if (fromParent && parent)
        out.emplace_back(folder ? neRenameFolder : neRenameItem, fromParent, NameOf(from), parent, name);
      else if (fromParent)
        out.emplace_back(folder ? neRmDir : neDelete, fromParent, NameOf(from));
      else if (parent)
        out.emplace_back(folder ? neMkDir : neCreate, parent, name);
      break;
    }
    default:
      break;
  }
}

void TChangeMap::RootGone(const std::wstring& root, std::vector<TNotifyChange>& out) {
  const std::wstring folded = Folded(root);
  // Looked up before Drop erases the key; watched folders below get no change of their own.
  if (const uint64_t self = KeyOf(folded)) out.emplace_back(neRmDir, self, std::string());
  Drop(folded);
}

}  // namespace platform
