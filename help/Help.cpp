/*
 * Builds a fixed-size help window in code and runs it. The constructor lays out the title panel,
 * the tabbed pages and the OK button, then sets up the colour timer and an event filter on the
 * whole application, and FormCreate starts the timer last. From then on each tick draws a number
 * and recolours the logo label. The OK button and the Esc key both end in close(), whose
 * closeEvent stops the timer.
 */
#include "help/Help.h"

#include "NamoruVersion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace namoru {

namespace {

const QString kCaption = QStringLiteral("ナモル ヘルプ");
constexpr int kClientWidth = 448;
constexpr int kClientHeight = 478;
constexpr int kTickMs = 200;  // five colours a second
constexpr int kEscape = 27;

// The old system font first, then the free fonts drawn to its metrics.
QFont JapaneseFont(int pixelSize, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("Noto Sans CJK JP")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// Gives an empty string when the resource cannot be opened, so the page then shows blank and the
// window still opens. The bytes are taken as UTF-8.
QString PageText(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

THelpForm::THelpForm(QWidget* parent)
    : QWidget(parent, Qt::Window), random_(QRandomGenerator::global()->generate()) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(kCaption);
  setAccessibleName(kCaption);
  setWindowIcon(QIcon(QStringLiteral(":/help/namoru.svg")));
  // Only the title and the context-help flag, so the title bar shows no close,
  // minimise or maximise box: OK and Esc close the window. (Qt itself adds the
  // system-menu hint that a context-help button needs.)
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowContextHelpButtonHint);
  // The size must be fixed before the move below, which takes half of it from the screen's centre.
  // On a free area of 1920 x 1040 at 0,0 the centre is (959, 519) and rect().center() is (223,
  // 238), so the window goes to (736, 281).
  setFixedSize(kClientWidth, kClientHeight);
  if (const QScreen* display = QGuiApplication::primaryScreen()) {
    move(display->availableGeometry().center() - rect().center());  // centred on the screen
  }
  setFont(JapaneseFont(12));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 8);
  layout->setSpacing(6);

  // Creates mpPnlTitle, which is null until then, so it has to run before the panel is added to
  // the layout.
  BuildTitlePanel();
  layout->addWidget(mpPnlTitle);

  mpPgconHelp = new QTabWidget(this);
  mpPgconHelp->setObjectName(QStringLiteral("mpPgconHelp"));
  layout->addWidget(mpPgconHelp, 1);
  BuildPages();

  mpBtnExit = new QPushButton(QStringLiteral("OK"), this);
  mpBtnExit->setObjectName(QStringLiteral("mpBtnExit"));
  mpBtnExit->setAccessibleName(QStringLiteral("OK"));
  mpBtnExit->setFixedWidth(88);
  mpBtnExit->setDefault(true);
  layout->addWidget(mpBtnExit, 0, Qt::AlignHCenter);
  connect(mpBtnExit, &QPushButton::clicked, this, &THelpForm::mpBtnExitClick);

  // OK first in the tab order, so it has the focus when the window opens.
  setTabOrder(mpBtnExit, mpPgconHelp);
  mpBtnExit->setFocus();

  mpTimer = new QTimer(this);
  mpTimer->setObjectName(QStringLiteral("mpTimer"));
  mpTimer->setInterval(kTickMs);
  connect(mpTimer, &QTimer::timeout, this, &THelpForm::mpTimerTimer);

  // Installed on the application, not on the window, because a key press is delivered to the
  // focused control first; eventFilter then sorts out the events of other objects.
  qApp->installEventFilter(this);
  FormCreate();
}

// Takes the filter off before the base class deletes the child widgets, so that their last events
// no longer pass through this form.
THelpForm::~THelpForm() { qApp->removeEventFilter(this); }

void THelpForm::BuildTitlePanel() {
  mpPnlTitle = new QFrame(this);
  mpPnlTitle->setObjectName(QStringLiteral("mpPnlTitle"));
  mpPnlTitle->setFrameShape(QFrame::StyledPanel);
  mpPnlTitle->setFrameShadow(QFrame::Raised);
  mpPnlTitle->setFixedHeight(78);

  mpImgIcon = new QLabel(mpPnlTitle);
  mpImgIcon->setObjectName(QStringLiteral("mpImgIcon"));
  mpImgIcon->setAccessibleName(QStringLiteral("ナモル"));
  mpImgIcon->setFixedSize(32, 32);
  mpImgIcon->setPixmap(QIcon(QStringLiteral(":/help/title.svg")).pixmap(32, 32));

  mpLblTitle = new QLabel(QStringLiteral("ファイル名、タイムスタンプ、属性変換ユーティリティ"), mpPnlTitle);
  mpLblTitle->setObjectName(QStringLiteral("mpLblTitle"));
  mpLblTitle->setFont(JapaneseFont(11));

  mpLblLogo = new QLabel(QStringLiteral("ナ モ ル"), mpPnlTitle);
  mpLblLogo->setObjectName(QStringLiteral("mpLblLogo"));
  mpLblLogo->setFont(JapaneseFont(32, true));
  // Only the text colour of this label's own palette changes; black holds until the first tick,
  // one interval after the start.
  QPalette palette = mpLblLogo->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  mpLblLogo->setPalette(palette);

  // The two literals are joined by the preprocessor stage, so NAMORU_VERSION must be a plain
  // string literal.
  mpLblVersion = new QLabel(QStringLiteral("Version " NAMORU_VERSION), mpPnlTitle);
  mpLblVersion->setObjectName(QStringLiteral("mpLblVersion"));

  for (QLabel* label : {mpLblTitle, mpLblLogo, mpLblVersion}) label->setAccessibleName(label->text());

  auto* row = new QHBoxLayout(mpPnlTitle);
  row->setContentsMargins(10, 4, 12, 4);
  row->setSpacing(12);
  row->addWidget(mpImgIcon, 0, Qt::AlignVCenter);
  auto* text = new QVBoxLayout;
  text->setSpacing(0);
  text->addWidget(mpLblTitle, 0, Qt::AlignLeft | Qt::AlignTop);
  auto* logoRow = new QHBoxLayout;
  logoRow->addWidget(mpLblLogo, 0, Qt::AlignLeft | Qt::AlignVCenter);
  logoRow->addStretch(1);
  logoRow->addWidget(mpLblVersion, 0, Qt::AlignRight | Qt::AlignBottom);
  text->addLayout(logoRow, 1);
  row->addLayout(text, 1);
}

// The order of the calls is the order of the tabs; the number passed goes only into the object
// name.
void THelpForm::BuildPages() {
  // Pages 1 and 3 are short enough to show whole; the others scroll.
  AddPage(1, QStringLiteral("はじめに"), "mpRedtWelcome", QStringLiteral(":/help/welcome.html"), false);
  AddPage(2, QStringLiteral("機能"), "mpRedtFunction", QStringLiteral(":/help/function.html"), true);
  AddPage(3, QStringLiteral("インストール"), "mpRedtInstall", QStringLiteral(":/help/install.html"), false);
  AddPage(4, QStringLiteral("使用方法"), "mpRedtManual", QStringLiteral(":/help/manual.html"), true);
  AddPage(5, QStringLiteral("便利な使い方"), "mpRedtTeqnic", QStringLiteral(":/help/technic.html"), true);
  AddPage(6, QStringLiteral("履歴"), "mpRedtHistory", QStringLiteral(":/help/history.html"), true);
  mpPgconHelp->setCurrentIndex(0);
}

void THelpForm::AddPage(int number, const QString& caption, const char* editName, const QString& resource,
                        bool scrollBar) {
  // Created without a parent: addTab at the end hands the page to the tab widget, which then owns
  // it together with its layout and text.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("mpTabSheet%1").arg(number));
  page->setAccessibleName(caption);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);

  auto* edit = new QTextEdit(page);
  edit->setObjectName(QString::fromLatin1(editName));
  edit->setAccessibleName(caption);
  edit->setReadOnly(true);
  // Tab moves on to the next control, as in the rest of the window.
  edit->setTabChangesFocus(true);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the bar off nothing shows that text goes on below, so a page passed false must fit the
  // fixed window height.
  edit->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setHtml(PageText(resource));
  layout->addWidget(edit);

  mpPgconHelp->addTab(page, caption);
}

void THelpForm::FormCreate() { mpTimer->start(); }

void THelpForm::FormClose() { mpTimer->stop(); }

void THelpForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

// Returning true swallows the key before its control sees it. isAncestorOf holds only within the
// same window, so Esc in a separate popup, such as a text page's context menu, is left to that
// popup.
bool THelpForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if ((widget == this || isAncestorOf(widget)) && FormKeyPress(static_cast<QKeyEvent*>(event))) return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool THelpForm::FormKeyPress(QKeyEvent* event) {
  const QString text = event->text();
  // Matches the Esc key itself and also any other key press whose text is the single character 27.
  if (event->key() == Qt::Key_Escape || (text.size() == 1 && text.at(0).unicode() == kEscape)) {
    close();
    return true;
  }
  return false;  // every other key goes on to its control unchanged
}

// One number is drawn per tick, so after seeding, the nth tick gets the nth colour of the
// sequence.
void THelpForm::mpTimerTimer() {
  const quint32 n = random_.generate() & 0x7FFFFFFFu;  // 31 bits
  QPalette palette = mpLblLogo->palette();
  palette.setColor(QPalette::WindowText, LogoColour(n));
  mpLblLogo->setPalette(palette);
}

void THelpForm::mpBtnExitClick() { close(); }

// The remainder keeps the low 24 bits. For n = 0x7F102030 that is 0x102030, giving red 0x30 (48),
// green 0x20 (32) and blue 0x10 (16).
QColor THelpForm::LogoColour(quint32 n) {
  const quint32 rgb = n % 0x1000000u;
  return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

void THelpForm::SeedLogoColours(quint32 seed) { random_.seed(seed); }

void THelpForm::BringToFront() {
  show();
  // Clears only the minimised bit, so a window in another state, such as maximised, keeps it when
  // it is brought up.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

}  // namespace namoru
