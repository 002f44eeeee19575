// A long run followed and stopped from the main window: the progress in the
// title and its return, the busy pointer and 中止, a stop by 中止 or by Esc
// after the file in hand, the result window of a stopped run with its undo and
// its close button, and the second click of a double click that is no stop;
// input to the top-level window, as the window system delivers it, too.

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "result/Log.h"

using namespace namoru;
using namespace namoru::test;

namespace {

constexpr int kFiles = 3000;
// Each reading of the fake clock moves it on by this much, so the title is
// redrawn every fourth file or so, whatever the speed of the machine.
constexpr std::chrono::milliseconds kTick{30};

// What the window showed each time its title changed.
struct Sample {
  QString title;
  std::chrono::steady_clock::time_point at;  // on the fake clock
  QString button;
  bool buttonEnabled = false;
  bool busyPointer = false;
};

// The number of files done that a progress title tells, or -1 for another title.
long long DoneIn(const QString& title, const QString& total) {
  static const QRegularExpression pattern(QStringLiteral("^ナモル - 変換中 (\\d{1,3}(?:,\\d{3})*) / (.+)$"));
  const QRegularExpressionMatch m = pattern.match(title);
  if (!m.hasMatch() || m.captured(2) != total) return -1;
  return m.captured(1).remove(QLatin1Char(',')).toLongLong();
}

}  // namespace

class StopTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  Text root_;
  std::unique_ptr<TMainForm> form_;
  TLogForm* log_ = nullptr;
  std::vector<Text> files_;
  std::vector<Sample> samples_;
  std::chrono::steady_clock::time_point now_;
  int defaultDoubleClick_ = 0;
  // Called at each change of the title, inside the run.
  std::function<void(long long done)> onProgress_;

  Text P(const Text& name) const { return root_ + "/" + name; }
  static Text Numbered(const char* prefix, int i, const char* suffix) {
    char s[32];
    std::snprintf(s, sizeof s, "%s%04d%s", prefix, i, suffix);
    return s;
  }
  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  QPushButton* ChangeButton() const { return Control<QPushButton>("mpBbtnChange"); }
  TScrollListBox* Box() const { return Control<TScrollListBox>("mpScrollListBox"); }

  // Registers kFiles files f0000.txt ... with the file-name switch set to
  // n + serial from 1.
  void RegisterMany() {
    for (int i = 0; i < kFiles; ++i) files_.push_back(MakeFile(root_, Numbered("f", i, ".txt")));
    DropAndRegister(form_.get(), files_);
    QCOMPARE(Box()->Count(), kFiles);
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setText("n");
    Control<QLineEdit>("mpMedtFileName")->setText("1");
  }
  Text Renamed(int i) const { return P("n" + std::to_string(i + 1) + ".txt"); }

  // Starts the run; the result window, when it opens, is read and closed by
  // close. Returns its lines (nothing when it did not open).
  std::optional<std::vector<Text>> Run(std::function<void(TLogForm*)> close) {
    std::optional<std::vector<Text>> lines;
    ModalAnswerer answerer({[&, close](QWidget* modal) {
      auto* window = qobject_cast<TLogForm*>(modal);
      QVERIFY(window);
      // The run has ended: the title, the button and the pointer are back.
      QCOMPARE(form_->windowTitle(), QStringLiteral("ナモル"));
      QCOMPARE(ChangeButton()->text(), QStringLiteral("変換実行"));
      QCOMPARE(ChangeButton()->accessibleName(), QStringLiteral("変換実行"));
      QVERIFY(QApplication::overrideCursor() == nullptr);
      lines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
      QVERIFY(Find<QPushButton>(window, "mpBtnUndo")->isEnabled());
      close(window);
    }});
    QTest::mouseClick(ChangeButton(), Qt::LeftButton);
    return lines;
  }

  // The files done by a run of `done` files: renamed; the others as registered.
  void ExpectRenamedUpTo(std::size_t done) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const bool renamed = i < done;
      QVERIFY2(std::filesystem::exists(renamed ? Renamed(int(i)) : files_[i]), files_[i].c_str());
      QVERIFY2(!std::filesystem::exists(renamed ? files_[i] : Renamed(int(i))), files_[i].c_str());
    }
  }

 private slots:
  void initTestCase() { defaultDoubleClick_ = QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

  void init() {
    root_ = PathText(dir_.path()) + "/" + QTest::currentTestFunction();
    std::filesystem::create_directories(root_);
    files_.clear();
    samples_.clear();
    onProgress_ = nullptr;
    // A click on 中止 counts at once (the double-click test sets its own).
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
    form_ = std::make_unique<TMainForm>();
    log_ = new TLogForm(form_.get());
    form_->SetLogForm(log_);
    now_ = std::chrono::steady_clock::time_point{};
    form_->SetProgressClock([this] { return now_ += kTick; });
    connect(form_.get(), &QWidget::windowTitleChanged, this, [this](const QString& title) {
      const QCursor* pointer = QApplication::overrideCursor();
      samples_.push_back({title, now_, ChangeButton()->text(), ChangeButton()->isEnabled(),
                          pointer && pointer->shape() == Qt::BusyCursor});
      const long long done = DoneIn(title, QStringLiteral("3,000"));
      if (done >= 0 && onProgress_) onProgress_(done);
    });
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(defaultDoubleClick_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void progressInTheTitleAndItsReturn() {
    RegisterMany();
    const auto lines = Run([](TLogForm* w) { Find<QPushButton>(w, "mpBtnOK")->click(); });
    QVERIFY(lines);
    QCOMPARE(lines->size(), std::size_t(kFiles));

    // The title told the progress from 0 to near the end, at most ten times a
    // second, while 変換実行 read 中止, stayed enabled and the pointer was busy;
    // then everything came back.
    QVERIFY(samples_.size() > 100);
    QCOMPARE(samples_.front().title, QStringLiteral("ナモル - 変換中 0 / 3,000"));
    QCOMPARE(samples_.back().title, QStringLiteral("ナモル"));
    long long previous = -1;
    for (std::size_t k = 0; k + 1 < samples_.size(); ++k) {
      const Sample& s = samples_[k];
      const long long done = DoneIn(s.title, QStringLiteral("3,000"));
      QVERIFY2(done > previous && done <= kFiles, qPrintable(s.title));
      previous = done;
      QCOMPARE(s.button, QStringLiteral("中止"));
      QVERIFY(s.buttonEnabled);
      QVERIFY(s.busyPointer);
      if (k > 0) QVERIFY(s.at - samples_[k - 1].at >= std::chrono::milliseconds(100));
    }
    QVERIFY(previous > kFiles - 10);
    QCOMPARE(ChangeButton()->text(), QStringLiteral("変換実行"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Everything was converted; the close button emptied the list.
    QCOMPARE(Box()->Count(), 0);
    ExpectRenamedUpTo(kFiles);
  }

  void stopByClickThenUndo() {
    RegisterMany();
    long long stoppedAt = -1;
    onProgress_ = [&](long long done) {
      if (stoppedAt < 0 && done >= 1000) {
        stoppedAt = done;
        QTest::mouseClick(ChangeButton(), Qt::LeftButton);
      }
    };
    std::vector<Text> shown;
    const auto lines = Run([&](TLogForm* w) {
      // Before the undo: exactly the files done so far were converted.
      ExpectRenamedUpTo(std::size_t(stoppedAt));
      Find<QPushButton>(w, "mpBtnUndo")->click();
    });
    QVERIFY(lines);
    // The run stopped after the file in hand: the lines are those of the files done.
    QCOMPARE(qsizetype(lines->size()), qsizetype(stoppedAt));
    QCOMPARE(lines->back(), files_[stoppedAt - 1] + " → " + Renamed(int(stoppedAt - 1)) +
                                " ： 変更成功、ファイル日時変更なし、属性変更なし");
    // The undo took them back; the list is as registered.
    ExpectRenamedUpTo(0);
    QCOMPARE(Box()->Items(), files_);
    QCOMPARE(form_->windowTitle(), QStringLiteral("ナモル"));
  }

  void stopByEscThenClose() {
    RegisterMany();
    // The second file's new name is taken: its rename fails.
    const Text taken = MakeFile(root_, "n2.txt", "taken");
    long long stoppedAt = -1;
    onProgress_ = [&](long long done) {
      if (stoppedAt < 0 && done >= 1000) {
        stoppedAt = done;
        QTest::keyClick(Control<QLineEdit>("mpEdtFileName"), Qt::Key_Escape);
      }
    };
    const auto lines = Run([](TLogForm* w) { Find<QPushButton>(w, "mpBtnOK")->click(); });
    QVERIFY(lines);
    QCOMPARE(qsizetype(lines->size()), qsizetype(stoppedAt));
    QVERIFY(form_->isVisible());  // Esc stopped the run; it did not close the window
    // The close button leaves the file with a failure, then every file the
    // stop left unconverted, in list order.
    std::vector<Text> expected{files_[1]};
    expected.insert(expected.end(), files_.begin() + stoppedAt, files_.end());
    QCOMPARE(Box()->Items(), expected);
    QVERIFY(ChangeButton()->isEnabled());
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("追加"));
    QVERIFY(std::filesystem::exists(files_[1]));
    for (long long i = stoppedAt; i < kFiles; ++i) QVERIFY(std::filesystem::exists(files_[std::size_t(i)]));
    QVERIFY(std::filesystem::exists(Renamed(0)));
  }

  void secondClickOfADoubleClickIsNoStop() {
    // However long the run has gone on, the interval has not passed yet.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(3600 * 1000);
    RegisterMany();
    bool clicked = false;
    onProgress_ = [&](long long done) {
      if (!clicked && done >= 1000) {
        clicked = true;
        QTest::mouseClick(ChangeButton(), Qt::LeftButton);
      }
    };
    const auto lines = Run([](TLogForm* w) { w->close(); });
    QVERIFY(clicked);
    QVERIFY(lines);
    QCOMPARE(lines->size(), std::size_t(kFiles));
  }

  // The second click of a double click that reaches the window only after the
  // interval, as on a busy machine, is still no stop: it was made within the
  // interval of the click that started the run.
  void secondClickDeliveredLateIsNoStop() {
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    RegisterMany();
    QWindow* window = form_->windowHandle();
    QVERIFY(window);
    QPushButton* change = ChangeButton();
    const QPointF at = change->mapTo(form_.get(), change->rect().center());
    const ulong started = 1'000'000;
    auto send = [&](QEvent::Type type, ulong stamp) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
      event.setTimestamp(stamp);
      QApplication::sendEvent(window, &event);
    };
    bool clicked = false;
    onProgress_ = [&](long long done) {
      if (!clicked && done >= 100) {
        clicked = true;
        QTest::qSleep(450);  // past the interval since the run started
        send(QEvent::MouseButtonPress, started + 80);
        send(QEvent::MouseButtonRelease, started + 120);
      }
    };
    std::optional<std::vector<Text>> lines;
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* result = qobject_cast<TLogForm*>(modal);
      QVERIFY(result);
      lines = Find<TScrollListBox>(result, "mpScrollListBox")->Items();
      result->close();
    }});
    send(QEvent::MouseButtonPress, started - 40);
    send(QEvent::MouseButtonRelease, started);
    QVERIFY(clicked);
    QVERIFY(lines);
    QCOMPARE(lines->size(), std::size_t(kFiles));
  }

  // Input as the window system delivers it: to the top-level window first,
  // which hands it on to the control (QTest's events for a QWindow take that
  // road). A click on 中止 and Esc stop the run; a click on another switch and
  // typing in a text field on the way do nothing.
  void stopByInputAtTheWindow_data() {
    QTest::addColumn<bool>("byClick");
    QTest::newRow("click on 中止") << true;
    QTest::newRow("Esc") << false;
  }
  void stopByInputAtTheWindow() {
    QFETCH(bool, byClick);
    RegisterMany();
    QWindow* window = form_->windowHandle();
    QVERIFY(window);
    auto centreOf = [this](const char* name) {
      QWidget* control = Control<QWidget>(name);
      return control->mapTo(form_.get(), control->rect().center());
    };
    Control<QLineEdit>("mpEdtFileName")->setFocus();
    long long inputAt = -1;
    long long stoppedAt = -1;
    onProgress_ = [&](long long done) {
      if (inputAt < 0 && done >= 500) {
        inputAt = done;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf("mpChkboxExtName"));
        for (Qt::Key key : {Qt::Key_X, Qt::Key_Y, Qt::Key_Z}) QTest::keyClick(window, key);
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centreOf("mpScrollListBox"));
      } else if (stoppedAt < 0 && inputAt >= 0 && done >= inputAt + 500) {
        stoppedAt = done;
        if (byClick) {
          QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf("mpBbtnChange"));
        } else {
          QTest::keyClick(window, Qt::Key_Escape);
        }
      }
    };
    const auto lines = Run([](TLogForm* w) { Find<QPushButton>(w, "mpBtnOK")->click(); });
    QVERIFY(lines);
    QCOMPARE(qsizetype(lines->size()), qsizetype(stoppedAt));
    QVERIFY(form_->isVisible());
    QVERIFY(!Control<QCheckBox>("mpChkboxExtName")->isChecked());
    QCOMPARE(Control<QLineEdit>("mpEdtFileName")->text(), QStringLiteral("n"));
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    ExpectRenamedUpTo(std::size_t(stoppedAt));
  }
};

QTEST_MAIN(StopTest)
#include "StopTest.moc"
