// 直前の変換を元に戻す… from the list's menu: the newest run of the state folder
// that has not been taken back, after its result window was closed, after a
// run stopped by an error, and after the program was killed in the middle of
// a run. Each time the question tells the run's start and its files, the files
// come back exactly (names, contents, permission bits, times to the
// nanosecond, user.DOSATTRIB byte for byte), and a file replaced since the run
// is refused and left as it is.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "RunFiles.h"
#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "engine/Path.h"
#include "result/LinesForm.h"
#include "result/Log.h"

extern char** environ;

using namespace namoru;
using namespace namoru::test;

namespace {

// A file as exactly as an undo must give it back.
struct Exact {
  std::string content;
  mode_t mode = 0;
  std::int64_t accessNs = 0, writeNs = 0;
  std::optional<std::string> dosAttrib;  // user.DOSATTRIB, byte for byte
  bool operator==(const Exact&) const = default;
};

std::int64_t Ns(const UnixStamp& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

// Every file of a folder by name. The content is read without moving the
// last-access time it compares.
std::map<Text, Exact> ExactFiles(const Text& folder) {
  std::map<Text, Exact> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const Text path = e.path().string();
    Exact f;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    f.mode = st.st_mode;
    f.accessNs = Ns(st.st_atim);
    f.writeNs = Ns(st.st_mtim);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_NONBLOCK);
    if (fd >= 0) {
      char buf[4096];
      ssize_t got;
      while ((got = ::read(fd, buf, sizeof buf)) > 0) f.content.append(buf, std::size_t(got));
      ::close(fd);
    }
    char value[512];
    const ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (n >= 0) f.dosAttrib = std::string(value, std::size_t(n));
    files[e.path().filename().string()] = f;
  }
  return files;
}

// Local time as the question tells the start of a run.
QString Now() {
  const std::time_t t = std::time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  char s[32];
  std::strftime(s, sizeof s, "%Y/%m/%d %H:%M:%S", &local);
  return QString::fromLatin1(s);
}

// What the undo showed.
struct Undone {
  QString question;
  std::vector<Text> lines;
  QString title;
  int unexpected = 0;
};

}  // namespace

class UndoLastTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  Text root_;
  std::unique_ptr<QTemporaryDir> state_;
  QByteArray savedState_;
  std::unique_ptr<TMainForm> form_;

  Text P(const Text& name) const { return root_ + "/" + name; }
  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  TScrollListBox* Box() const { return Control<TScrollListBox>("mpScrollListBox"); }

  QMenu* OpenMenu() {
    Box()->setFocus();
    QTest::keyClick(Box(), Qt::Key_Menu);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  bool UndoLastEnabled() {
    QMenu* menu = OpenMenu();
    if (!menu) qFatal("no menu");
    const bool enabled = menu->findChild<QAction*>(QStringLiteral("mpMenuUndoLast"))->isEnabled();
    menu->close();
    return enabled;
  }

  // Chooses 直前の変換を元に戻す…, answers the question with answer and reads
  // the lines of the undo.
  Undone UndoLast(QMessageBox::StandardButton answer = QMessageBox::Yes) {
    Undone undone;
    ModalAnswerer answerer({[&, answer](QWidget* modal) {
                              auto* box = qobject_cast<QMessageBox*>(modal);
                              if (!box) return;
                              undone.question = box->text();
                              QCOMPARE(box->windowTitle(), QStringLiteral("ナモル"));
                              QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
                              box->button(answer)->click();
                            }});
    if (answer == QMessageBox::Yes) {
      answerer.Add([&](QWidget* modal) {
        auto* window = qobject_cast<TLinesForm*>(modal);
        QVERIFY(window);
        undone.title = window->windowTitle();
        undone.lines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
        // The result window's form without its undo button.
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("mpBtnUndo")));
        Find<QPushButton>(window, "mpBtnOK")->click();
      });
    }
    QMenu* menu = OpenMenu();
    QAction* item = menu->findChild<QAction*>(QStringLiteral("mpMenuUndoLast"));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    undone.unexpected = answerer.Unexpected();
    return undone;
  }

  void NameOption(const QString& text, const QString& start) {
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setText(text);
    Control<QLineEdit>("mpMedtFileName")->setText(start);
  }

  // Replaces the file at path by another of the same name.
  static void Replace(const Text& path) {
    QVERIFY(::unlink(path.c_str()) == 0);
    std::ofstream(path, std::ios::binary) << "replaced";
  }

  static void ExpectQuestion(const QString& question, const QString& earliest, const QString& latest,
                             const QString& files) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d) の変換（([\\d,]+) ファイル）を元に戻しますか？$"));
    const QRegularExpressionMatch m = form.match(question);
    QVERIFY2(m.hasMatch(), qPrintable(question));
    // The run started between the two moments (the form sorts as time does).
    QVERIFY2(m.captured(1) >= earliest && m.captured(1) <= latest, qPrintable(question));
    if (!files.isEmpty()) QCOMPARE(m.captured(2), files);
  }

 private slots:
  void init() {
    root_ = PathText(dir_.path()) + "/" + QTest::currentTestFunction();
    std::filesystem::create_directories(root_);
    // Each test's runs in a state folder of its own.
    state_ = std::make_unique<QTemporaryDir>();
    savedState_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_->path()));
    form_ = std::make_unique<TMainForm>();
    form_->SetLogForm(new TLogForm(form_.get()));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    form_.reset();
    qputenv("XDG_STATE_HOME", savedState_);
    state_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void afterTheResultWindowWasClosed() {
    QVERIFY(!UndoLastEnabled());  // no run yet
    const Text a = MakeFile(root_, "a.txt", "alpha");
    const Text b = MakeFile(root_, "b.txt", "beta");
    const Text c = MakeFile(root_, "c.txt", "gamma");
    StampTimes(a, Local(2001, 2, 3, 4, 5, 6), Local(2002, 3, 4, 5, 6, 7));
    QVERIFY(TheOs().SetFileAttributes(b, kAttrReadOnly | kAttrSystem));
    const auto before = ExactFiles(root_);
    DropAndRegister(form_.get(), {a, b, c});
    NameOption("x", "1");
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileMakeYear")->setCurrentText("1999");
    Control<QComboBox>("mpComboFileUpdateHour")->setCurrentText("23");
    Control<QCheckBox>("mpChkboxAttr")->click();
    Control<QCheckBox>("mpChkboxHidden")->click();
    const QString started = Now();
    {
      ModalAnswerer answerer({[](QWidget* modal) { Find<QPushButton>(modal, "mpBtnOK")->click(); }});
      QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
      QCOMPARE(answerer.Unexpected(), 0);
    }
    const QString ended = Now();
    QCOMPARE(Box()->Count(), 0);  // every file converted: the close button emptied the list
    QVERIFY(std::filesystem::exists(P("x1.txt")) && std::filesystem::exists(P("x3.txt")));
    Replace(P("x3.txt"));

    QVERIFY(UndoLastEnabled());
    // いいえ leaves everything as it is.
    const Undone declined = UndoLast(QMessageBox::No);
    ExpectQuestion(declined.question, started, ended, QStringLiteral("3"));
    QVERIFY(std::filesystem::exists(P("x1.txt")));

    const Undone undone = UndoLast();
    QCOMPARE(undone.unexpected, 0);
    ExpectQuestion(undone.question, started, ended, QStringLiteral("3"));
    QCOMPARE(undone.title, QStringLiteral("ナモル - 処理結果"));
    QCOMPARE(undone.lines.size(), std::size_t(3));
    QCOMPARE(undone.lines[0], P("x1.txt") + " → " + a + " ： 変更成功、ファイル日時変更成功、属性変更成功");
    QVERIFY2(undone.lines[2].starts_with(P("x3.txt") + " ： 変更なし（"), undone.lines[2].c_str());

    // a and b exactly as before the run; the replaced file is left alone.
    auto after = ExactFiles(root_);
    QCOMPARE(after.size(), std::size_t(3));
    QVERIFY(after["a.txt"] == before.at("a.txt"));
    QVERIFY(after["b.txt"] == before.at("b.txt"));
    QCOMPARE(after["x3.txt"].content, std::string("replaced"));
    QVERIFY(!std::filesystem::exists(c));
    // The list is left as it is; nothing is left to take back.
    QCOMPARE(Box()->Count(), 0);
    QVERIFY(!UndoLastEnabled());
  }

  void afterAnErrorStop() {
    const Text f1 = MakeFile(root_, "f1", "one");
    const Text f2 = MakeFile(root_, "f2", "two");
    const Text f3 = MakeFile(root_, "f3", "three");
    StampTimes(f1, Local(2020, 1, 10), Local(2020, 1, 10));
    StampTimes(f2, Local(2020, 3, 10), Local(2020, 3, 10));
    StampTimes(f3, Local(2020, 4, 10), Local(2020, 4, 10));  // April has no 31st
    const auto before = ExactFiles(root_);
    DropAndRegister(form_.get(), {f1, f2, f3});
    NameOption("n", "1");
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileMakeDay")->setCurrentText("31");
    const QString started = Now();
    {
      // The error, then the files changed before it; closed by the title bar.
      ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok), [](QWidget* modal) { modal->close(); }});
      QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
      QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("日付に変換できない値が渡されました.")});
      QCOMPARE(answerer.Unexpected(), 0);
    }
    const QString ended = Now();
    QVERIFY(std::filesystem::exists(P("n1")) && std::filesystem::exists(P("n2")));
    Replace(P("n2"));

    const Undone undone = UndoLast();
    QCOMPARE(undone.unexpected, 0);
    ExpectQuestion(undone.question, started, ended, QStringLiteral("2"));
    QCOMPARE(undone.lines.size(), std::size_t(2));
    QVERIFY2(undone.lines[1].starts_with(P("n2") + " ： 変更なし（"), undone.lines[1].c_str());
    auto after = ExactFiles(root_);
    QVERIFY(after["f1"] == before.at("f1"));
    QVERIFY(after["f3"] == before.at("f3"));
    QCOMPARE(after["n2"].content, std::string("replaced"));
    QVERIFY(!std::filesystem::exists(f2));
    QCOMPARE(Box()->Items(), (std::vector<Text>{f1, f2, f3}));
    QVERIFY(!UndoLastEnabled());
  }

  void afterTheProgramWasKilledInARun() {
    constexpr int kFiles = 3000;
    std::vector<Text> files;
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%04d.txt", i);
      files.push_back(MakeFile(root_, name, std::string("content ") + name));
    }
    const auto before = ExactFiles(root_);

    // The child stops itself once 1,000 files are done; it is killed there.
    std::vector<std::string> args{RUN_CHILD, "1000"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QString started = Now();
    pid_t child = 0;
    QCOMPARE(::posix_spawn(&child, RUN_CHILD, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, WUNTRACED), child);
    QVERIFY2(WIFSTOPPED(status), "the run ended before it could be killed");
    QCOMPARE(::kill(child, SIGKILL), 0);
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const QString ended = Now();

    // Killed in the middle: the first 1,000 renamed, the rest not.
    QVERIFY(std::filesystem::exists(P("n1.txt")) && std::filesystem::exists(P("n1000.txt")));
    QVERIFY(!std::filesystem::exists(P("n1001.txt")) && std::filesystem::exists(files[1000]));
    Replace(P("n7.txt"));

    const Undone undone = UndoLast();
    QCOMPARE(undone.unexpected, 0);
    ExpectQuestion(undone.question, started, ended, QString());
    QVERIFY(undone.lines.size() >= 1000);
    QVERIFY2(undone.lines[6].starts_with(P("n7.txt") + " ： 変更なし（"), undone.lines[6].c_str());
    auto after = ExactFiles(root_);
    QCOMPARE(after.size(), std::size_t(kFiles));
    for (int i = 0; i < kFiles; ++i) {
      const Text name = LastElement(files[std::size_t(i)]);
      if (i == 6) {
        QCOMPARE(after["n7.txt"].content, std::string("replaced"));
        continue;
      }
      QVERIFY2(after.count(name) && after[name] == before.at(name), name.c_str());
    }
    QVERIFY(!UndoLastEnabled());
  }
};

QTEST_MAIN(UndoLastTest)
#include "UndoLastTest.moc"
