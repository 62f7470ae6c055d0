#pragma once
// One copy of a file made to share the blocks of another (a reflink) on file systems that
// can (btrfs, XFS with reflink): the name stays, the space of its own blocks comes back.
//
// The copy is compared byte for byte with the kept file right before; the clone is made
// beside it under a temporary name and given the copy's owner, mode, extended attributes
// and times; then the two names are exchanged in one step. A copy or kept file changed
// at any point of this (its times, size or name) is left as it was, its own blocks in
// place: an exchange already made is undone before the clone goes.
#include <functional>
#include <string>

namespace platform {

enum class CloneOutcome {
  Replaced,     // the copy now shares the kept file's blocks
  Different,    // the two differ in content: nothing done
  Changed,      // one of the two changed meanwhile: nothing done
  Unsupported,  // the file system cannot share blocks, or the two are on different ones
  Failed,       // anything else (rights, a lost name): nothing done
};

struct CloneResult {
  CloneOutcome outcome = CloneOutcome::Failed;
  std::string error;  // why, for all but Replaced
};

// `beforeExchange` runs after every check, right before the names are exchanged (tests
// change a file there).
CloneResult ReplaceWithClone(const std::string& kept, const std::string& copy,
                             const std::function<void()>& beforeExchange = {});
// The same for the entry `name` of the opened folder `folder`, after the opened kept file:
// no path is followed again (the file operations reach both from the user's roots).
CloneResult ReplaceWithCloneAt(int keptDescriptor, int folder, const std::string& name,
                               const std::function<void()>& beforeExchange = {});

}  // namespace platform
