#pragma once
// The in-place editor of an item's name. Characters a name may not hold are refused as
// they are typed or pasted, with a hint that lists them; what the editor holds is
// checked again on commit, since text can also arrive by a drop or an input method.
// While it is open no shortcut of the window fires.
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <functional>

#include "core/PathHelpers.h"

// The characters a name may not hold: "/" for a POSIX path, nine for a Windows one.
QString ForbiddenNameCharacters(PathStyle style);
// The hint's text: " A file name can't contain any of the following characters: ", a
// line break, then each character after a blank, and a final blank.
QString InvalidCharsHint(PathStyle style);
// Why a new name cannot be used; empty when it can.
QString InvalidNameReason(const QString& name, PathStyle style);

class TFileEditLink : public QLineEdit {
  Q_OBJECT

 public:
  TFileEditLink(PathStyle style, QWidget* parent);
  // Every forbidden character of `text` removed.
  QString StripInvalidChars(const QString& text) const;
  // What the hint shows now; empty when hidden.
  QString HintShown() const { return hint_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowInvalidCharsHint();
  void PasteFiltered();

  PathStyle style_;
  QString forbidden_;
  QString hint_;
};

// Opens TFileEditLink on the name column and hands the edited text to `commit` rather
// than to the model: a rename happens on disk first, and only then in the result.
class TFileEditDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using Commit = std::function<void(const QModelIndex& index, const QString& text)>;
  using StyleOf = std::function<PathStyle(const QModelIndex& index)>;
  using NameOf = std::function<QString(const QModelIndex& index)>;
  TFileEditDelegate(StyleOf style, NameOf name, Commit commit, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  StyleOf style_;
  NameOf name_;
  Commit commit_;
};
