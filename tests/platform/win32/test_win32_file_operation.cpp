// File operations on Windows: nothing replaced silently, nothing done outside the roots
// or through a folder swapped meanwhile, deletes to the recycle bin or for good.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/FileOperation.h"
#include "platform/Platform.h"
#include "platform/win32/WideText.h"
#include "support/TempDir.h"

using platform::ClashAnswer;
using platform::TGXFileOperation;
using platform::TGXOperation;

namespace {

// Windows paths below the test's folder.
std::string Win(const TempDir& dir, const std::string& relative = {}) {
  std::string path = dir.Path() + (relative.empty() ? "" : "/" + relative);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Wine keeps no sharing rules for folders and makes no links: what rests on them is
// tested on Windows only.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Any failure to read the attributes counts as absent. LongPath lets the question reach beyond the
// classic path limit.
bool Exists(const std::string& path) { return GetFileAttributesW(platform::LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Contents(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison in the test.
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the next step looks at it. Earlier contents are cut off.
  std::ofstream(platform::NativePath(path), std::ios::binary) << bytes;
}

bool Perform(TGXFileOperation& op, TGXOperation what, std::vector<std::string> sources, std::vector<std::string> dest,
             unsigned flags = 0) {
  // Whatever a test gets wrong, nothing outside the temporary folders is acted on.
  std::string temp = platform::Narrow(std::filesystem::temp_directory_path().wstring());
  // The temporary folder is brought to the form Win() gives, with backslashes only and none at the
  // end, so that IsSameOrBelow compares paths written alike.
  for (char& c : temp)
    if (c == '/') c = '\\';
  while (!temp.empty() && temp.back() == '\\') temp.pop_back();
  for (const std::string& path : sources) {
    EXPECT_TRUE(platform::IsSameOrBelow(path, temp)) << path << " is outside " << temp;
    // EXPECT_TRUE only records the failure and goes on, so this return is what keeps Execute from
    // running.
    if (!platform::IsSameOrBelow(path, temp)) return false;
  }
  // Roots, onClash and beforeActing are not touched here: a test must set them before it calls
  // Perform, as Execute runs at once.
  op.FileOperation = what;
  op.SourceFiles = std::move(sources);
  op.Destination = std::move(dest);
  op.OpFlags = flags;
  return op.Execute();
}

}  // namespace

TEST(Win32FileOp, RenameNeverReplaces) {
  TempDir dir;
  dir.WriteFile("a.txt", 1);
  dir.WriteFile("b.txt", 2);
  TGXFileOperation op;
  op.Roots = {Win(dir)};
  // With this flag each destination is the full new name for its source; without it, as in the
  // copies below, the destination is the folder that receives the source.
  const unsigned each = platform::ofMultipleDests;
  EXPECT_FALSE(Perform(op, TGXOperation::foRename, {Win(dir, "a.txt")}, {Win(dir, "b.txt")}, each));
  EXPECT_NE(op.Error().find("already exists"), std::string::npos) << op.Error();
  // b.txt was written with two bytes and a.txt with one, so "xx" shows that b.txt still has its
  // own contents.
  EXPECT_EQ(Contents(Win(dir, "b.txt")), "xx");

  TGXFileOperation other;
  other.Roots = {Win(dir)};
  EXPECT_FALSE(Perform(other, TGXOperation::foRename, {Win(dir, "a.txt")}, {Win(dir, "sub\\c.txt")}, each));
  EXPECT_NE(other.Error().find("another folder"), std::string::npos) << other.Error();

  TGXFileOperation caseOnly;
  caseOnly.Roots = {Win(dir)};
  // On a volume that ignores letter case the new name already exists, as the source itself. The
  // rule against replacing must tell this from a real clash.
  ASSERT_TRUE(Perform(caseOnly, TGXOperation::foRename, {Win(dir, "a.txt")}, {Win(dir, "A.TXT")}, each))
      << caseOnly.Error();
  EXPECT_TRUE(Exists(Win(dir, "A.TXT")));
}

TEST(Win32FileOp, CopiesAndMovesWithTheUsersAnswerToAClash) {
  TempDir dir;
  dir.WriteFile("src/one.bin", 100);
  dir.WriteFile("src/deep/two.bin", 200);
  dir.MakeDir("dest");
  TGXFileOperation copy;
  copy.Roots = {Win(dir)};
  // The folder lands in dest under its own name, so src\deep\two.bin becomes
  // dest\src\deep\two.bin.
  ASSERT_TRUE(Perform(copy, TGXOperation::foCopy, {Win(dir, "src")}, {Win(dir, "dest")})) << copy.Error();
  EXPECT_EQ(Contents(Win(dir, "dest/src/deep/two.bin")).size(), 200u);
  // The two files make 100 + 200 = 300 bytes; the folders add nothing to the count.
  EXPECT_EQ(copy.Progress().bytesDone, 300);

  // A copy onto itself keeps both; a clash answered Skip leaves the target alone.
  TGXFileOperation again;
  again.Roots = {Win(dir)};
  // No onClash is set, yet this succeeds: source and target are the same file, so the copy gets a
  // free name, with " (2)" put before the extension.
  ASSERT_TRUE(Perform(again, TGXOperation::foCopy, {Win(dir, "src\\one.bin")}, {Win(dir, "src")})) << again.Error();
  EXPECT_TRUE(Exists(Win(dir, "src/one (2).bin")));
  // Four bytes in place of the 100 copied earlier make it plain later whether the target was left
  // alone or replaced.
  Put(Win(dir, "dest/src/one.bin"), "kept");
  TGXFileOperation skip;
  skip.Roots = {Win(dir)};
  int asked = 0;
  skip.onClash = [&](const std::string&, const std::string&) {
    ++asked;
    return ClashAnswer::Skip;
  };
  // Skipping is an answer, not a failure, so Execute still returns true although nothing was
  // copied.
  ASSERT_TRUE(Perform(skip, TGXOperation::foCopy, {Win(dir, "src\\one.bin")}, {Win(dir, "dest\\src")}));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Contents(Win(dir, "dest/src/one.bin")), "kept");

  TGXFileOperation replace;
  replace.Roots = {Win(dir)};
  replace.onClash = [](const std::string&, const std::string&) { return ClashAnswer::Replace; };
  // The target holds the four bytes of "kept" at this point, so a size of 100 proves the
  // replacement, and the missing source proves that this was a move and not a copy.
  ASSERT_TRUE(Perform(replace, TGXOperation::foMove, {Win(dir, "src\\one.bin")}, {Win(dir, "dest\\src")})) << replace.Error();
  EXPECT_EQ(Contents(Win(dir, "dest/src/one.bin")).size(), 100u);
  EXPECT_FALSE(Exists(Win(dir, "src/one.bin")));
  EXPECT_TRUE(replace.Outcomes()[0].replaced);

  TGXFileOperation intoItself;
  intoItself.Roots = {Win(dir)};
  // The target would lie below the folder being moved. It is refused with the tree still whole,
  // which the check on two.bin confirms.
  EXPECT_FALSE(Perform(intoItself, TGXOperation::foMove, {Win(dir, "src")}, {Win(dir, "src\\deep")}));
  EXPECT_NE(intoItself.Error().find("itself"), std::string::npos) << intoItself.Error();
  EXPECT_TRUE(Exists(Win(dir, "src/deep/two.bin")));
}

TEST(Win32FileOp, NothingOutsideTheRoots) {
  TempDir dir, elsewhere;
  dir.WriteFile("inside/x", 1);
  elsewhere.WriteFile("outside", 1);
  TGXFileOperation op;
  op.Roots = {Win(dir, "inside")};
  // This file also lies below the temporary folder, so the guard in Perform lets it pass and the
  // refusal has to come from the operation's own Roots.
  EXPECT_FALSE(Perform(op, TGXOperation::foDelete, {Win(elsewhere, "outside")}, {}));
  EXPECT_NE(op.Error().find("outside the scanned folders"), std::string::npos) << op.Error();
  EXPECT_TRUE(Exists(Win(elsewhere, "outside")));
  // A root named in another letter case is the same root.
  TGXFileOperation cased;
  std::string upper = Win(dir, "INSIDE");
  // The folder on disk is "inside". The root check must ignore letter case as Windows does, or a
  // root typed differently would refuse its own files.
  cased.Roots = {upper};
  ASSERT_TRUE(Perform(cased, TGXOperation::foDelete, {Win(dir, "inside\\x")}, {})) << cased.Error();
  EXPECT_FALSE(Exists(Win(dir, "inside/x")));
}

// The folders on the way are held: one cannot be moved away (and something else put in
// its place) between the question and the delete.
TEST(Win32FileOp, FoldersOnTheWayCannotBeSwapped) {
  if (UnderWine()) GTEST_SKIP() << "Wine keeps no sharing rules for folders";
  TempDir dir;
  dir.WriteFile("root/sub/victim", 1);
  dir.WriteFile("root/sub/keep", 1);
  TGXFileOperation op;
  op.Roots = {Win(dir, "root")};
  // Starts as true so that the test also fails when beforeActing is never called.
  bool moved = true;
  op.beforeActing = [&](const std::string&) {
    // The hook tries to rename the parent folder just before the delete. The move must fail
    // because the operation holds that folder open, while the delete itself still goes through.
    moved = MoveFileExW(platform::LongPath(Win(dir, "root/sub")).c_str(),
                        platform::LongPath(Win(dir, "root/other")).c_str(), 0);
  };
  ASSERT_TRUE(Perform(op, TGXOperation::foDelete, {Win(dir, "root\\sub\\victim")}, {})) << op.Error();
  EXPECT_FALSE(moved);
  EXPECT_FALSE(Exists(Win(dir, "root/sub/victim")));
  EXPECT_TRUE(Exists(Win(dir, "root/sub/keep")));
}

TEST(Win32FileOp, DeletesForGoodOrToTheRecycleBin) {
  TempDir dir;
  dir.WriteFile("tree/a/b/c.txt", 10);
  const std::string readOnly = dir.WriteFile("tree/locked.txt", 1);
  // Windows refuses to delete a file with this attribute, so removing the tree for good only
  // succeeds if the operation deals with it on the way.
  ASSERT_TRUE(SetFileAttributesW(platform::LongPath(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
  TGXFileOperation forGood;
  forGood.Roots = {Win(dir)};
  ASSERT_TRUE(Perform(forGood, TGXOperation::foDelete, {Win(dir, "tree")}, {})) << forGood.Error();
  // No flags were passed, so the delete is permanent; ofAllowUndo below asks for the recycle bin
  // instead.
  EXPECT_TRUE(forGood.Outcomes()[0].permanent);
  EXPECT_FALSE(Exists(Win(dir, "tree")));

  dir.WriteFile("bin me.txt", 3);
  TGXFileOperation recycle;
  recycle.Roots = {Win(dir)};
  ASSERT_TRUE(Perform(recycle, TGXOperation::foDelete, {Win(dir, "bin me.txt")}, {}, platform::ofAllowUndo))
      << recycle.Error();
  // The file is gone from its folder in both cases, so only the outcome tells recycling from
  // deleting for good.
  EXPECT_FALSE(recycle.Outcomes()[0].permanent);
  EXPECT_FALSE(Exists(Win(dir, "bin me.txt")));
}

// A junction on the way is not gone through, whatever it points at.
TEST(Win32FileOp, NothingThroughALink) {
  if (UnderWine()) GTEST_SKIP() << "Wine makes no symbolic links";
  TempDir dir, target;
  target.WriteFile("precious", 1);
  dir.MakeDir("root");
  // Making a link needs a privilege, or developer mode together with the unprivileged flag.
  // Without either the test is skipped, as a refusal here says nothing about the operation.
  if (!CreateSymbolicLinkW(platform::LongPath(Win(dir, "root/link")).c_str(), platform::LongPath(Win(target)).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "no right to make symbolic links";
  TGXFileOperation op;
  op.Roots = {Win(dir, "root")};
  // As text, the path lies below the root and below the temporary folder, so comparing names would
  // let it pass. The link is found only by looking at each folder on the way.
  EXPECT_FALSE(Perform(op, TGXOperation::foDelete, {Win(dir, "root\\link\\precious")}, {}));
  EXPECT_NE(op.Error().find("is a symbolic link"), std::string::npos) << op.Error();
  EXPECT_TRUE(Exists(Win(target, "precious")));
}
