// The conversion run from the convert button to the result window, end to end
// on real files: what the log says, how the undo button is decided, what the
// close and undo buttons and the title bar leave in the list and on disk, and
// the two errors that stop a run.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "components/QtText.h"
#include "engine/FileTime.h"
#include "engine/journal/JournalFolder.h"
#include "engine/journal/Undo.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"
#include "result/Log.h"

using namespace namoru;
using namespace namoru::test;

namespace {

const Text kUnchangeable = " ： 変更不可";
const Text kNoRename = " ： ファイル名変更なし";
const Text kArrow = " → ";
const Text kRenamed = " ： 変更成功";
const Text kRenameFailed = " ： 変更失敗";
const Text kNoTime = "、ファイル日時変更なし";
const Text kTimeWritten = "、ファイル日時変更成功";
const Text kAttrSame = "、属性変更なし";
const Text kAttrWritten = "、属性変更成功";
const Text kAttrPartFailed = "、属性変更失敗";

// What the result window showed when it opened.
struct Shown {
  bool opened = false;
  std::vector<Text> lines;
  bool undoEnabled = false;
  QString title;
};

bool IsReadOnly(const Text& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

FileTime Local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  SystemTime t;
  t.wYear = static_cast<std::uint16_t>(y);
  t.wMonth = static_cast<std::uint16_t>(mo);
  t.wDay = static_cast<std::uint16_t>(d);
  t.wHour = static_cast<std::uint16_t>(h);
  t.wMinute = static_cast<std::uint16_t>(mi);
  t.wSecond = static_cast<std::uint16_t>(s);
  return LocalToUtc(*SystemTimeToFileTime(t));
}

struct Times {
  FileTime creation = 0, access = 0, write = 0;
  bool operator==(const Times&) const = default;
};

Times ReadTimes(const Text& path) {
  Times t;
  const Result<OpenedFile> file = TheOs().OpenFile(path, Access::Read);
  if (!file) return t;
  const FileTimes read = file->state.Times();
  t.creation = read.creation;
  t.access = read.lastAccess;
  t.write = read.lastWrite;
  return t;
}

void StampTimes(const Text& path, FileTime creation, FileTime write) {
  const Result<OpenedFile> file = TheOs().OpenFile(path, Access::Write);
  QVERIFY(file);
  QVERIFY(TheOs().SetFileTimes(file->fd, file->state, creation, write, write));
}

// The attribute word of one path can be neither read nor written: its status
// cannot be had (EIO), as on a failing disk.
class AttrFailsSys : public Sys {
 public:
  explicit AttrFailsSys(Text path) : path_(std::move(path)) {}
  int Stat(const char* path, struct stat* st) override {
    if (path_ == path) return errno = EIO, -1;
    return Sys::Stat(path, st);
  }

 private:
  Text path_;
};

}  // namespace

class RunTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  Text root_;
  std::unique_ptr<TMainForm> form_;
  TLogForm* log_ = nullptr;  // owned by the main window

  Text P(const Text& name) const { return root_ + "/" + name; }

  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  TScrollListBox* Box() const { return Find<TScrollListBox>(form_.get(), "mpScrollListBox"); }

  // Registers the paths by a drop, in their order (they are given sorted).
  void Register(const std::vector<Text>& paths) {
    DropAndRegister(form_.get(), paths);
    QCOMPARE(Registered(), paths);
  }

  std::vector<Text> Registered() const { return Box()->Items(); }

  // Clicks the convert button; the result window, when it opens, is read and
  // then closed by the given action.
  Shown Convert(std::function<void(TLogForm*)> close) {
    Shown shown;
    ModalAnswerer answerer({[&, close](QWidget* modal) {
      auto* window = qobject_cast<TLogForm*>(modal);
      QVERIFY(window);
      shown.opened = true;
      shown.lines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
      shown.undoEnabled = Find<QPushButton>(window, "mpBtnUndo")->isEnabled();
      shown.title = window->windowTitle();
      close(window);
    }});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    return shown;
  }

  static void CloseButton(TLogForm* w) { Find<QPushButton>(w, "mpBtnOK")->click(); }
  static void UndoButton(TLogForm* w) { Find<QPushButton>(w, "mpBtnUndo")->click(); }
  static void TitleBar(TLogForm* w) { w->close(); }

  void NameOption(const QString& text, const QString& start) {
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setText(text);
    Control<QLineEdit>("mpMedtFileName")->setText(start);
  }

  void ExpectReleased() {
    QCOMPARE(Find<TScrollListBox>(log_, "mpScrollListBox")->Count(), 0);
    QVERIFY(!log_->HoldsRun());
  }

 private slots:
  void init() {
    root_ = PathText(dir_.path()) + "/" + QTest::currentTestFunction();
    std::filesystem::create_directories(root_);
    form_ = std::make_unique<TMainForm>();
    log_ = new TLogForm(form_.get());
    form_->SetLogForm(log_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void oneFileAttributesOnly() {
    const Text a = MakeFile(root_, "a.txt");
    Register({a});
    Control<QCheckBox>("mpChkboxAttr")->click();
    Control<QCheckBox>("mpChkboxReadOnly")->click();
    const Shown shown = Convert(CloseButton);
    QVERIFY(shown.opened);
    QCOMPARE(shown.title, QStringLiteral("ナモル - 処理結果"));
    QCOMPARE(shown.lines, std::vector<Text>{a + kNoRename + kNoTime + kAttrWritten});
    QVERIFY(shown.undoEnabled);
    QVERIFY(std::filesystem::exists(a));
    QVERIFY(IsReadOnly(a));
    // Everything succeeded: the close button empties the list, the focus moves on
    // from the convert button, which is disabled now.
    QCOMPARE(Registered(), std::vector<Text>{});
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("登録"));
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());
    QCOMPARE(form_->focusWidget(), static_cast<QWidget*>(Control<QPushButton>("mpBtnCancel")));
    ExpectReleased();
  }

  void pathRegisteredTwice() {
    const Text a = MakeFile(root_, "a.txt");
    Register({a, a});
    NameOption("new", "1");
    const Shown shown = Convert(CloseButton);
    QCOMPARE(shown.lines, (std::vector<Text>{a + kArrow + P("new1.txt") + kRenamed + kNoTime + kAttrSame,
                                             a + kUnchangeable}));
    QVERIFY(shown.undoEnabled);
    // The second entry could not be changed: it comes back, as registered.
    QCOMPARE(Registered(), std::vector<Text>{a});
    QVERIFY(std::filesystem::exists(P("new1.txt")));
  }

  void renameChainIsNotReordered() {
    const Text one = MakeFile(root_, "1.txt", "one");
    const Text two = MakeFile(root_, "2.txt", "two");
    Register({one, two});
    NameOption("", "2");
    const Shown shown = Convert(CloseButton);
    QCOMPARE(shown.lines, (std::vector<Text>{one + kArrow + two + kRenameFailed + kNoTime + kAttrSame,
                                             two + kArrow + P("3.txt") + kRenamed + kNoTime + kAttrSame}));
    QCOMPARE(Registered(), std::vector<Text>{one});
    QVERIFY(std::filesystem::exists(one));
    QVERIFY(!std::filesystem::exists(two));
    QVERIFY(std::filesystem::exists(P("3.txt")));
  }

  void undoRestoresFilesAndList() {
    const Text a = MakeFile(root_, "a.txt");
    const Text b = MakeFile(root_, "b.txt");
    StampTimes(a, Local(2001, 2, 3, 4, 5, 6), Local(2002, 3, 4, 5, 6, 7));
    StampTimes(b, Local(2011, 12, 13, 14, 15, 16), Local(2012, 1, 2, 3, 4, 5));
    const Times aBefore = ReadTimes(a), bBefore = ReadTimes(b);
    const std::uint32_t attrBefore = TheOs().GetFileAttributes(a);
    Register({a, b});
    NameOption("photo", "001");
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileMakeYear")->setCurrentText("1999");
    Control<QComboBox>("mpComboFileUpdateHour")->setCurrentText("23");
    Control<QCheckBox>("mpChkboxAttr")->click();
    Control<QCheckBox>("mpChkboxHidden")->click();
    const Shown shown = Convert(UndoButton);
    QCOMPARE(shown.lines,
             (std::vector<Text>{a + kArrow + P("photo001.txt") + kRenamed + kTimeWritten + kAttrWritten,
                                b + kArrow + P("photo002.txt") + kRenamed + kTimeWritten + kAttrWritten}));
    QVERIFY(shown.undoEnabled);
    // Every file is back as it was, and the list still holds the registered paths.
    QCOMPARE(Registered(), (std::vector<Text>{a, b}));
    QVERIFY(!std::filesystem::exists(P("photo001.txt")));
    QVERIFY(std::filesystem::exists(a) && std::filesystem::exists(b));
    QCOMPARE(ReadTimes(a), aBefore);
    QCOMPARE(ReadTimes(b), bBefore);
    QCOMPARE(TheOs().GetFileAttributes(a), attrBefore);
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
    ExpectReleased();
  }

  void everyFileUnchangeableDisablesUndo() {
    Register({P("gone1"), P("gone2")});
    Control<QCheckBox>("mpChkboxAttr")->click();
    const Shown shown = Convert(CloseButton);
    QCOMPARE(shown.lines, (std::vector<Text>{P("gone1") + kUnchangeable, P("gone2") + kUnchangeable}));
    QVERIFY(!shown.undoEnabled);
    QCOMPARE(Registered(), (std::vector<Text>{P("gone1"), P("gone2")}));
  }

  void partialFailuresComeBackUnderTheirPresentPaths() {
    const Text a = MakeFile(root_, "a.txt");
    const Text b = MakeFile(root_, "b.txt");
    const Text c = MakeFile(root_, "c.txt");
    MakeFile(root_, "x2.txt");  // b's new name is taken
    // a is renamed, then its attributes fail: it comes back under its new name.
    AttrFailsSys sys(P("x1.txt"));
    ScopedOs scoped(sys);
    Register({a, b, c});
    NameOption("x", "1");
    const Shown shown = Convert(CloseButton);
    const std::vector<Text> expected{a + kArrow + P("x1.txt") + kRenamed + kNoTime + kAttrPartFailed,
                                     b + kArrow + P("x2.txt") + kRenameFailed + kNoTime + kAttrSame,
                                     c + kArrow + P("x3.txt") + kRenamed + kNoTime + kAttrSame};
    QCOMPARE(shown.lines, expected);
    QCOMPARE(Registered(), (std::vector<Text>{P("x1.txt"), b}));
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("追加"));
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
  }

  void impossibleDateStopsAtTheThirdFile() {
    const Text f1 = MakeFile(root_, "f1");
    const Text f2 = MakeFile(root_, "f2");
    const Text f3 = MakeFile(root_, "f3");
    const Text f4 = MakeFile(root_, "f4");
    StampTimes(f1, Local(2020, 1, 10), Local(2020, 1, 10));
    StampTimes(f2, Local(2020, 3, 10), Local(2020, 3, 10));
    StampTimes(f3, Local(2020, 4, 10), Local(2020, 4, 10));  // April has no 31st
    StampTimes(f4, Local(2020, 5, 10), Local(2020, 5, 10));
    const Times f3Before = ReadTimes(f3);
    Register({f1, f2, f3, f4});
    NameOption("n", "1");
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileMakeDay")->setCurrentText("31");
    {
      // The error first, then the result window with the two files the run
      // changed before it, which can be taken back from there.
      Shown shown;
      ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok), [&](QWidget* modal) {
                                auto* window = qobject_cast<TLogForm*>(modal);
                                QVERIFY(window);
                                shown.lines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
                                shown.undoEnabled = Find<QPushButton>(window, "mpBtnUndo")->isEnabled();
                                TitleBar(window);
                              }});
      QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
      QCOMPARE(answerer.Unexpected(), 0);
      QCOMPARE(answerer.Boxes().size(), std::size_t(1));
      QCOMPARE(answerer.Boxes()[0].caption, QStringLiteral("ナモル"));
      QCOMPARE(answerer.Boxes()[0].text, QStringLiteral("日付に変換できない値が渡されました."));
      QCOMPARE(answerer.Boxes()[0].icon, QMessageBox::Critical);
      QCOMPARE(shown.lines, (std::vector<Text>{f1 + kArrow + P("n1") + kRenamed + kTimeWritten + kAttrSame,
                                               f2 + kArrow + P("n2") + kRenamed + kTimeWritten + kAttrSame}));
      QVERIFY(shown.undoEnabled);
    }
    // The first two keep their changes; the third and fourth are untouched.
    QVERIFY(std::filesystem::exists(P("n1")) && std::filesystem::exists(P("n2")));
    QVERIFY(std::filesystem::exists(f3) && std::filesystem::exists(f4));
    QCOMPARE(ReadTimes(f3), f3Before);
    // Closed by the title bar, the stopped run's lines and records are gone:
    // the next run starts afresh.
    ExpectReleased();
    QCOMPARE(Registered(), (std::vector<Text>{f1, f2, f3, f4}));
    Control<QCheckBox>("mpChkboxDateTime")->click();
    const Shown next = Convert(TitleBar);
    QCOMPARE(next.lines.size(), std::size_t(4));
    QCOMPARE(next.lines[0], f1 + kUnchangeable);
    QCOMPARE(next.lines[1], f2 + kUnchangeable);
    QCOMPARE(next.lines[2], f3 + kArrow + P("n3") + kRenamed + kNoTime + kAttrSame);
  }

  void aStoppedRunIsTakenBackFromTheResultWindow() {
    const Text f1 = MakeFile(root_, "f1");
    const Text f2 = MakeFile(root_, "f2");
    StampTimes(f1, Local(2020, 1, 10), Local(2020, 1, 10));
    StampTimes(f2, Local(2020, 4, 10), Local(2020, 4, 10));  // April has no 31st
    const Times f1Before = ReadTimes(f1);
    Register({f1, f2});
    NameOption("n", "1");
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileUpdateDay")->setCurrentText("31");
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok), [](QWidget* modal) {
                              auto* window = qobject_cast<TLogForm*>(modal);
                              QVERIFY(window);
                              UndoButton(window);
                            }});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    QCOMPARE(answerer.Unexpected(), 0);
    QVERIFY(std::filesystem::exists(f1) && !std::filesystem::exists(P("n1")));
    QCOMPARE(ReadTimes(f1), f1Before);
    QCOMPARE(Registered(), (std::vector<Text>{f1, f2}));
    ExpectReleased();
  }

  void undoPutsBackExactlyAndLeavesAloneWhatChangedSince() {
    // a: permission bits that clearing read-only would not give back, times
    // below the millisecond, no stored value. b: replaced while the result
    // window is open.
    const Text a = MakeFile(root_, "a.txt");
    const Text b = MakeFile(root_, "b.txt");
    ::chmod(a.c_str(), 0666);
    const UnixStamp stamp[2] = {{1588748889, 123456789}, {1551675967, 987654321}};
    ::utimensat(AT_FDCWD, a.c_str(), stamp, 0);
    struct stat aBefore {};
    ::stat(a.c_str(), &aBefore);
    Register({a, b});
    NameOption("x", "1");
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileUpdateYear")->setCurrentText("2001");
    Control<QCheckBox>("mpChkboxAttr")->click();
    Control<QCheckBox>("mpChkboxReadOnly")->click();
    Convert([&](TLogForm* window) {
      QVERIFY(std::filesystem::remove(P("x2.txt")));
      MakeFile(root_, "x2.txt", "another file");
      UndoButton(window);
    });
    struct stat aAfter {};
    QCOMPARE(::stat(a.c_str(), &aAfter), 0);
    QCOMPARE(aAfter.st_mode & 07777, 0666u);
    QCOMPARE(aAfter.st_mtim.tv_nsec, aBefore.st_mtim.tv_nsec);
    QCOMPARE(aAfter.st_mtim.tv_sec, aBefore.st_mtim.tv_sec);
    QCOMPARE(aAfter.st_atim.tv_nsec, aBefore.st_atim.tv_nsec);
    // The other file took b's new name: it stays as it is, b is not brought back over it.
    QVERIFY(!std::filesystem::exists(b));
    QVERIFY(std::filesystem::exists(P("x2.txt")));
    QCOMPARE(Registered(), (std::vector<Text>{a, b}));
    ExpectReleased();
  }

  void theJournalSaysTheRunWasTakenBack() {
    const Text a = MakeFile(root_, "a.txt");
    Register({a});
    NameOption("j", "1");
    Convert(UndoButton);
    // The newest journal of the state folder is this run's, marked as taken
    // back by the result window: namoru-batch --undo-last passes it over.
    const std::optional<Text> folder = JournalFolderPath();
    QVERIFY(folder);
    const std::vector<Text> journals = ListJournals(*folder);
    QVERIFY(!journals.empty());
    const JournalCheck check = CheckJournal(journals.front());
    QCOMPARE(check.refusal, UndoRefusal::AlreadyTakenBack);
    QCOMPARE(check.takenBack->by, TakenBackBy::Window);
    QCOMPARE(check.intents, std::uint64_t(1));
  }

  void aJournalThatCannotBeMadeStopsTheRunBeforeAnyFile() {
    const Text a = MakeFile(root_, "a.txt");
    Register({a});
    NameOption("k", "1");
    // The state folder's place is taken by a file.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const Text blocked = MakeFile(root_, "state");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(blocked));
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok)});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    qputenv("XDG_STATE_HOME", saved);
    QCOMPARE(answerer.Unexpected(), 0);  // no result window
    QCOMPARE(answerer.Boxes().size(), std::size_t(1));
    QVERIFY2(answerer.Boxes()[0].text.startsWith(QStringLiteral("取り消しファイルを作成できません: '") +
                                                 ToQString(blocked) + "/namoru/"),
             qPrintable(answerer.Boxes()[0].text));
    QVERIFY(std::filesystem::exists(a));
    QCOMPARE(Registered(), std::vector<Text>{a});
    ExpectReleased();
  }

  void invalidStartValueChangesNoFile() {
    const Text a = MakeFile(root_, "a.txt");
    Register({a});
    NameOption("p", "");
    Control<QLineEdit>("mpMedtFileName")->setText("12 3");
    QCOMPARE(Control<QLineEdit>("mpMedtFileName")->displayText(), QStringLiteral("12 3      "));
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok)});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("'12 3' は数値ではありません.")});
    QCOMPARE(answerer.Boxes()[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.Unexpected(), 0);
    QVERIFY(std::filesystem::exists(a));
    QCOMPARE(Registered(), std::vector<Text>{a});
    ExpectReleased();
  }

  void titleBarReleasesWithoutTouchingListOrFiles() {
    const Text a = MakeFile(root_, "a.txt");
    const Text b = MakeFile(root_, "b.txt");
    Register({a, b});
    NameOption("t", "1");
    const Shown shown = Convert(TitleBar);
    QVERIFY(shown.undoEnabled);
    QCOMPARE(Registered(), (std::vector<Text>{a, b}));
    QVERIFY(std::filesystem::exists(P("t1.txt")) && std::filesystem::exists(P("t2.txt")));
    ExpectReleased();

    // A second run decides the undo button afresh: nothing to undo now.
    const Shown second = Convert(TitleBar);
    QCOMPARE(second.lines, (std::vector<Text>{a + kUnchangeable, b + kUnchangeable}));
    QVERIFY(!second.undoEnabled);
  }

  void inputDuringTheRunIsNeitherActedOnNorQueued() {
    const Text a = MakeFile(root_, "a.txt");
    const Text b = MakeFile(root_, "b.txt");
    Register({a, b});
    NameOption("q", "1");
    // Waiting input that the run's repaint would otherwise deliver: Esc to the
    // window, a click on the clear button, a click on the convert button.
    QApplication::postEvent(Control<QLineEdit>("mpEdtFileName"),
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    for (QWidget* target : {Control<QWidget>("mpBbtnClr"), Control<QWidget>("mpBbtnChange")}) {
      const QPointF at(5, 5);
      QApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    // A drop that the window accepted just before the run started.
    DropOn(form_.get(), {MakeFile(root_, "late.txt")});
    const Shown shown = Convert(TitleBar);
    QCOMPARE(shown.lines.size(), std::size_t(2));
    QTest::qWait(20);
    QVERIFY(form_->isVisible());
    QCOMPARE(Registered(), (std::vector<Text>{a, b}));
    QCOMPARE(Find<TScrollListBox>(log_, "mpScrollListBox")->Count(), 0);  // no second run
  }

  void resultWindowIsMeasuredToItsWidestLine() {
    // The lines are measured while the run goes on: the window opens with the
    // extent of its widest line, in its list's font, as measuring there gives.
    std::vector<Text> files;
    for (int i = 0; i < 40; ++i) {
      const Text prefix(static_cast<std::size_t>(i % 7 + 1), 'w');
      files.push_back(MakeFile(root_, prefix + std::to_string(100 + i) + "写真.txt"));
    }
    std::sort(files.begin(), files.end(),
              [](const Text& a, const Text& b) { return LessIgnoringCase(a, b, ActiveCodePage()); });
    Register(files);
    NameOption("新しい名前", "1");
    int extent = -1;
    int widest = 0;
    const Shown shown = Convert([&](TLogForm* w) {
      auto* lines = Find<TScrollListBox>(w, "mpScrollListBox");
      extent = lines->HorzExtent();
      for (const Text& line : lines->Items()) {
        widest = std::max(widest, lines->fontMetrics().horizontalAdvance(ToQString(line)));
      }
      CloseButton(w);
    });
    QCOMPARE(shown.lines.size(), files.size());
    QVERIFY(widest > 0);
    QCOMPARE(extent, widest);
  }

  void shiftJisNamesEndToEnd() {
    // In CP932 the typed text, the file names on disk and the result line are
    // Shift_JIS bytes; a name that is no valid UTF-8 still converts its file.
    const CodePage before = ActiveCodePage();
    SetActiveCodePage(CodePage::Cp932);
    const Text test = MakeFile(root_, "\x83\x65\x83\x58\x83\x67.txt");  // テスト.txt
    Register({test});
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setText(QStringLiteral("写真"));
    Control<QLineEdit>("mpMedtFileName")->setText("01");
    const Shown shown = Convert(CloseButton);
    SetActiveCodePage(before);
    const Text renamed = P("\x8e\xca\x90\x5e" "01.txt");  // 写真01.txt
    QVERIFY(std::filesystem::exists(renamed));
    QVERIFY(!std::filesystem::exists(test));
    // " → ", " ： 変更成功", "、ファイル日時変更なし", "、属性変更なし" in Shift_JIS.
    const Text line = test + " \x81\xa8 " + renamed + " \x81\x46 \x95\xcf\x8d\x58\x90\xac\x8c\xf7" +
                      "\x81\x41\x83\x74\x83\x40\x83\x43\x83\x8b\x93\xfa\x8e\x9e\x95\xcf\x8d\x58\x82\xc8\x82\xb5" +
                      "\x81\x41\x91\xae\x90\xab\x95\xcf\x8d\x58\x82\xc8\x82\xb5";
    QCOMPARE(shown.lines, std::vector<Text>{line});
    QCOMPARE(Registered(), std::vector<Text>{});
  }

  void resultWindowLayout() {
    QCOMPARE(log_->windowTitle(), QStringLiteral("ナモル - 処理結果"));
    QCOMPARE(Find<QPushButton>(log_, "mpBtnOK")->text(), QStringLiteral("閉じる"));
    QCOMPARE(Find<QPushButton>(log_, "mpBtnUndo")->text(), QStringLiteral("元に戻す"));
    QCOMPARE(Find<TScrollListBox>(log_, "mpScrollListBox")->accessibleName(), QStringLiteral("処理結果"));
    QCOMPARE(Find<TScrollListBox>(log_, "mpScrollListBox")->size(), QSize(661, 321));
    QVERIFY(!Find<QPushButton>(log_, "mpBtnUndo")->isEnabled());
    QVERIFY(!log_->isVisible());
    QCOMPARE(Find<QPushButton>(log_, "mpBtnOK")->nextInFocusChain(), Find<QWidget>(log_, "mpBtnUndo"));
  }
};

QTEST_MAIN(RunTest)
#include "RunTest.moc"
