#include <gtest/gtest.h>

#include "support/Helpers.h"

#include <vector>

#include "core/FolderInfo.h"
#include "core/Names.h"

namespace {

std::vector<std::string> Names(const TFolderInfo::SubfolderRange& range) {
  std::vector<std::string> names;
  for (PFolderInfo item : range) names.emplace_back(item->NameBytes());
  return names;
}

}  // namespace

// Windows results (from project files) and POSIX results follow the same rules, each
// with its own separator; the top-level item decides.
TEST(FolderInfo, NamesAndFullPathsInBothStyles) {
  TResultTree tree;
  TFolderItem* c = AddDir(tree, nullptr, "C:\\");
  TFolderItem* users = AddDir(tree, c, "C:\\Users\\");
  TFolderItem* bob = AddDir(tree, users, "C:\\Users\\Bob\\");
  PFolderInfo a = AddTestFile(bob, "a.txt", 5);
  TFolderItem* server = AddDir(tree, nullptr, "\\\\server\\");
  TFolderItem* share = AddDir(tree, server, "share");
  TFolderItem* x = AddDir(tree, share, "x");
  TFolderItem* slash = AddDir(tree, nullptr, "/");
  TFolderItem* home = AddDir(tree, slash, "/home/");
  TFolderItem* pbob = AddDir(tree, home, "bob");
  PFolderInfo pa = AddTestFile(pbob, "a.txt", 5);

  struct Case {
    PFolderInfo item;
    const char* name;
    const char* path;
    const char* longPath;
  } cases[] = {
      {c, "C:\\", "C:\\", "\\\\?\\C:\\"},
      {users, "Users", "C:\\Users", "\\\\?\\C:\\Users"},
      {bob, "Bob", "C:\\Users\\Bob", "\\\\?\\C:\\Users\\Bob"},
      {a, "a.txt", "C:\\Users\\Bob\\a.txt", "\\\\?\\C:\\Users\\Bob\\a.txt"},
      {server, "server", "\\\\server", "\\\\?\\UNC\\server"},
      {x, "x", "\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {slash, "/", "/", "/"},
      {home, "home", "/home", "/home"},
      {pa, "a.txt", "/home/bob/a.txt", "/home/bob/a.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(k.item->NameBytes(), k.name);
    EXPECT_EQ(k.item->GetFullPath(false), k.path);
    EXPECT_EQ(k.item->GetFullPath(true), k.longPath);
  }
  EXPECT_EQ(Names(tree.TopLevel()), (std::vector<std::string>{"C:\\", "server", "/"}));
}

TEST(FolderInfo, FindItemByPath) {
  TResultTree tree;
  TFolderItem* c = AddDir(tree, nullptr, "C:\\");
  TFolderItem* users = AddDir(tree, c, "Users");
  PFolderInfo readme = AddTestFile(users, "readme", 1);
  TFolderItem* server = AddDir(tree, nullptr, "\\\\server\\");
  TFolderItem* share = AddDir(tree, server, "share");
  TFolderItem* x = AddDir(tree, share, "x");
  TFolderItem* slash = AddDir(tree, nullptr, "/");
  TFolderItem* home = AddDir(tree, slash, "home");
  PFolderInfo notes = AddTestFile(home, "notes", 1);
  PFolderInfo rootFile = AddTestFile(slash, "vmlinuz", 1);

  struct Case {
    const char* path;
    PFolderInfo expected;
  } cases[] = {
      {"C:\\Users\\", users},      {"C:\\Users", nullptr},  // a folder needs its trailing separator
      {"C:\\", c},                 {"C:\\users\\", nullptr},  // letter case matters
      {"C:\\Users\\readme", readme}, {"C:\\Users\\readme\\", nullptr},
      {"\\\\server\\share\\x\\", x}, {"", nullptr},
      {"/", slash},                {"/home/", home},
      {"/home", nullptr},          {"/home/notes", notes},
      {"/vmlinuz", rootFile},      {"/Home/", nullptr},
      {"/home/missing/", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(tree.FindItemByPath(k.path), k.expected);
  }
  // A file named like the folder path without its separator is found instead.
  PFolderInfo usersFile = AddTestFile(c, "Users", 1);
  EXPECT_EQ(tree.FindItemByPath("C:\\Users"), usersFile);
}

TEST(FolderInfo, AddFileWithoutCellCountsButListsNothing) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* sub = AddDir(tree, root, "sub");
  sub->AddFile(1000, 4096, nullptr);
  for (PFolderInfo item : {static_cast<PFolderInfo>(root), static_cast<PFolderInfo>(sub)}) {
    EXPECT_EQ(item->FileCount(), 1);
    EXPECT_EQ(item->Size(), 1000);
    EXPECT_EQ(item->AllocatedSize(), 4096);
    EXPECT_EQ(item->GetSize(true), 4096);
    EXPECT_EQ(item->GetSize(false), 1000);
  }
  EXPECT_EQ(sub->DirectFileCount(), 0);
  EXPECT_FALSE(sub->Files().begin() != sub->Files().end());
}

TEST(FolderInfo, RemovingItemsAdjustsTotalsAndCompletion) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* parent = AddDir(tree, root, "parent");
  TFolderItem* gone = AddDir(tree, parent, "gone");
  // 10 files in 3 folders below `gone`.
  TFolderItem* inner[3] = {AddDir(tree, gone, "a"), AddDir(tree, gone, "b"), nullptr};
  inner[2] = AddDir(tree, inner[0], "c");
  for (int i = 0; i < 10; ++i) AddTestFile(inner[i % 3], "f" + std::to_string(i), 100);
  PFolderInfo kept = AddTestFile(parent, "kept", 7);
  // Reserved sizes as a project stores them: each folder's counts its subtree's.
  kept->SetReservedSize(3);
  gone->SetReservedSize(4);
  parent->SetReservedSize(7);
  root->SetReservedSize(7);
  root->SetCompleted(true);
  parent->SetCompleted(true);
  ASSERT_EQ(root->FolderCount(), 5);
  ASSERT_EQ(root->FileCount(), 11);

  // A cell in neither list changes nothing, Completed included.
  TResultTree other;
  TFolderItem* stranger = AddDir(other, nullptr, "/");
  parent->RemoveItem(stranger);
  parent->RemoveItem(nullptr);
  EXPECT_TRUE(parent->Completed());
  EXPECT_EQ(parent->FolderCount(), 4);

  parent->RemoveItem(gone);
  for (PFolderInfo item : {static_cast<PFolderInfo>(root), static_cast<PFolderInfo>(parent)}) {
    EXPECT_EQ(item->FileCount(), 1);
    EXPECT_EQ(item->Size(), 7);
    EXPECT_EQ(item->ReservedSize(), 3);
    EXPECT_FALSE(item->Completed());
  }
  EXPECT_EQ(parent->FolderCount(), 0);
  EXPECT_EQ(root->FolderCount(), 1);
  EXPECT_EQ(parent->SubfolderCount(), 0);
  tree.DeleteNode(gone);

  root->SetCompleted(true);
  parent->RemoveItem(kept);
  EXPECT_EQ(root->FileCount(), 0);
  EXPECT_EQ(root->Size(), 0);
  EXPECT_EQ(root->ReservedSize(), 0);  // files' reserved sizes leave with them
  EXPECT_FALSE(root->Completed());
  EXPECT_EQ(parent->FindFile("kept"), nullptr);
  EXPECT_EQ(kept->NameBytes(), "kept");  // still readable until its folder goes
  parent->RemoveItem(kept);              // a second time: not in the list any more
  EXPECT_EQ(root->FileCount(), 0);
}

TEST(FolderInfo, DeleteNodeFreesChildrenFirstAndKeepsSiblings) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* a = AddDir(tree, root, "a");
  TFolderItem* b = AddDir(tree, root, "b");
  TFolderItem* c = AddDir(tree, root, "c");
  TFolderItem* deep = AddDir(tree, b, "deep");
  AddTestFile(deep, "f", 1);
  std::vector<PFolderInfo> freed;
  tree.SetFreeHandler([&](PFolderInfo item) { freed.push_back(item); });
  root->RemoveItem(b);
  tree.DeleteNode(b);
  EXPECT_EQ(freed, (std::vector<PFolderInfo>{deep, b}));
  EXPECT_EQ(Names(root->Subfolders()), (std::vector<std::string>{"a", "c"}));
  // The last subfolder can go too, and appending still works afterwards.
  root->RemoveItem(c);
  tree.DeleteNode(c);
  AddDir(tree, root, "d");
  EXPECT_EQ(Names(root->Subfolders()), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(root->FolderCount(), 2);
  (void)a;
  tree.Clear();
  EXPECT_EQ(freed.size(), 6u);
  EXPECT_FALSE(tree.TopLevel().begin() != tree.TopLevel().end());
}

// The subtree walks: in the order of a recursive walk, and innermost first for freeing.
TEST(FolderInfo, SubtreeWalksKeepTheirOrder) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* a = AddDir(tree, root, "a");
  TFolderItem* a1 = AddDir(tree, a, "a1");
  TFolderItem* a2 = AddDir(tree, a, "a2");
  TFolderItem* b = AddDir(tree, root, "b");
  std::vector<PFolderInfo> order;
  ForEachFolder(root, [&](PFolderInfo folder) { order.push_back(folder); });
  EXPECT_EQ(order, (std::vector<PFolderInfo>{root, a, a1, a2, b}));
  const std::vector<PFolderInfo> freeing = FoldersInnermostFirst(root);
  ASSERT_EQ(freeing.size(), 5u);
  for (size_t i = 0; i < freeing.size(); ++i)
    for (size_t j = i + 1; j < freeing.size(); ++j) EXPECT_FALSE(IsAtOrBelow(freeing[j], freeing[i]));
}

TEST(FolderInfo, NamesKeepEveryByte) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  const std::string invalid = "bad\xff\xfe name\n";
  PFolderInfo file = AddTestFile(root, invalid, 1);
  EXPECT_EQ(file->NameBytes(), invalid);
  EXPECT_EQ(TextToName(file->Name()), invalid);
  EXPECT_TRUE(NameForDisplay(file->NameBytes()).contains(QChar(0xFFFD)));
  // The views show control characters and direction overrides visibly.
  EXPECT_EQ(NameForView(invalid), QString::fromUtf8("bad\uFFFD\uFFFD name<U+000A>"));
  EXPECT_EQ(NameForView("evil\xe2\x80\xaetxt.exe"), QStringLiteral("evil<U+202E>txt.exe"));
  EXPECT_EQ(NameForView("plain name"), QStringLiteral("plain name"));
  EXPECT_EQ(root->FindFile(invalid), file);
  EXPECT_EQ(tree.FindItemByPath("/" + invalid), file);

  // Renaming to a shorter name stays in place; a longer one moves aside.
  file->SetName("short");
  EXPECT_EQ(file->NameBytes(), "short");
  const std::string longer(200, 'L');
  file->SetName(longer);
  EXPECT_EQ(file->NameBytes(), longer);
  EXPECT_EQ(root->FindFile(longer), file);
}

TEST(FolderInfo, SumItemsCountsSubtreesAndItems) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* a = AddDir(tree, root, "a");
  AddDir(tree, a, "inner");
  AddTestFile(a, "x", 10, 4096);
  PFolderInfo y = AddTestFile(root, "y", 5, 0);
  std::vector<PFolderInfo> rows{a, y};
  const TItemTotals plain = SumItems(rows, false);
  EXPECT_EQ(plain.size, 15);
  EXPECT_EQ(plain.folders, 2);  // a itself and its inner folder
  EXPECT_EQ(plain.files, 2);    // x below a, and y
  EXPECT_EQ(SumItems(rows, true).size, 4096);
}

// What following the disk needs: a file's new facts, a folder moving elsewhere with its
// subtree, and files that come and go without leaving dead items behind.
TEST(FolderInfo, ChangesFollowedFromDisk) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* a = AddDir(tree, root, "a");
  TFolderItem* b = AddDir(tree, root, "b");
  TFolderItem* moving = AddDir(tree, a, "moving");
  AddDir(tree, moving, "inner");
  AddTestFile(moving, "m", 40);
  PFolderInfo f = AddTestFile(a, "f", 10);

  platform::EntryFacts facts;
  facts.size = 1000;
  facts.allocated = 4096;
  a->UpdateFile(f, facts);
  EXPECT_EQ(f->Size(), 1000);
  EXPECT_EQ(a->Size(), 1040);
  EXPECT_EQ(root->AllocatedSize(), 4096 + 40);

  // Into its own subtree: refused.
  a->MoveSubfolder(moving, moving);
  EXPECT_EQ(moving->Parent(), a);
  a->MoveSubfolder(moving, b);
  EXPECT_EQ(moving->Parent(), b);
  EXPECT_EQ(a->Size(), 1000);
  EXPECT_EQ(a->FolderCount(), 0);
  EXPECT_EQ(b->Size(), 40);
  EXPECT_EQ(b->FolderCount(), 2);
  EXPECT_EQ(b->FileCount(), 1);
  EXPECT_EQ(root->FolderCount(), 4);
  EXPECT_EQ(root->Size(), 1040);
  EXPECT_EQ(moving->GetFullPath(), "/b/moving");

  // Files created and deleted one by one leave the folder as it was.
  for (int i = 0; i < 1000; ++i) {
    TFolderInfo* cell = TFolderInfo::CreateFile("/b/t" + std::to_string(i));
    cell->ApplyFacts(platform::EntryFacts{5, 5});
    b->AddFile(5, 5, cell);
    b->DeleteFile(cell);
  }
  EXPECT_EQ(b->DirectFileCount(), 0);
  EXPECT_EQ(b->Size(), 40);
  int listed = 0;
  for (PFolderInfo file : b->Files()) listed += file != nullptr;
  EXPECT_EQ(listed, 0);
  a->DeleteFile(f);  // a scanned file in a block of its own kind: gone from the list
  EXPECT_EQ(a->FindFile("f"), nullptr);
  EXPECT_EQ(root->Size(), 40);
}

// Files sorted where they lie keep their names, their facts and what the side store holds
// for them (a reserved size, a name made longer).
TEST(FolderInfo, SortingFilesInPlaceKeepsEverythingWithItsItem) {
  TResultTree tree;
  TFolderItem* root = tree.AddFolder(nullptr, "/r/");
  TFileBatch batch(root, 4, 8);
  const char* names[] = {"d", "b", "c", "a"};
  std::vector<PFolderInfo> added;
  for (int i = 0; i < 4; ++i) {
    platform::EntryFacts facts;
    facts.size = 10 * (i + 1);
    facts.allocated = facts.size;
    added.push_back(batch.Add(names[i], facts));
  }
  added[1]->SetReservedSize(77);                   // "b"
  added[2]->SetName("c, now with a longer name");  // kept beside the tree
  batch.Commit();
  TFolderInfo* items = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(TFileBatch::SortInPlace(root));
  ASSERT_TRUE(TFileBatch::OneBlock(root, &items, &count));
  ASSERT_EQ(count, 4u);
  const std::pair<const char*, int64_t> expected[] = {{"a", 40}, {"b", 20}, {"c, now with a longer name", 30}, {"d", 10}};
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(items[i].NameBytes(), expected[i].first);
    EXPECT_EQ(items[i].Size(), expected[i].second);
    EXPECT_EQ(items[i].Parent(), root);
    EXPECT_EQ(items[i].ReservedSize(), i == 1 ? 77 : 0);
  }
  EXPECT_EQ(root->FindFile("d"), &items[3]);
  EXPECT_EQ(root->Size(), 100);
}

// A file item holds the usual facts in 48 bytes; whatever does not fit (a name longer
// than 255 bytes, a size on disk in no whole sectors or beyond 2 TiB, attributes above
// 24 bits) is kept beside the tree and reads back whole, also once it fits again.
TEST(FolderInfo, FactsTooLargeForAFileItemReadBackWhole) {
  struct Case {
    size_t nameLength;
    int64_t allocated;
    uint32_t attributes;
  };
  const Case cases[] = {
      {1, 4096, platform::kAttrArchive},
      {255, 0, platform::kAttrRecallOnDataAccess | platform::kAttrSparse},
      {256, 1000, 0x80000020u},
      {700, int64_t{3} << 40, 0x01000000u},
      {40, -512, 0},
      {12, (int64_t{UINT32_MAX} << 9) + 512, 0xFFFFFFFFu},
  };
  TResultTree tree;
  TFolderItem* root = tree.AddFolder(nullptr, "/r/");
  size_t nameBytes = 0;
  for (const Case& c : cases) nameBytes += c.nameLength;
  TFileBatch batch(root, std::size(cases), nameBytes);
  std::vector<PFolderInfo> files;
  for (size_t i = 0; i < std::size(cases); ++i) {
    platform::EntryFacts facts;
    facts.size = 1;
    facts.allocated = cases[i].allocated;
    facts.attributes = cases[i].attributes;
    files.push_back(batch.Add(std::string(cases[i].nameLength, char('a' + i)), facts));
    ASSERT_NE(files.back(), nullptr);
  }
  batch.Commit();
  int64_t allocated = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(files[i]->NameBytes(), std::string(cases[i].nameLength, char('a' + i)));
    EXPECT_EQ(files[i]->AllocatedSize(), cases[i].allocated);
    EXPECT_EQ(files[i]->Attributes(), cases[i].attributes);
    EXPECT_EQ(files[i]->Parent(), root);
    allocated += cases[i].allocated;
  }
  EXPECT_EQ(root->AllocatedSize(), allocated);
  EXPECT_EQ(root->FindFile(std::string(700, 'd')), files[3]);

  // Back to what fits, and out again.
  platform::EntryFacts plain;
  plain.allocated = 8192;
  plain.attributes = platform::kAttrReadOnly;
  root->UpdateFile(files[3], plain);
  EXPECT_EQ(files[3]->AllocatedSize(), 8192);
  EXPECT_EQ(files[3]->Attributes(), platform::kAttrReadOnly);
  EXPECT_EQ(files[3]->NameBytes(), std::string(700, 'd'));
  files[3]->SetName("short");
  EXPECT_EQ(files[3]->NameBytes(), "short");
  files[3]->SetAllocatedSize(513);
  EXPECT_EQ(files[3]->AllocatedSize(), 513);
  EXPECT_EQ(root->AllocatedSize(), allocated - cases[3].allocated + 8192);
}

// A folder of more files than a block holds takes a chain of blocks: every file is
// listed in order, knows its folder, and a block goes once its last file is deleted.
TEST(FolderInfo, FilesBeyondOneBlockTakeAChain) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* folder = AddDir(tree, root, "many");
  const std::vector<std::string> names = {"one", "two", "three", "four", "five"};
  size_t nameBytes = 0;
  for (const std::string& name : names) nameBytes += name.size();
  {
    TFileBatch batch(folder, static_cast<uint32_t>(names.size()), nameBytes, 2);
    for (size_t i = 0; i < names.size(); ++i) {
      platform::EntryFacts facts;
      facts.size = int64_t(1) << i;
      ASSERT_NE(batch.Add(names[i], facts), nullptr);
    }
    EXPECT_EQ(batch.Add("six", {}), nullptr);  // only the room asked for
    batch.Commit();
  }
  std::vector<std::string> listed;
  for (PFolderInfo file : folder->Files()) {
    listed.emplace_back(file->NameBytes());
    EXPECT_EQ(file->Parent(), folder);
    EXPECT_EQ(file->GetFullPath(), "/many/" + listed.back());
  }
  EXPECT_EQ(listed, names);
  EXPECT_EQ(folder->DirectFileCount(), 5);
  EXPECT_EQ(root->Size(), 31);
  TFolderInfo* items = nullptr;
  uint32_t count = 0;
  EXPECT_FALSE(TFileBatch::OneBlock(folder, &items, &count));

  folder->DeleteFile(folder->FindFile("three"));
  folder->DeleteFile(folder->FindFile("four"));  // the second block's last file
  listed.clear();
  for (PFolderInfo file : folder->Files()) listed.emplace_back(file->NameBytes());
  EXPECT_EQ(listed, (std::vector<std::string>{"one", "two", "five"}));
  EXPECT_EQ(root->Size(), 19);
  EXPECT_EQ(folder->FindFile("five")->Parent(), folder);
}
