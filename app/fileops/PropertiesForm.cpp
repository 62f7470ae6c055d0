/*
 * Fills a sheet of caption and value rows once, in the constructor, from three sources: lstat, the
 * context's file system for sizes and dates, and the result's item when there is one. Rows whose
 * source has nothing are left out, so a path gone from disk still gets a sheet. Each value label
 * carries its caption as object name, by which the value can be read back later.
 */
#include "app/fileops/PropertiesForm.h"

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMimeDatabase>

#include "app/MainContext.h"
#include "core/Names.h"
#include "platform/FileSystem.h"
#include "text/SizeText.h"
#include "text/DateText.h"

namespace {

// Walks the nine bits from the owner's read to the others' execute: 0755 gives "rwxr-xr-x (0755)".
// The set-user-ID, set-group-ID and sticky bits show in the octal figure alone, as in 4755.
QString Permissions(mode_t mode) {
  QString text;
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) ? QChar::fromLatin1(letters[bit]) : u'-';
  return QStringLiteral("%1 (%2)").arg(text).arg(mode & 07777, 4, 8, QChar(u'0'));
}

QString Bytes(int64_t size) {
  return QStringLiteral("%1 (%2 bytes)").arg(FormatSizeAuto(size), QLocale::system().toString(static_cast<qlonglong>(size)));
}

}  // namespace

TPropertiesForm::TPropertiesForm(const std::string& path, PFolderInfo item, TMainContext& context, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("TPropertiesForm"));
  const size_t slash = path.rfind('/');
  // "/" is its own name; cutting after the slash would leave it empty.
  const std::string name = slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
  setWindowTitle(QStringLiteral("%1 Properties").arg(NameForView(name)));
  auto* form = new QFormLayout;
  const auto add = [form, this](const QString& caption, const QString& value) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);  // a name is never markup
    label->setObjectName(caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption + u':', label);
  };
  add(QStringLiteral("Name"), NameForView(name));
  // At least one character is kept, so "/a.txt" lies in "/" and not in an empty location.
  add(QStringLiteral("Location"), NameForView(slash == std::string::npos ? std::string() : path.substr(0, std::max<size_t>(slash, 1))));

  struct stat st;
  // lstat does not follow a link, so a link is described as itself even when its target is gone.
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  platform::EntryFacts facts;
  const bool known = context.FileSystem().StatPath(path, facts);
  QString type = QStringLiteral("File");
  if (exists && S_ISDIR(st.st_mode)) type = QStringLiteral("Folder");
  else if (exists && S_ISLNK(st.st_mode)) type = QStringLiteral("Symbolic link");
  else if (exists) type = QMimeDatabase().mimeTypeForFile(NameToText(path)).comment();
  add(QStringLiteral("Type"), exists ? type : QStringLiteral("Missing (it is no longer on disk)"));
  // A folder's figures are the result's, which counted its whole branch.
  const int64_t size = item ? item->Size() : facts.size;
  const int64_t allocated = item ? item->AllocatedSize() : facts.allocated;
  if (known || item) {
    add(QStringLiteral("Size"), Bytes(size));
    add(QStringLiteral("Size on disk"), Bytes(allocated));
  }
  if (item && item->IsFolderItem())
    add(QStringLiteral("Contains"), QStringLiteral("%1 Files, %2 Folders").arg(item->FileCount()).arg(item->FolderCount()));
  if (known) {
    // A creation time of zero is taken as unknown and gets no row.
    if (facts.created) add(QStringLiteral("Created"), FileTimeText(facts.created));
    add(QStringLiteral("Modified"), FileTimeText(facts.modified));
    add(QStringLiteral("Accessed"), FileTimeText(facts.accessed));
  }
  if (exists) {
    add(QStringLiteral("Owner"), NameForView(context.environment.owners->OwnerName(path)));
    add(QStringLiteral("Permissions"), Permissions(st.st_mode));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// A row left out and a row with an empty value look the same here.
QString TPropertiesForm::Value(const QString& caption) const {
  const auto* label = findChild<QLabel*>(caption);
  return label ? label->text() : QString();
}
