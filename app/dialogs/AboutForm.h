#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>

// "About": the logo, the product and version, what the build runs on, the notice of
// rights, and the link to the home page.
class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  TAboutForm(const QString& homePage, std::function<void(const QString&)> openUrl, QWidget* parent = nullptr);
  // The centred lines of InfoMemo.
  static QStringList InfoLines();
};
