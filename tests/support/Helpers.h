#pragma once
// Small helpers the test suites share: text, files, and building or comparing trees.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <string>

#include "core/FolderInfo.h"

QString Q(const std::string& text);
// Runs a program without a display, its data folder `dataFolder`, in `workingFolder`: its
// exit code and what it wrote to standard error.
std::pair<int, QString> RunWithoutDisplay(const QString& program, const QStringList& arguments,
                                          const QString& dataFolder, const QString& workingFolder);
QByteArray ReadAll(const QString& path);  // empty when the file cannot be read
bool WriteAll(const QString& path, const QByteArray& bytes);

// A file item counted into its folder as the scan would; on-disk size = size unless
// given; the archive attribute unless others are given.
PFolderInfo AddTestFile(PFolderInfo folder, const std::string& name, int64_t size, int64_t allocated = -1,
                        uint32_t attributes = 0x20);
TFolderItem* AddDir(TResultTree& tree, PFolderInfo parent, const std::string& name);
// A chain of `depth` folders "d" below `parent`, each holding the next and one file of a
// byte, with its totals; built in time linear in the depth. The deepest folder.
TFolderItem* AddChain(PFolderInfo parent, int depth);

// Everything a subtree holds, in order, as text: two trees are the same when their dumps
// are. Completion is left out when comparing with a loaded tree, which rebuilds it.
std::string Dump(PFolderInfo item, bool withCompleted = true);
std::string Dump(const TResultTree& tree, bool withCompleted = true);
