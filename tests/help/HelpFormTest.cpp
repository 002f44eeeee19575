// The help window driven as a user drives it: controls, pages, focus, the
// logo's colours, the keys and buttons that close it.

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <memory>

#include "help/Help.h"

using namoru::THelpForm;

namespace {

// A label draws its text in the palette's WindowText colour, so this is the colour the user sees.
QColor LogoColourOf(const THelpForm& form) {
  return form.findChild<QLabel*>(QStringLiteral("mpLblLogo"))->palette().color(QPalette::WindowText);
}

// QLabel and QAbstractButton share no base class with a text(), hence the two casts. Any other
// widget gives an empty string.
QString CaptionOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  return {};
}

// This array and the two after it run in parallel: index i is the page, its text edit and its tab
// caption. A page added or moved must change in all three.
const char* const kPageNames[] = {"mpTabSheet1", "mpTabSheet2", "mpTabSheet3",
                                  "mpTabSheet4", "mpTabSheet5", "mpTabSheet6"};
const char* const kEditNames[] = {"mpRedtWelcome", "mpRedtFunction", "mpRedtInstall",
                                  "mpRedtManual",  "mpRedtTeqnic",   "mpRedtHistory"};
const char* const kPageCaptions[] = {"はじめに", "機能", "インストール", "使用方法", "便利な使い方", "履歴"};

// The order counts: the function and manual pages are both searched for these headings in this
// sequence.
const QStringList kFeatureHeadings = {
    QStringLiteral("【ファイル名変更機能】"),   QStringLiteral("【拡張子名変更機能】"),
    QStringLiteral("【タイムスタンプ変更機能】"), QStringLiteral("【属性変更機能】"),
    QStringLiteral("【登録ファイル一覧編集】"),   QStringLiteral("【変更ＵＮＤＯ機能】"),
    QStringLiteral("【ドラッグ＆ドロップ対応】"), QStringLiteral("【フォルダ一括指定】"),
    QStringLiteral("【共有フォルダのファイル】")};

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and again
// for each row of a matching _data slot. Every test therefore starts with a newly built, visible
// form on its first page.
class HelpFormTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    form_ = std::make_unique<THelpForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void window() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("ナモル ヘルプ"));
    QCOMPARE(form_->size(), QSize(448, 478));
    QCOMPARE(form_->minimumSize(), form_->maximumSize());  // not resizable
    const Qt::WindowFlags flags = form_->windowFlags();
    // This hint turns off the default title bar buttons, so the window has just those whose hints
    // are set.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowContextHelpButtonHint));
    // Qt adds the system-menu hint to any window with a context-help button;
    // what matters is that the title bar offers no close, minimise or maximise.
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // pixelSize() is -1 for a font set in points, so this also requires the size to be set in
    // pixels.
    QCOMPARE(form_->font().pixelSize(), 12);
    QVERIFY(!form_->windowIcon().isNull());
    // Within the few pixels of a window frame.
    const QPoint offCentre = form_->geometry().center() - form_->screen()->availableGeometry().center();
    // manhattanLength() adds the two distances: 3 pixels across and 5 down make 8 and still pass.
    QVERIFY2(offCentre.manhattanLength() <= 8, "centred on the screen");
  }

  // A later start of the program brings a minimised window back to the front.
  void bringToFrontRestoresAMinimisedWindow() {
    form_->showMinimized();
    // The window system minimises and restores in its own time, so the state is polled for up to
    // two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(form_->isMinimized(), 2000);
    form_->BringToFront();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isMinimized(), 2000);
    QVERIFY(form_->isVisible());
    // Being visible is not enough, as a window behind others is visible too; it must also become
    // the active one.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("title") << "mpLblTitle" << "ファイル名、タイムスタンプ、属性変換ユーティリティ" << 11;
    QTest::newRow("logo") << "mpLblLogo" << "ナ モ ル" << 32;
    QTest::newRow("version") << "mpLblVersion" << "Version 1.0.3" << 12;
    QTest::newRow("ok") << "mpBtnExit" << "OK" << 12;
  }
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, pixelSize);
    auto* widget = form_->findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QVERIFY(widget->isVisible());
    QCOMPARE(CaptionOf(widget), caption);
    // A widget's accessible name is empty until it is set, so the form has to set it to the same
    // words as the caption.
    QCOMPARE(widget->accessibleName(), caption);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
  }

  void titlePanel() {
    auto* panel = form_->findChild<QWidget*>(QStringLiteral("mpPnlTitle"));
    QVERIFY(panel != nullptr);
    for (const char* name : {"mpImgIcon", "mpLblTitle", "mpLblLogo", "mpLblVersion"}) {
      auto* child = form_->findChild<QWidget*>(QString::fromLatin1(name));
      // findChild searches at any depth, so the parent is compared to make sure the control sits
      // directly on the panel.
      QVERIFY2(child != nullptr && child->parentWidget() == panel, name);
    }
    auto* icon = form_->findChild<QLabel*>(QStringLiteral("mpImgIcon"));
    QCOMPARE(icon->size(), QSize(32, 32));
    QVERIFY(!icon->pixmap().isNull());
    QVERIFY(form_->findChild<QLabel*>(QStringLiteral("mpLblLogo"))->font().bold());
    // The panel runs across the top, the pages fill the middle, OK sits below.
    auto* pages = form_->findChild<QWidget*>(QStringLiteral("mpPgconHelp"));
    auto* ok = form_->findChild<QWidget*>(QStringLiteral("mpBtnExit"));
    // geometry() is relative to the parent widget, so these comparisons mean something only while
    // the panel, the pages and the button share one parent.
    QVERIFY(panel->geometry().bottom() < pages->geometry().top());
    QVERIFY(pages->geometry().bottom() < ok->geometry().top());
    // The pixel of slack is for whole-number rounding: in the 448 wide window a button 80 wide at
    // x 184 is exactly centred, yet its centre() is 223, against 448 / 2 = 224.
    QVERIFY(qAbs(ok->geometry().center().x() - form_->width() / 2) <= 1);
  }

  void pages() {
    auto* tabs = form_->findChild<QTabWidget*>(QStringLiteral("mpPgconHelp"));
    QVERIFY(tabs != nullptr);
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(tabs->currentIndex(), 0);
    for (int i = 0; i < 6; ++i) {
      QCOMPARE(tabs->widget(i)->objectName(), QString::fromLatin1(kPageNames[i]));
      QCOMPARE(tabs->tabText(i), QString::fromUtf8(kPageCaptions[i]));
      // Searched from the page and not from the form, so an edit that ended up on another page is
      // not found.
      auto* edit = tabs->widget(i)->findChild<QTextEdit*>(QString::fromLatin1(kEditNames[i]));
      QVERIFY2(edit != nullptr, kEditNames[i]);
      QVERIFY(edit->isReadOnly());
      QVERIFY2(!edit->toPlainText().trimmed().isEmpty(), kEditNames[i]);
      // A scroll bar on pages 2, 4, 5 and 6 only.
      const bool scrolls = i == 1 || i >= 3;
      QCOMPARE(edit->verticalScrollBarPolicy(), scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
  }

  // Pages 1 and 3 have no scroll bar, so their whole text must fit.
  void pagesWithoutScrollBarShowEverything() {
    auto* tabs = form_->findChild<QTabWidget*>(QStringLiteral("mpPgconHelp"));
    for (int i : {0, 2}) {
      // The page must be showing before it is measured, because a hidden page may not have its
      // final layout.
      tabs->setCurrentIndex(i);
      auto* edit = tabs->widget(i)->findChild<QTextEdit*>();
      QTRY_VERIFY_WITH_TIMEOUT(edit->isVisible(), 2000);
      // A maximum of 0 means the text is no taller than the view, with nothing left to scroll to.
      QVERIFY2(edit->verticalScrollBar()->maximum() == 0, kEditNames[i]);
    }
  }

  void featuresUnderTheirHeadingsInOrder_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("functions") << "mpRedtFunction";
    QTest::newRow("manual") << "mpRedtManual";
  }
  void featuresUnderTheirHeadingsInOrder() {
    QFETCH(QString, edit);
    const QString text = form_->findChild<QTextEdit*>(edit)->toPlainText();
    // The search resumes after the previous heading, so one that is present but too early gives -1
    // and fails like a missing one.
    qsizetype from = 0;
    for (const QString& heading : kFeatureHeadings) {
      const qsizetype at = text.indexOf(heading, from);
      QVERIFY2(at >= 0, qPrintable(heading));
      from = at + heading.size();
    }
  }

  void installPageHasItsTwoSections() {
    const QString text = form_->findChild<QTextEdit*>(QStringLiteral("mpRedtInstall"))->toPlainText();
    // The opening bracket is needed: without it the word would also match inside アンインストール.
    const qsizetype install = text.indexOf(QStringLiteral("【インストール】"));
    const qsizetype uninstall = text.indexOf(QStringLiteral("【アンインストール】"));
    QVERIFY(install >= 0);
    QVERIFY(uninstall > install);
    for (const char* command : {"scripts/package.sh", "sudo apt install ./build-deb/namoru_*.deb", "sudo apt remove namoru",
                                "scripts/run.sh", "scripts/test.sh", "cmake --install build --prefix"}) {
      QVERIFY2(text.contains(QString::fromLatin1(command)), command);
    }
  }

  void historyNamesThisVersion() {
    const QString text = form_->findChild<QTextEdit*>(QStringLiteral("mpRedtHistory"))->toPlainText();
    // A new release has to change the date and version here and the version caption in
    // controls_data().
    QVERIFY(text.contains(QStringLiteral("2026/12/17")));
    QVERIFY(text.contains(QStringLiteral("Version 1.0.3")));
  }

  void okHasTheFocusAtOpen() {
    // Until the window is active the application has no focus widget, so the comparison has to
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QCOMPARE(QApplication::focusWidget(), form_->findChild<QWidget*>(QStringLiteral("mpBtnExit")));
  }

  // The lowest byte is red, the reverse of QRgb, where it is blue. 0x7F345678 loses its top byte
  // 0x7F and leaves red 0x78, green 0x56 and blue 0x34.
  void logoColourFromNumber_data() {
    QTest::addColumn<quint32>("n");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("zero is black") << 0u << QColor(0, 0, 0);
    QTest::newRow("lowest byte is red") << 0x0000FFu << QColor(255, 0, 0);
    QTest::newRow("next byte is green") << 0x00FF00u << QColor(0, 255, 0);
    QTest::newRow("third byte is blue") << 0xFF0000u << QColor(0, 0, 255);
    QTest::newRow("bits above 24 dropped") << 0x7F345678u << QColor(0x78, 0x56, 0x34);
    QTest::newRow("largest draw is white") << 0x7FFFFFFFu << QColor(255, 255, 255);
  }
  void logoColourFromNumber() {
    QFETCH(quint32, n);
    QFETCH(QColor, colour);
    QCOMPARE(THelpForm::LogoColour(n), colour);
  }

  void logoStartsBlackAndChangesOnEveryTick() {
    auto* timer = form_->findChild<QTimer*>(QStringLiteral("mpTimer"));
    QVERIFY(timer != nullptr);
    QCOMPARE(timer->interval(), 200);
    QVERIFY(timer->isActive());
    QCOMPARE(LogoColourOf(*form_), QColor(Qt::black));

    constexpr quint32 kSeed = 20261217;
    form_->SeedLogoColours(kSeed);
    // With the same seed the twin yields the same numbers as the form, as long as the form draws
    // exactly one per tick. Both are seeded before the event loop runs again, so no tick can fall
    // between.
    QRandomGenerator twin(kSeed);
    QSignalSpy ticks(timer, &QTimer::timeout);
    QColor previous = LogoColourOf(*form_);
    for (int tick = 1; tick <= 4; ++tick) {
      // Runs the event loop until the next timeout; without it the timer could not fire.
      QVERIFY(ticks.wait(2000));
      const QColor now = LogoColourOf(*form_);
      QCOMPARE(now, THelpForm::LogoColour(twin.generate() & 0x7FFFFFFFu));
      // LogoColour drops the bits above 24, so two different draws can give one colour. The fixed
      // seed keeps this check repeatable; another seed might need another look.
      QVERIFY(now != previous);
      previous = now;
    }
  }

  void closing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK clicked") << "ok";
    QTest::newRow("Esc on OK") << "esc-ok";
    QTest::newRow("Esc in a text page") << "esc-page";
  }
  void closing() {
    QFETCH(QString, how);
    auto* timer = form_->findChild<QTimer*>(QStringLiteral("mpTimer"));
    auto* ok = form_->findChild<QPushButton*>(QStringLiteral("mpBtnExit"));
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    if (how == QLatin1String("ok")) {
      QTest::mouseClick(ok, Qt::LeftButton);
    } else if (how == QLatin1String("esc-ok")) {
      ok->setFocus();
      QTest::keyClick(ok, Qt::Key_Escape);
    } else {
      auto* tabs = form_->findChild<QTabWidget*>(QStringLiteral("mpPgconHelp"));
      // Index 3 is the page that holds mpRedtManual, and an edit on a hidden page cannot take the
      // focus.
      tabs->setCurrentIndex(3);
      auto* edit = form_->findChild<QTextEdit*>(QStringLiteral("mpRedtManual"));
      edit->setFocus();
      QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 2000);
      // The key goes to the edit, not to the form, so the form has to act on Esc while a control
      // has the focus.
      QTest::keyClick(edit, Qt::Key_Escape);
    }
    QVERIFY(!form_->isVisible());
    // Closing hides the form but must not delete it: form_ still owns it, and timer points into
    // it.
    QVERIFY(!timer->isActive());
  }

  // Key preview lets every key but Esc through to the control.
  void otherKeysReachTheControl() {
    auto* tabs = form_->findChild<QTabWidget*>(QStringLiteral("mpPgconHelp"));
    tabs->setCurrentIndex(1);
    auto* edit = form_->findChild<QTextEdit*>(QStringLiteral("mpRedtFunction"));
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    edit->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 2000);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Lengths are compared, not texts, because selectedText() has U+2029 where toPlainText() has a
    // line feed.
    QCOMPARE(edit->textCursor().selectedText().size(), edit->toPlainText().size());
    // A letter without a modifier, which the read-only edit does not insert, must not close the
    // window either.
    QTest::keyClick(edit, Qt::Key_X);
    QVERIFY(form_->isVisible());
  }

  // After a close, a new window opens on its first page.
  void reopenedWindowStartsOnFirstPage() {
    auto* tabs = form_->findChild<QTabWidget*>(QStringLiteral("mpPgconHelp"));
    tabs->setCurrentIndex(4);
    form_->close();
    // The new form is built while the closed one still exists; the assignment then destroys the
    // old one, and tabs with it.
    form_ = std::make_unique<THelpForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(form_->findChild<QTabWidget*>(QStringLiteral("mpPgconHelp"))->currentIndex(), 0);
    QCOMPARE(LogoColourOf(*form_), QColor(Qt::black));
  }

 private:
  // Owns the window of the running test. Pointers from findChild are valid until cleanup() resets
  // it.
  std::unique_ptr<THelpForm> form_;
};

// Makes the QApplication and runs the slots. The class with Q_OBJECT is defined in a source file,
// so moc's output has to be included below it.
QTEST_MAIN(HelpFormTest)
#include "HelpFormTest.moc"
