/*
 * Builds a modest dialog top down: logo, rule, centred read-only text, link and Close button. The
 * text comes from InfoLines, which needs no dialog, and a click on the link goes to the function
 * the caller passed in.
 */
#include "app/dialogs/AboutForm.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSysInfo>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/dialogs/Named.h"
#include "store/Log.h"

QStringList TAboutForm::InfoLines() {
  return {WindowTitle(),
          QStringLiteral("For %1 (%2), built with Qt %3").arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture(),
                                                               QString::fromLatin1(QT_VERSION_STR)),
          QString(),
          QStringLiteral("Copyright \u00A9 2026 Brakvell"),
          QStringLiteral("All Rights Reserved."),
          QString()};
}

TAboutForm::TAboutForm(const QString& homePage, std::function<void(const QString&)> openUrl, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("TAboutForm"));
  setWindowTitle(QStringLiteral("About"));
  auto* layout = new QVBoxLayout(this);
  auto* logo = new QLabel;
  logo->setPixmap(QPixmap(QStringLiteral(":/dirtell/dirtell.png")).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  logo->setAlignment(Qt::AlignCenter);
  layout->addWidget(logo);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  layout->addWidget(line);
  auto* info = Named(new QTextEdit, "InfoMemo");
  info->setReadOnly(true);
  info->setFrameShape(QFrame::NoFrame);
  // Alignment belongs to a paragraph, not to the whole text, so it is set for the first one here
  // and again after each append below.
  info->setAlignment(Qt::AlignCenter);
  info->viewport()->setAutoFillBackground(false);
  for (const QString& text : InfoLines()) {
    info->append(text);
    info->setAlignment(Qt::AlignCenter);
  }
  layout->addWidget(info);
  // The address is put into rich text both as the link's target and as its label, so characters
  // such as & and < have to be escaped first.
  auto* web = Named(new QLabel(QStringLiteral("<a href=\"%1\"><b>%1</b></a>").arg(homePage.toHtmlEscaped())), "lblweb");
  web->setAlignment(Qt::AlignCenter);
  web->setCursor(Qt::PointingHandCursor);
  // QLabel does not open links by itself unless told to; it only emits linkActivated, and openUrl
  // decides what happens.
  connect(web, &QLabel::linkActivated, this, [openUrl](const QString& url) { openUrl(url); });
  layout->addWidget(web);
  auto* buttons = new QDialogButtonBox;
  Named(buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole), "CloseButton");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(460, 260);
}
