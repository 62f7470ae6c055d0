/*
 * Edits an item's name in place and decides whether a name is acceptable. Typed and pasted text is
 * filtered on its way into the edit box against the characters forbidden for the item's path
 * style, and the same character list feeds the hint and the reason for a refused name. The
 * delegate fills the box through one callback and hands the edited text to another, without
 * touching the model.
 */
#include "app/fileops/FileEditLink.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QToolTip>

QString ForbiddenNameCharacters(PathStyle style) {
  return style == PathStyle::Posix ? QStringLiteral("/") : QStringLiteral("/\\:*?\"<>|");
}

QString InvalidCharsHint(PathStyle style) {
  QString hint = QStringLiteral(" A file name can't contain any of the following characters: \n\r");
  for (QChar c : ForbiddenNameCharacters(style)) hint += u' ' + QString(c);
  return hint + u' ';
}

QString InvalidNameReason(const QString& name, PathStyle style) {
  if (name.isEmpty()) return QStringLiteral("A name cannot be empty.");
  if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("\"%1\" cannot be used as a name.").arg(name);
  if (name.contains(QChar(0))) return QStringLiteral("A name cannot hold a null character.");
  // Depends on the style: "a:b" gets a reason for a Windows path and none for a POSIX one. The
  // hint's outer blanks are trimmed because the text serves as a message here.
  for (QChar c : ForbiddenNameCharacters(style))
    if (name.contains(c)) return InvalidCharsHint(style).trimmed();
  return {};
}

TFileEditLink::TFileEditLink(PathStyle style, QWidget* parent)
    : QLineEdit(parent), style_(style), forbidden_(ForbiddenNameCharacters(style)) {
  setObjectName(QStringLiteral("TFileEditLink"));
}

QString TFileEditLink::StripInvalidChars(const QString& text) const {
  QString clean = text;
  for (QChar c : forbidden_) clean.remove(c);
  clean.remove(QChar(0));
  return clean;
}

void TFileEditLink::ShowInvalidCharsHint() {
  hint_ = InvalidCharsHint(style_);
  // Below the middle of the edit box, at once.
  QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), hint_, this);
}

void TFileEditLink::PasteFiltered() {
  const QString text = QGuiApplication::clipboard()->text();
  const QString clean = StripInvalidChars(text);
  // Text that needs no cleaning goes in at the cursor, over any selection. Under the POSIX style,
  // pasting "a/b" makes the whole name "ab" instead.
  if (clean == text) {
    insert(text);
    return;
  }
  // A text with forbidden characters replaces the whole name, cleaned.
  setText(clean);
  ShowInvalidCharsHint();
}

bool TFileEditLink::event(QEvent* event) {
  // Every key is the editor's while it is open: no action shortcut may fire.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the key to this box as an ordinary key press.
    event->accept();
    return true;
  }
  return QLineEdit::event(event);
}

void TFileEditLink::keyPressEvent(QKeyEvent* event) {
  // Caught before the base class, whose own paste would insert the text unfiltered.
  if (event->matches(QKeySequence::Paste)) {
    PasteFiltered();
    return;
  }
  const QString typed = event->text();
  // Keys that carry no text, such as the arrows, fail the size test and go on to the base class.
  if (typed.size() == 1 && (forbidden_.contains(typed[0]) || typed[0] == QChar(0))) {
    ShowInvalidCharsHint();
    return;
  }
  QLineEdit::keyPressEvent(event);
  // The key that confirms the name is the editor's alone: left to travel on, it would
  // reach the view and open the item (under its old path).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}

TFileEditDelegate::TFileEditDelegate(StyleOf style, NameOf name, Commit commit, QObject* parent)
    : QStyledItemDelegate(parent), style_(std::move(style)), name_(std::move(name)), commit_(std::move(commit)) {}

QWidget* TFileEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  return new TFileEditLink(style_(index), parent);
}

void TFileEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* edit = static_cast<QLineEdit*>(editor);
  edit->setText(name_(index));
  edit->selectAll();
}

void TFileEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
  // The text is passed on as it stands, so the callback has to validate it. The cast relies on
  // createEditor having made a QLineEdit.
  commit_(index, static_cast<QLineEdit*>(editor)->text());
}
