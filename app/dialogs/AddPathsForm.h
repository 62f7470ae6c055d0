#pragma once
// The paste dialog: folders typed or pasted one per line, and the rule that adds them to
// the location dialog's folder list.
#include <QDialog>
#include <QString>
#include <QStringList>

class QPlainTextEdit;

class TfrmAddPaths : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAddPaths(QWidget* parent = nullptr);
  QPlainTextEdit* memoFolders = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Adds each line of `text` to `folders` in the form NormalizePath gives, once (letter case
// ignored for Windows-style paths only: on Linux "/a" and "/A" are two folders). Blank
// lines are skipped; a line that cannot be a path (a character no path may hold, or a
// relative path) is left out and named in the returned warning, empty when all were added.
QString AddPastedPaths(QStringList& folders, const QString& text);
