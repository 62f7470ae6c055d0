/*
 * Grows small trees through the item classes, prints trees as text to compare, and wraps
 * whole-file access and child processes for the tests. Items are attached to a folder already in
 * place, and counts and sizes must move with them: single files go in through the folder's own
 * AddFile, while a deep chain gets its finished totals written directly. Both forms of Dump end in
 * one recursive printer, so a subtree and a whole tree come out in the same format.
 */
#include "support/Helpers.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sstream>

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::pair<int, QString> RunWithoutDisplay(const QString& program, const QStringList& arguments,
                                          const QString& dataFolder, const QString& workingFolder) {
  // The child inherits this process's variables, and a QT_QPA_PLATFORM set for the tests could let
  // it start without a display, so that one goes along with the two display variables.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.insert("DIRTELL_DATA_DIR", dataFolder);
  QProcess process;
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(workingFolder);
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(120000));
  return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

PFolderInfo AddTestFile(PFolderInfo folder, const std::string& name, int64_t size, int64_t allocated,
                        uint32_t attributes) {
  // A negative value stands for "same as the size"; an explicit 0 stays 0.
  if (allocated < 0) allocated = size;
  PFolderInfo file = TFolderInfo::CreateFile(name);
  file->SetSize(size);
  file->SetAllocatedSize(allocated);
  file->SetAttributes(attributes);
  folder->AddFile(size, allocated, file);
  return file;
}

TFolderItem* AddDir(TResultTree& tree, PFolderInfo parent, const std::string& name) {
  TFolderItem* item = tree.AddFolder(parent, name);
  item->SetAttributes(platform::kAttrDirectory);
  return item;
}

// Each folder's totals follow from its place in the chain, and the folders above get one update
// for the whole chain.
TFolderItem* AddChain(PFolderInfo parent, int depth) {
  std::vector<TFolderItem*> chain;
  chain.reserve(static_cast<size_t>(depth));
  PFolderInfo up = parent;
  for (int i = 0; i < depth; ++i) {
    TFolderItem* folder = TFolderInfo::CreateFolderNamed("d");
    folder->SetAttributes(platform::kAttrDirectory);
    up->AppendLoadedSubfolder(folder);
    chain.push_back(folder);
    up = folder;
  }
  for (size_t i = chain.size(); i-- > 0;) {
    TFileBatch batch(chain[i], 1, 1);
    platform::EntryFacts facts;
    facts.size = facts.allocated = 1;
    batch.Add("f", facts);
    batch.Commit(false);
    // A folder does not count itself: with depth 3 the top one stores 3 files, 2 folders and 3
    // bytes, the deepest 1, 0 and 1.
    const int32_t below = static_cast<int32_t>(chain.size() - i);
    chain[i]->SetStoredTotals(below, below - 1, below, below, 0);
  }
  // What the chain adds above it.
  for (PFolderInfo above = parent; above; above = above->Parent())
    above->SetStoredTotals(above->FileCount() + depth, above->FolderCount() + depth, above->Size() + depth,
                           above->AllocatedSize() + depth, above->ReservedSize());
  // With a depth of 0 nothing is built, the totals above keep their values and the result is null.
  return chain.empty() ? nullptr : chain.back();
}

namespace {

void DumpInto(PFolderInfo item, std::ostream& out, int depth, bool withCompleted) {
  out << std::string(depth, ' ') << item->NameBytes() << " s=" << item->Size() << " a=" << item->AllocatedSize()
      << " r=" << item->ReservedSize() << " f=" << item->FileCount() << " d=" << item->FolderCount()
      << " t=" << item->Created() << '/' << item->Modified() << '/' << item->Accessed() << " at=" << item->Attributes();
  if (withCompleted) out << " c=" << item->Completed();
  out << '\n';
  for (PFolderInfo sub : item->Subfolders()) DumpInto(sub, out, depth + 1, withCompleted);
  // Files follow all subfolders and never print a completion value.
  for (PFolderInfo file : item->Files()) DumpInto(file, out, depth + 1, false);
}

}  // namespace

std::string Dump(PFolderInfo item, bool withCompleted) {
  std::ostringstream out;
  DumpInto(item, out, 0, withCompleted);
  return out.str();
}

std::string Dump(const TResultTree& tree, bool withCompleted) {
  std::ostringstream out;
  for (PFolderInfo top : tree.TopLevel()) DumpInto(top, out, 0, withCompleted);
  return out.str();
}
