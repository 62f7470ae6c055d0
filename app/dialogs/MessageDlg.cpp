/*
 * Asks a question once and remembers the answer if told to. Execute first looks for a stored
 * result, then takes the answer from the Answer function or, without one, from a modal dialog
 * built on the spot. Either way the result and the state of the box go to Store before the result
 * is returned.
 */
#include "app/dialogs/MessageDlg.h"

#include "store/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

int TMessageDlg::Execute(const QString& message, TMsgDlgType type, unsigned buttons) {
  if (const std::optional<int> stored = Store.StoredResult()) return *stored;
  int result = mrCancel;
  bool dontShow = false;
  if (Answer) {
    std::tie(result, dontShow) = Answer(message);
  } else {
    QDialog dialog(Owner);
    // Indexed by TMsgDlgType, as is kIcons below, so both tables must follow the order of that
    // enum.
    static const char* const kCaptions[] = {"Warning", "Error", "Information", "Confirm", ""};
    dialog.setWindowTitle(type == mtCustom ? QApplication::applicationDisplayName() : QString::fromLatin1(kCaptions[type]));
    auto* layout = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout;
    static const QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                    QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion,
                                                    QStyle::SP_MessageBoxInformation};
    auto* icon = new QLabel;
    icon->setPixmap(dialog.style()->standardIcon(kIcons[type]).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* text = new QLabel(message);
    // Without this QLabel would guess the format, and a message that looks like markup would be
    // shown as rich text.
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* box = new QCheckBox(CheckBoxCaption);
    box->setVisible(Store.CheckBox);
    layout->addWidget(box);
    auto* buttonBox = new QDialogButtonBox;
    static const struct {
      unsigned flag;
      const char* caption;
      int result;
    } kButtons[] = {{mbYes, "&Yes", mrYes},           {mbNo, "&No", mrNo},
                    {mbOK, "OK", mrOk},               {mbCancel, "Cancel", mrCancel},
                    {mbAbort, "&Abort", mrAbort},     {mbRetry, "&Retry", mrRetry},
                    {mbIgnore, "&Ignore", mrIgnore},  {mbAll, "&All", mrAll},
                    {mbNoToAll, "N&o to All", mrNoToAll}, {mbYesToAll, "Yes to &All", mrYesToAll},
                    {mbClose, "Close", mrClose}};
    // The buttons are added in the table's order, whatever the order of the flags in the caller's
    // mask.
    for (const auto& b : kButtons) {
      if (!(buttons & b.flag)) continue;
      // An action role makes the button box emit neither accepted nor rejected, so each button
      // ends the dialog itself with its own result.
      QPushButton* button = buttonBox->addButton(QString::fromLatin1(b.caption), QDialogButtonBox::ActionRole);
      const int answer = b.result;
      QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, answer] { dialog.done(answer); });
    }
    layout->addWidget(buttonBox);
    dialog.adjustSize();
    if (Owner) dialog.move(Owner->frameGeometry().center() - dialog.rect().center());
    const int code = dialog.exec();
    // Escape or closing the window ends exec with Rejected, which no button stands for; it counts
    // as Cancel even when no Cancel button was asked for.
    result = code == QDialog::Rejected ? mrCancel : code;
    dontShow = box->isChecked();
  }
  // The answer stands even when it cannot be kept; the log says why it was not.
  if (!Store.Store(result, dontShow))
    TheLog().Write(QStringLiteral("Unable to write to %1").arg(Store.IniFile));
  return result;
}
