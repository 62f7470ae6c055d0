#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

#include "support/Helpers.h"

#include <sstream>

#include "core/Reclaimable.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "store/ProjectFile.h"
#include "support/LayoutBuilder.h"
#include "support/Printers.h"
#include "support/TempDir.h"

namespace {

class ProjectTest : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return Q(dir.Path()) + "/" + name; }
  bool NoTempFiles() const { return QDir(Q(dir.Path())).entryList({"*.$$$"}).isEmpty(); }
  TempDir dir;
};

LayoutBuilder::Item FolderRecord(const QString& name, int32_t files, int64_t size, int32_t folders = 0) {
  LayoutBuilder::Item item;
  item.name = name;
  item.fileCount = files;
  item.size = size;
  item.allocated = size * 2;
  item.folderCount = folders;
  return item;
}

LayoutBuilder::Item FileRecord(const QString& name, int64_t size) {
  LayoutBuilder::Item item;
  item.name = name;
  item.size = size;
  item.allocated = size * 2;
  item.attributes = 0x20;
  item.modified = 133000000000000000LL;
  return item;
}

}  // namespace

// C:\ holding a.txt of 5 bytes gives exactly these bytes once decompressed.
TEST_F(ProjectTest, LayoutOfTheSmallestTree) {
  TResultTree tree;
  TFolderItem* c = tree.AddFolder(nullptr, "C:\\");
  c->SetAttributes(0x10);
  PFolderInfo a = TFolderInfo::CreateFile("a.txt");
  a->SetSize(5);
  a->SetAllocatedSize(5);
  a->SetAttributes(0x20);
  c->AddFile(5, 5, a);
  const QString file = Path("small.dtp");
  ASSERT_TRUE(SaveProject(tree, file));
  EXPECT_TRUE(NoTempFiles());
  const QByteArray compressed = ReadAll(file);
  ASSERT_GE(compressed.size(), 2);
  EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x78);  // zlib, 32 KiB window
  EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x9C);  // default level
  ASSERT_TRUE(projectfile::Decompress(file, Path("small.raw"), nullptr));

  LayoutBuilder::Node node;
  node.folder = FolderRecord("C:\\", 1, 5);
  node.folder.allocated = 5;
  node.files = {FileRecord("a.txt", 5)};
  node.files[0].allocated = 5;
  node.files[0].modified = 0;
  const QByteArray expected = LayoutBuilder(DIRTELL_VERSION_TEXT).Build({node});
  EXPECT_EQ(ReadAll(Path("small.raw")), expected);
  EXPECT_EQ(expected.left(4), QByteArray("\x0e\x00\x00\x00", 4));
}

TEST_F(ProjectTest, ScannedTreeRoundTrips) {
  TempDir data;
  data.WriteFile("a/one", 1000);
  data.WriteFile("a/b/two", 5000);
  data.WriteFile(std::string("bad\xff name"), 7);
  data.MakeDir("empty");
  TResultTree tree;
  for (bool noFiles : {false, true}) {
    TScanOptions options;
    options.DoNotListFiles = noFiles;
    TSearchThread worker(tree, data.Path() + (noFiles ? "/a" : ""), nullptr, false, options,
                         platform::DefaultFileSystem());
    worker.Start();
    worker.Join();
    if (!noFiles) worker.Root()->SetReservedSize(11);
  }
  PFolderInfo expandedFolder = tree.FindItemByPath(data.Path() + "/a/");
  TProjectCallbacks callbacks;
  int pumps = 0;
  callbacks.pump = [&] { ++pumps; };
  callbacks.isExpanded = [&](PFolderInfo folder) { return folder == expandedFolder; };
  ASSERT_TRUE(SaveProject(tree, Path("scan.dtp"), callbacks));
  EXPECT_GT(pumps, 0);

  TResultTree loaded;
  const TLoadResult result = LoadProject(loaded, Path("scan.dtp"), callbacks);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.formatNumber, 5906);
  EXPECT_EQ(Dump(loaded, false), Dump(tree, false));
  ASSERT_EQ(result.expanded.size(), 1u);
  EXPECT_EQ(result.expanded[0], loaded.FindItemByPath(data.Path() + "/a/"));
  EXPECT_FALSE(loaded.FindItemByPath(data.Path() + "/")->Completed());
  EXPECT_NE(loaded.FindItemByPath(data.Path() + "/bad\xff name"), nullptr);
  EXPECT_TRUE(NoTempFiles());
}

// Files with several names keep them through a save and a load (in a chunk of their own,
// which readers that do not know it pass over), so what deleting frees is known after a
// load as after the scan.
TEST_F(ProjectTest, HardLinksRoundTrip) {
  TempDir data;
  data.WriteFile("a/h", 100000);
  data.WriteFile("c/x", 5000);
  data.WriteFile("plain", 10);
  data.MakeDir("b");
  for (const auto& [from, to] : {std::pair{"a/h", "b/h"}, std::pair{"c/x", "c/y"}})
    ASSERT_EQ(::link((data.Path() + "/" + from).c_str(), (data.Path() + "/" + to).c_str()), 0);
  TResultTree tree;
  TSearchThread worker(tree, data.Path(), nullptr, false, TScanOptions{}, platform::DefaultFileSystem());
  worker.Start();
  worker.Join();
  ASSERT_TRUE(SaveProject(tree, Path("links.dtp")));
  TResultTree loaded;
  ASSERT_TRUE(LoadProject(loaded, Path("links.dtp")).ok);
  const auto names = [](const TResultTree& t) {
    std::vector<std::pair<uint32_t, std::vector<std::string>>> files;
    for (TLinkedFile file : t.HardLinks().Files()) {
      std::sort(file.names.begin(), file.names.end());
      files.emplace_back(file.links, file.names);
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  ASSERT_EQ(names(tree).size(), 2u);
  EXPECT_EQ(names(loaded), names(tree));
  TSharedBytes before, after;
  before.Build(tree);
  after.Build(loaded);
  for (const char* folder : {"/a/", "/b/", "/c/", "/"})
    EXPECT_EQ(after.ReclaimableOf(loaded.FindItemByPath(data.Path() + folder)),
              before.ReclaimableOf(tree.FindItemByPath(data.Path() + folder)))
        << folder;
}

// The wide layout (64-bit chunk sizes, for trees whose records pass 2 GiB below one
// folder) reads back the same tree, and says so in the magic's version unit.
TEST_F(ProjectTest, WideLayoutRoundTrips) {
  TempDir data;
  data.WriteFile("a/one", 1000);
  data.WriteFile("a/b/two", 5000);
  data.WriteFile("c/three", 7);
  TResultTree tree;
  TSearchThread worker(tree, data.Path(), nullptr, false, TScanOptions{}, platform::DefaultFileSystem());
  worker.Start();
  worker.Join();
  for (bool wide : {false, true}) {
    const QString raw = Path(wide ? "wide.raw" : "narrow.raw");
    ASSERT_TRUE(projectfile::WriteInnerLayout(tree, raw, {}, nullptr, nullptr, wide));
    const QByteArray bytes = ReadAll(raw);
    const int32_t versionBytes = qFromLittleEndian<int32_t>(bytes.constData());
    EXPECT_EQ(static_cast<uint8_t>(bytes[4 + versionBytes + 6]), wide ? 4 : 3);  // the magic's fourth unit
    TResultTree loaded;
    ASSERT_TRUE(projectfile::ReadInnerLayout(loaded, raw, {}).ok) << wide;
    EXPECT_EQ(Dump(loaded, false), Dump(tree, false)) << wide;
  }
  EXPECT_GT(ReadAll(Path("wide.raw")).size(), ReadAll(Path("narrow.raw")).size());
}

TEST_F(ProjectTest, OlderLayoutsAndWindowsResults) {
  LayoutBuilder::Node share;
  share.folder = FolderRecord("share", 1, 10);
  share.files = {FileRecord("x.txt", 10)};
  LayoutBuilder::Node server;
  server.folder = FolderRecord("server", 1, 10, 1);
  server.folder.attributes = 0;  // attributes could not be read: no file list is read
  server.children = {share};
  LayoutBuilder::Node users;
  users.folder = FolderRecord("Users", 1, 4);
  users.files = {FileRecord(QString::fromLatin1("\xe9t\xe9.txt"), 4)};
  users.flags = 0x1 | 0x20;
  LayoutBuilder::Node c;
  c.folder = FolderRecord("C:\\", 1, 4, 1);
  c.children = {users};
  c.flags = 0x1 | 0x40;

  struct Case {
    const char* what;
    LayoutBuilder builder;
    int64_t expectedAllocated;  // of x.txt
  } cases[] = {
      {"current", LayoutBuilder(DIRTELL_VERSION_TEXT), 20},
      {"5401: size on disk is the size", LayoutBuilder("5.4.0.1"), 10},
      {"early: single-byte names, no size on disk", LayoutBuilder("2.0.0.1"), 0},
      {"tree stream 2, long body", LayoutBuilder(DIRTELL_VERSION_TEXT, 2), 20},
      {"tree stream 2, short body", LayoutBuilder(DIRTELL_VERSION_TEXT, 2, true), 20},
      {"tree stream 1", LayoutBuilder(DIRTELL_VERSION_TEXT, 1), 20},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(WriteAll(Path("old.dtp"), LayoutBuilder::Compress(k.builder.Build({c, server}))));
    TResultTree tree;
    const TLoadResult result = LoadProject(tree, Path("old.dtp"));
    ASSERT_TRUE(result.ok);
    PFolderInfo users = tree.FindItemByPath("C:\\Users\\");
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(users->GetFullPath(), "C:\\Users");
    PFolderInfo ete = tree.FindItemByPath("C:\\Users\\\xc3\xa9t\xc3\xa9.txt");
    ASSERT_NE(ete, nullptr);
    EXPECT_EQ(ete->Name(), QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt"));
    ASSERT_EQ(result.expanded.size(), 1u);
    EXPECT_EQ(result.expanded[0], users);
    PFolderInfo shareItem = tree.FindItemByPath("\\\\server\\share\\");
    ASSERT_NE(shareItem, nullptr);
    EXPECT_EQ(shareItem->GetFullPath(), "\\\\server\\share");
    EXPECT_EQ(shareItem->FindFile("x.txt")->AllocatedSize(), k.expectedAllocated);
    PFolderInfo serverItem = shareItem->Parent();
    EXPECT_EQ(serverItem->DirectFileCount(), 0);
    EXPECT_EQ(serverItem->Size(), 10);  // totals as stored
  }
  // The early file's version text: seven single bytes.
  const QByteArray early = LayoutBuilder("2.0.0.1").Build({c});
  EXPECT_EQ(early.left(11), QByteArray("\x07\x00\x00\x00" "2.0.0.1", 11));
}

TEST_F(ProjectTest, DamagedFilesFailCleanlyAndKeepWhatWasRead) {
  LayoutBuilder::Node good;
  good.folder = FolderRecord("/", 1, 3);
  good.files = {FileRecord("f", 3)};
  const QByteArray valid = LayoutBuilder(DIRTELL_VERSION_TEXT).Build({good, good});
  // Version header 18 bytes, magic 12, count 4, then two nodes of one size.
  const qsizetype firstNodeEnd = 34 + (valid.size() - 34) / 2;

  auto patched = [&](qsizetype at, QByteArray bytes) {
    QByteArray copy = valid;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  QByteArray wrongChecksum = LayoutBuilder::Compress(valid);
  wrongChecksum[wrongChecksum.size() - 1] = char(wrongChecksum[wrongChecksum.size() - 1] ^ 1);
  struct Case {
    const char* what;
    QByteArray file;  // as on disk
    int topLevelKept;
    const char* says;  // the reason given
  } cases[] = {
      {"not zlib", QByteArray("this is not a project"), 0, "not a project file"},
      {"empty", QByteArray(), 0, "the file is empty"},
      {"truncated stream", LayoutBuilder::Compress(valid).left(30), 0, "ends early, at byte"},
      // The layout reads well before the end of the stream tells otherwise.
      {"stream cut before its checksum", LayoutBuilder::Compress(valid).chopped(4), 0, "ends early, at byte"},
      {"checksum wrong", wrongChecksum, 0, "damaged at byte"},
      {"wrong magic", LayoutBuilder::Compress(patched(18, QByteArray("\x00\x00", 2))), 0, "not a project file"},
      {"tree stream 4", LayoutBuilder::Compress(patched(24, QByteArray("\x04\x00", 2))), 0, "layout version 4 is not supported"},
      {"version text not a number", LayoutBuilder::Compress(LayoutBuilder("5.x.0.6").Build({good})), 0, "not a project file"},
      {"second node cut short", LayoutBuilder::Compress(valid.left(valid.size() - 5)), 1, "damaged at byte"},
      {"chunk overruns its parent", LayoutBuilder::Compress(patched(firstNodeEnd + 4, QByteArray("\xff\xff\x00\x00", 4))), 1, "damaged at byte"},
      {"huge child count", LayoutBuilder::Compress(patched(50, QByteArray("\xff\xff\xff\x7f", 4))), 0, "damaged at byte"},
      // The first file count: after the base chunk (8 + 19), the user chunk's header and
      // the folder record of "/" (4 + 2 + 60).
      {"huge file count", LayoutBuilder::Compress(patched(143, QByteArray("\xff\xff\xff\x7f", 4))), 0, "damaged at byte"},
      {"negative name length", LayoutBuilder::Compress(patched(77, QByteArray("\xfe\xff\xff\xff", 4))), 0, "damaged at byte"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(WriteAll(Path("bad.dtp"), k.file));
    TResultTree tree;
    const TLoadResult result = LoadProject(tree, Path("bad.dtp"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(k.says)) << result.error.toStdString();
    EXPECT_EQ(std::distance(tree.TopLevel().begin(), tree.TopLevel().end()), k.topLevelKept);
    EXPECT_TRUE(NoTempFiles());
  }
  TResultTree tree;
  const TLoadResult missing = LoadProject(tree, Path("missing.dtp"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "the file does not exist");
  EXPECT_TRUE(NoTempFiles());

  // A layout that fails early is not inflated on to its end to learn whether the stream
  // is whole: past a few megabytes it counts as damaged, and nothing is kept.
  ASSERT_TRUE(WriteAll(Path("bomb.dtp"), LayoutBuilder::Compress(patched(firstNodeEnd + 4, QByteArray("\xff\xff\x00\x00", 4)) +
                                                                  QByteArray(64 << 20, '\0'))));
  TResultTree bomb;
  EXPECT_FALSE(LoadProject(bomb, Path("bomb.dtp")).ok);
  EXPECT_EQ(std::distance(bomb.TopLevel().begin(), bomb.TopLevel().end()), 0);

  // Bytes after the last node, more than are inflated ahead of the reading, are passed over.
  ASSERT_TRUE(WriteAll(Path("trailing.dtp"), LayoutBuilder::Compress(valid + QByteArray(9 << 20, '\0'))));
  TResultTree trailing;
  EXPECT_TRUE(LoadProject(trailing, Path("trailing.dtp")).ok);
  EXPECT_EQ(std::distance(trailing.TopLevel().begin(), trailing.TopLevel().end()), 2);
}

// A link planted at the temporary name is neither followed nor removed; a project in a
// folder that cannot be written to still loads.
TEST_F(ProjectTest, TemporaryFileIsCreatedExclusively) {
  TResultTree tree;
  tree.AddFolder(nullptr, "/");
  ASSERT_TRUE(WriteAll(Path("victim"), "precious"));
  ASSERT_EQ(symlink(qPrintable(Path("victim")), qPrintable(Path("p.$$$"))), 0);
  ASSERT_TRUE(SaveProject(tree, Path("p.dtp")));
  EXPECT_EQ(ReadAll(Path("victim")), "precious");
  EXPECT_TRUE(QFileInfo(Path("p.$$$")).isSymLink());
  TResultTree loaded;
  EXPECT_TRUE(LoadProject(loaded, Path("p.dtp")).ok);
  EXPECT_EQ(ReadAll(Path("victim")), "precious");
  EXPECT_TRUE(QFileInfo(Path("p.$$$")).isSymLink());

  // A project in a read-only folder loads, and nothing is written beside it.
  const QString sealed = Path("sealed");
  ASSERT_TRUE(QDir().mkpath(sealed));
  ASSERT_TRUE(QFile::copy(Path("p.dtp"), sealed + "/p.dtp"));
  QFile::setPermissions(sealed, QFile::ReadOwner | QFile::ExeOwner);
  TResultTree again;
  EXPECT_TRUE(LoadProject(again, sealed + "/p.dtp").ok);
  EXPECT_EQ(QDir(sealed).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"p.dtp"});
  QFile::setPermissions(sealed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(ProjectTest, TemporaryPathsAndFormatNumbers) {
  EXPECT_EQ(ProjectTempPath("/data/disk.dtp"), "/data/disk.$$$");
  EXPECT_EQ(ProjectTempPath("/data.d/disk"), "/data.d/disk.$$$");
  EXPECT_EQ(ProjectTempPath("/data/report.DTP.dtp"), "/data/report.DTP.$$$");
  EXPECT_EQ(ProjectTempPath("/data/odd.$$$"), "/data/odd.$$$.$$$");  // never the project itself
  EXPECT_EQ(ProjectFormatNumber("5.9.0.6"), 5906);
  EXPECT_EQ(ProjectFormatNumber("1.0.0.0"), 1000);
  EXPECT_EQ(ProjectFormatNumber("5.x"), -1);
  EXPECT_EQ(ProjectFormatNumber(""), -1);

  // An unwritable place: false, nothing left behind.
  TResultTree tree;
  tree.AddFolder(nullptr, "/");
  EXPECT_FALSE(SaveProject(tree, Path("no/such/folder/x.dtp")));
  // Every temporary name taken by files that are not ours to clear (written since this
  // run started): the save still succeeds under a name of its own, and they stay.
  ASSERT_TRUE(WriteAll(Path("keep.dtp"), "old contents"));
  ASSERT_TRUE(WriteAll(Path("keep.$$$"), "taken"));
  for (int i = 1; i < 1000; ++i) ASSERT_TRUE(WriteAll(Path("keep.$$$") + QString::number(i), "taken"));
  QString error;
  EXPECT_TRUE(SaveProject(tree, Path("keep.dtp"), {}, &error)) << error.toStdString();
  EXPECT_NE(ReadAll(Path("keep.dtp")), "old contents");
  EXPECT_EQ(ReadAll(Path("keep.$$$")), "taken");
  EXPECT_EQ(ReadAll(Path("keep.$$$999")), "taken");
  EXPECT_EQ(QDir(Q(dir.Path())).entryList({"keep.*"}).size(), 1001);
}

// What a run killed in the middle of a save left (a full-size temporary file each time) is
// cleared by the next save; a temporary file that a running save holds is not, nor one of
// another name, nor a link.
TEST_F(ProjectTest, LeftoverTemporaryFilesAreCleared) {
  TResultTree tree;
  tree.AddFolder(nullptr, "/");
  const QDateTime past = QDateTime::currentDateTime().addDays(-1);
  const auto leftover = [&](const QString& name) {
    ASSERT_TRUE(WriteAll(Path(qPrintable(name)), QByteArray(4096, 'x')));
    QFile file(Path(qPrintable(name)));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
  };
  for (const char* name : {"p.$$$", "p.$$$1", "p.$$$2", "other.$$$"}) leftover(name);
  // One held by a save in progress (its lock), however old.
  QFile held(Path("p.$$$3"));
  leftover("p.$$$3");
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  platform::LockWhileOpen(held.handle());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(SaveProject(tree, Path("p.dtp")));
  const QStringList left = QDir(Q(dir.Path())).entryList({"*.$$$*"}, QDir::Files | QDir::System);
  EXPECT_EQ(left, (QStringList{"other.$$$", "p.$$$3"}));
  TResultTree loaded;
  EXPECT_TRUE(LoadProject(loaded, Path("p.dtp")).ok);
}

// A tree of any depth saves and loads back whole: both walks keep their own stacks.
TEST_F(ProjectTest, DeepChainsRoundTrip) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  AddChain(root, 50000);
  QString error;
  ASSERT_TRUE(SaveProject(tree, Path("deep.dtp"), {}, &error)) << error.toStdString();
  TResultTree loaded;
  ASSERT_TRUE(LoadProject(loaded, Path("deep.dtp")).ok);
  // Level by level (a dump indents by depth, which a chain this deep makes huge).
  PFolderInfo a = *tree.TopLevel().begin(), b = *loaded.TopLevel().begin();
  int levels = 0;
  for (; a && b; ++levels) {
    ASSERT_EQ(b->NameBytes(), a->NameBytes()) << levels;
    ASSERT_EQ(b->Size(), a->Size()) << levels;
    ASSERT_EQ(b->FileCount(), a->FileCount()) << levels;
    ASSERT_EQ(b->FolderCount(), a->FolderCount()) << levels;
    ASSERT_EQ(b->DirectFileCount(), a->DirectFileCount()) << levels;
    a = a->SubfolderCount() ? *a->Subfolders().begin() : nullptr;
    b = b->SubfolderCount() ? *b->Subfolders().begin() : nullptr;
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(levels, 50001);
}

// A layout of some megabytes is compressed in two parts at once: the file is still one
// zlib stream at the default level that any reader inflates to exactly the layout, and it
// loads back to the same tree. Made in the mapped file or in memory, it is the same file.
TEST_F(ProjectTest, LargeLayoutIsOneStandardZlibStream) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* top = AddDir(tree, root, "data");
  for (int d = 0; d < 60; ++d) {
    TFolderItem* folder = AddDir(tree, top, "folder " + std::to_string(d));
    for (int f = 0; f < 1000; ++f)
      AddTestFile(folder, "a file with a rather long name number " + std::to_string(f) + ".bin", d * 1000 + f);
  }
  ASSERT_TRUE(SaveProject(tree, Path("big.dtp"), {}));
  ASSERT_TRUE(projectfile::WriteInnerLayout(tree, Path("big.raw"), {}));
  const QByteArray layout = ReadAll(Path("big.raw"));
  ASSERT_GT(layout.size(), 5 << 20);  // large enough for two parts, and to be inflated in turns
  const QByteArray file = ReadAll(Path("big.dtp"));
  ASSERT_GE(file.size(), 6);
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(file[1]), 0x9C);

  QByteArray inflated(layout.size() + 1, '\0');
  uLongf length = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                       reinterpret_cast<const Bytef*>(file.constData()), static_cast<uLong>(file.size())),
            Z_OK);
  inflated.truncate(static_cast<qsizetype>(length));
  EXPECT_TRUE(inflated == layout);
  QString error;
  ASSERT_TRUE(projectfile::Compress(Path("big.raw"), Path("memory.dtp"), nullptr, &error,
                                    projectfile::TCompressInto::Memory))
      << error.toStdString();
  EXPECT_TRUE(ReadAll(Path("memory.dtp")) == file);

  TResultTree loaded;
  ASSERT_TRUE(LoadProject(loaded, Path("big.dtp")).ok);
  EXPECT_EQ(Dump(loaded, false), Dump(tree, false));
}

// The size of a chunk is written when the chunk ends, after its header may have left the
// write buffer: a header whose size field lies across the buffer's edge must still be
// whole. A name that grows two bytes at a time moves the folders after a large one across
// the edge; their sizes of some hundred bytes have more than one byte to lose.
TEST_F(ProjectTest, ChunkSizesAcrossTheWriteBufferEdgeStayWhole) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  TFolderItem* big = AddDir(tree, root, "A");
  // About 1 MB less 5 KB of file records (76 bytes each), then small folders past the edge.
  for (int f = 0; f < 13731; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", f);
    AddTestFile(big, name, f);
  }
  PFolderInfo pad = AddTestFile(big, "p", 1);
  for (int b = 0; b < 40; ++b) {
    TFolderItem* folder = AddDir(tree, root, "B" + std::to_string(b));
    for (int f = 0; f < 3; ++f) AddTestFile(folder, "x" + std::to_string(f), b);
  }
  for (bool wide : {false, true})  // 4-byte sizes, and the wide layout's 8-byte ones
    for (size_t shift = 1; shift <= 170; ++shift) {
      pad->SetName(std::string(shift, 'p'));
      ASSERT_TRUE(projectfile::WriteInnerLayout(tree, Path("edge.raw"), {}, nullptr, nullptr, wide));
      TResultTree loaded;
      ASSERT_TRUE(projectfile::ReadInnerLayout(loaded, Path("edge.raw"), {}).ok) << "shift " << shift << wide;
      ASSERT_EQ((*loaded.TopLevel().begin())->FileCount(), root->FileCount());
      ASSERT_TRUE(QFile::remove(Path("edge.raw")));
    }
}
