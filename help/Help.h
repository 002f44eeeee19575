#pragma once
// THelpForm: the help viewer's one window. A title panel with the program's
// picture, title, animated logo and version; six read-only pages of
// documentation on tabs; an OK button. The logo label changes colour at random
// five times a second while the window is open.

#include <QColor>
#include <QRandomGenerator>
#include <QWidget>

class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace namoru {

class THelpForm : public QWidget {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);
  ~THelpForm() override;

  // A later copy of the program asked for this window.
  void BringToFront();

  // The logo colour for a drawn number: its low 24 bits, red in the lowest
  // byte, green in the next, blue in the third.
  static QColor LogoColour(quint32 n);
  // Restarts the logo's colour sequence, so that a run can be repeated.
  void SeedLogoColours(quint32 seed);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Key preview: the form sees every key before the control that has the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTitlePanel();
  void BuildPages();
  void AddPage(int number, const QString& caption, const char* editName, const QString& resource,
               bool scrollBar);

  void FormCreate();
  void FormClose();
  bool FormKeyPress(QKeyEvent* event);
  void mpTimerTimer();
  void mpBtnExitClick();

  QFrame* mpPnlTitle = nullptr;
  QLabel* mpImgIcon = nullptr;
  QLabel* mpLblTitle = nullptr;
  QLabel* mpLblLogo = nullptr;
  QLabel* mpLblVersion = nullptr;
  QPushButton* mpBtnExit = nullptr;
  QTabWidget* mpPgconHelp = nullptr;
  QTimer* mpTimer = nullptr;

  QRandomGenerator random_;
};

}  // namespace namoru
