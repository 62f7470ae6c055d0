#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/FileOperation.h"
#include "support/TempDir.h"

using platform::ClashAnswer;
using platform::FileOpOutcome;
using platform::TGXFileOperation;
using platform::TGXOperation;
using State = FileOpOutcome::State;

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool Execute(TGXFileOperation& op, TGXOperation kind, std::vector<std::string> sources, std::vector<std::string> targets,
         unsigned flags = platform::ofAllowUndo | platform::ofMultipleDests) {
  op.FileOperation = kind;
  op.SourceFiles = std::move(sources);
  op.Destination = std::move(targets);
  op.OpFlags = flags;
  return op.Execute();
}

std::string TrashFolder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash"; }

}  // namespace

TEST(FileOperation, RenameKeepsBytesRefusesClashesAndOtherFolders) {
  TempDir dir;
  const std::string a = dir.WriteFile("a.txt", 3), b = dir.WriteFile("b.txt", 5);
  dir.MakeDir("sub");
  TGXFileOperation op;
  // A taken name is refused and both files stay as they were.
  EXPECT_FALSE(Execute(op, TGXOperation::foRename, {a}, {b}));
  EXPECT_NE(op.Error().find("already exists"), std::string::npos) << op.Error();
  EXPECT_EQ(Contents(a).size(), 3u);
  EXPECT_EQ(Contents(b).size(), 5u);
  // A name that is no valid UTF-8 keeps its bytes.
  const std::string odd = dir.Path() + "/caf\xe9\xff";
  ASSERT_TRUE(Execute(op, TGXOperation::foRename, {a}, {odd}));
  EXPECT_TRUE(Exists(odd));
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(op.Outcomes()[0].state, State::Done);
  // Only the letter case changes.
  ASSERT_TRUE(Execute(op, TGXOperation::foRename, {b}, {dir.Path() + "/B.TXT"}));
  EXPECT_TRUE(Exists(dir.Path() + "/B.TXT"));
  // A new name is a name, never a path into another folder.
  EXPECT_FALSE(Execute(op, TGXOperation::foRename, {odd}, {dir.Path() + "/sub/x"}));
  EXPECT_TRUE(Exists(odd));
}

TEST(FileOperation, CopyClashAnswers) {
  const struct {
    ClashAnswer answer;
    const char* expectTarget;  // the name the copy ends at; empty when none was made
    const char* targetText;    // what the clashing name holds afterwards
  } cases[] = {{ClashAnswer::Replace, "/to/f.txt", "new"},
               {ClashAnswer::KeepBoth, "/to/f (2).txt", "old"},
               {ClashAnswer::Skip, "", "old"}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.MakeDir("from");
    dir.MakeDir("to");
    Write(dir.Path() + "/from/f.txt", "new");
    Write(dir.Path() + "/to/f.txt", "old");
    TGXFileOperation op;
    int asked = 0;
    op.onClash = [&](const std::string&, const std::string& target) {
      ++asked;
      EXPECT_EQ(target, dir.Path() + "/to/f.txt");
      return c.answer;
    };
    EXPECT_TRUE(Execute(op, TGXOperation::foCopy, {dir.Path() + "/from/f.txt"}, {dir.Path() + "/to"}, platform::ofAllowUndo));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Contents(dir.Path() + "/to/f.txt"), c.targetText);
    EXPECT_EQ(Contents(dir.Path() + "/from/f.txt"), "new");
    if (*c.expectTarget) {
      EXPECT_EQ(op.Outcomes()[0].target, dir.Path() + c.expectTarget);
      EXPECT_EQ(Contents(dir.Path() + c.expectTarget), "new");
    } else {
      EXPECT_EQ(op.Outcomes()[0].state, State::Skipped);
    }
    // No hidden partial copy is left behind.
    EXPECT_EQ(system(("ls -A '" + dir.Path() + "/to' | grep -q dirtell-part").c_str()) == 0, false);
  }
}

TEST(FileOperation, CopyAndMoveFolders) {
  TempDir dir;
  dir.WriteFile("src/inner/deep.bin", 1000);
  Write(dir.Path() + "/src/top.txt", "top");
  ASSERT_EQ(symlink("top.txt", (dir.Path() + "/src/link").c_str()), 0);
  dir.MakeDir("dest");
  Write(dir.Path() + "/dest/src", "a file of the same name");  // replaced by the folder
  TGXFileOperation op;
  op.onClash = [](const std::string&, const std::string&) { return ClashAnswer::Replace; };
  ASSERT_TRUE(Execute(op, TGXOperation::foCopy, {dir.Path() + "/src"}, {dir.Path() + "/dest/src"})) << op.Error();
  EXPECT_TRUE(op.Outcomes()[0].replaced);
  EXPECT_EQ(Contents(dir.Path() + "/dest/src/inner/deep.bin").size(), 1000u);
  char link[64] = {};
  ASSERT_GT(readlink((dir.Path() + "/dest/src/link").c_str(), link, sizeof link - 1), 0);  // still a link
  EXPECT_STREQ(link, "top.txt");
  EXPECT_EQ(op.Progress().bytesDone, 1003);

  // Into itself or its own subfolder: refused, nothing made.
  EXPECT_FALSE(Execute(op, TGXOperation::foCopy, {dir.Path() + "/src"}, {dir.Path() + "/src/inner"}, platform::ofAllowUndo));
  EXPECT_NE(op.Error().find("itself"), std::string::npos) << op.Error();
  EXPECT_FALSE(Exists(dir.Path() + "/src/inner/src"));

  // Nor may a folder be replaced by an item it holds.
  dir.WriteFile("nest/nest/inner.txt", 1);
  EXPECT_FALSE(Execute(op, TGXOperation::foCopy, {dir.Path() + "/nest/nest"}, {dir.Path()}, platform::ofAllowUndo));
  EXPECT_TRUE(Exists(dir.Path() + "/nest/nest/inner.txt"));

  // A move onto a folder that holds files replaces it whole; the source is gone.
  ASSERT_TRUE(Execute(op, TGXOperation::foMove, {dir.Path() + "/src"}, {dir.Path() + "/dest/src"})) << op.Error();
  EXPECT_FALSE(Exists(dir.Path() + "/src"));
  EXPECT_EQ(Contents(dir.Path() + "/dest/src/top.txt"), "top");
  // A copy into its own folder keeps both without asking.
  op.onClash = nullptr;
  ASSERT_TRUE(Execute(op, TGXOperation::foCopy, {dir.Path() + "/dest/src/top.txt"}, {dir.Path() + "/dest/src"}, platform::ofAllowUndo));
  EXPECT_EQ(Contents(dir.Path() + "/dest/src/top (2).txt"), "top");
}

TEST(FileOperation, TrashKeepsTheItemRestorable) {
  TempDir dir;
  const std::string name = "old \xff report.txt";
  Write(dir.Path() + "/" + name, "data");
  TGXFileOperation op;
  bool asked = false;
  op.onNoTrash = [&](const std::vector<std::string>&) { return asked = true; };
  ASSERT_TRUE(Execute(op, TGXOperation::foDelete, {dir.Path() + "/" + name}, {})) << op.Error();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(Exists(dir.Path() + "/" + name));
  EXPECT_EQ(Contents(TrashFolder() + "/files/" + name), "data");
  const std::string info = Contents(TrashFolder() + "/info/" + name + ".trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Path="), std::string::npos);
}

TEST(FileOperation, NoTrashDeletesOnlyAfterTheQuestion) {
  // A memory file system is a volume without a trash.
  struct statfs fs;
  struct stat shm, data;
  if (statfs("/dev/shm", &fs) != 0 || stat("/dev/shm", &shm) != 0 || stat(std::getenv("XDG_DATA_HOME"), &data) != 0 ||
      shm.st_dev == data.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no separate memory file system to try";
  const std::string path = "/dev/shm/dirtell-test-" + std::to_string(getpid());
  for (bool answer : {false, true}) {
    Write(path, "x");
    TGXFileOperation op;
    std::vector<std::string> named;
    op.onNoTrash = [&](const std::vector<std::string>& paths) {
      named = paths;
      return answer;
    };
    ASSERT_TRUE(Execute(op, TGXOperation::foDelete, {path}, {}));
    ASSERT_EQ(named, std::vector<std::string>{path});
    EXPECT_EQ(Exists(path), !answer);
    EXPECT_EQ(op.Outcomes()[0].state, answer ? State::Done : State::Skipped);
    EXPECT_EQ(op.Outcomes()[0].permanent, answer);
  }
  unlink(path.c_str());
}

TEST(FileOperation, NumberedNames) {
  EXPECT_EQ(platform::NumberedName("f.txt", 2, false), "f (2).txt");
  EXPECT_EQ(platform::NumberedName("a.b.c", 3, false), "a.b (3).c");
  EXPECT_EQ(platform::NumberedName(".bashrc", 2, false), ".bashrc (2)");
  EXPECT_EQ(platform::NumberedName("v1.0", 2, true), "v1.0 (2)");
  EXPECT_TRUE(platform::IsSameOrBelow("/a/b", "/a"));
  EXPECT_FALSE(platform::IsSameOrBelow("/ab", "/a"));
  EXPECT_TRUE(platform::IsSameOrBelow("/x", "/"));
}

// Below a root nothing is reached through a symbolic link: the link is an item of its
// own, and what lies behind it outside the root is never moved, renamed or removed.
TEST(FileOperation, NothingIsChangedThroughALinkBelowARoot) {
  TempDir dir;
  const std::string root = dir.MakeDir("T"), outside = dir.MakeDir("outside/precious");
  Write(outside + "/victim.txt", "keep");
  dir.MakeDir("T/a");
  ASSERT_EQ(symlink("../outside/precious", (root + "/link").c_str()), 0);
  const std::string through = root + "/link/victim.txt";
  const struct {
    const char* what;
    TGXOperation kind;
    std::vector<std::string> sources, targets;
    unsigned flags;
  } cases[] = {
      {"trash", TGXOperation::foDelete, {through}, {}, platform::ofAllowUndo},
      {"delete for good", TGXOperation::foDelete, {through}, {}, 0},
      {"rename", TGXOperation::foRename, {through}, {root + "/link/renamed.txt"}, platform::ofMultipleDests},
      {"move out", TGXOperation::foMove, {through}, {root + "/a"}, 0},
      {"copy into", TGXOperation::foCopy, {root + "/a"}, {root + "/link"}, platform::ofRenameOnCollision},
      {"a name that climbs", TGXOperation::foDelete, {root + "/a/../../outside/precious/victim.txt"}, {}, 0},
      {"outside the roots", TGXOperation::foDelete, {outside + "/victim.txt"}, {}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TGXFileOperation op;
    op.Roots = {root};
    op.onNoTrash = [](const std::vector<std::string>&) { return true; };
    EXPECT_FALSE(Execute(op, k.kind, k.sources, k.targets, k.flags));
    EXPECT_FALSE(op.Error().empty());
    EXPECT_EQ(Contents(outside + "/victim.txt"), "keep");
    EXPECT_FALSE(Exists(outside + "/a"));
  }
  TGXFileOperation op;
  op.Roots = {root};
  EXPECT_FALSE(Execute(op, TGXOperation::foDelete, {through}, {}, 0));
  EXPECT_NE(op.Error().find("link\" is a symbolic link"), std::string::npos) << op.Error();
  // The link itself is an item like any other: it goes, its target stays.
  ASSERT_TRUE(Execute(op, TGXOperation::foDelete, {root + "/link"}, {}, platform::ofAllowUndo)) << op.Error();
  EXPECT_FALSE(Exists(root + "/link"));
  EXPECT_EQ(Contents(outside + "/victim.txt"), "keep");
}

// A folder swapped for a link once it has been opened (while a question is asked, or
// between the check and the act) does not redirect the operation: the item chosen is the
// one acted on, and the trash records where it was.
TEST(FileOperation, AFolderSwappedForALinkRedirectsNothing) {
  for (const bool toTrash : {true, false}) {
    SCOPED_TRACE(toTrash ? "trash" : "delete for good");
    TempDir dir;
    const std::string root = dir.MakeDir("R"), elsewhere = dir.MakeDir("V");
    dir.MakeDir("R/dir");
    Write(root + "/dir/f.txt", toTrash ? "chosen-trash" : "chosen");
    Write(elsewhere + "/f.txt", "elsewhere");
    TGXFileOperation op;
    op.Roots = {root};
    op.beforeActing = [&](const std::string&) {
      ASSERT_EQ(rename((root + "/dir").c_str(), (root + "/moved").c_str()), 0);
      ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/dir").c_str()), 0);
    };
    ASSERT_TRUE(Execute(op, TGXOperation::foDelete, {root + "/dir/f.txt"}, {}, toTrash ? unsigned{platform::ofAllowUndo} : 0u))
        << op.Error();
    EXPECT_EQ(Contents(elsewhere + "/f.txt"), "elsewhere");
    EXPECT_FALSE(Exists(root + "/moved/f.txt"));
    if (toTrash) {
      EXPECT_EQ(Contents(TrashFolder() + "/files/f.txt"), "chosen-trash");
      const std::string info = Contents(TrashFolder() + "/info/f.txt.trashinfo");
      EXPECT_NE(info.find("Path=" + root + "/dir/f.txt\n"), std::string::npos) << info;
      std::remove((TrashFolder() + "/files/f.txt").c_str());
      std::remove((TrashFolder() + "/info/f.txt.trashinfo").c_str());
    }
  }
}

// The same file under two paths (a root that is a link to its folder) is not replaced by
// itself: that would remove it.
TEST(FileOperation, AnItemIsNotReplacedByItself) {
  TempDir dir;
  const std::string real = dir.MakeDir("Real"), linked = dir.Path() + "/L";
  Write(real + "/f.txt", "only copy");
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  for (const TGXOperation kind : {TGXOperation::foMove, TGXOperation::foCopy}) {
    TGXFileOperation op;
    op.Roots = {linked};
    op.onClash = [](const std::string&, const std::string&) { return ClashAnswer::Replace; };
    EXPECT_FALSE(Execute(op, kind, {real + "/f.txt"}, {linked}, 0));
    EXPECT_NE(op.Error().find("same item"), std::string::npos) << op.Error();
    EXPECT_EQ(Contents(real + "/f.txt"), "only copy");
  }
}

// A name as long as the file system allows still goes to the trash (under a shorter name
// there), its whole path kept in the information file, escaped.
TEST(FileOperation, LongAndOddNamesGoToTheTrash) {
  TempDir dir;
  const std::string name = std::string(240, 'n') + " %\xff.txt";
  Write(dir.Path() + "/" + name, "long");
  TGXFileOperation op;
  op.Roots = {dir.Path()};
  ASSERT_TRUE(Execute(op, TGXOperation::foDelete, {dir.Path() + "/" + name}, {})) << op.Error();
  EXPECT_FALSE(Exists(dir.Path() + "/" + name));
  const std::string kept = std::string(200, 'n');
  EXPECT_EQ(Contents(TrashFolder() + "/files/" + kept), "long");
  const std::string info = Contents(TrashFolder() + "/info/" + kept + ".trashinfo");
  EXPECT_NE(info.find("Path=" + dir.Path() + "/" + std::string(240, 'n') + "%20%25%FF.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate=20"), std::string::npos) << info;
}
