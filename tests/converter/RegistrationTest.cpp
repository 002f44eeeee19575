// Every way into the registered list, on real files in a temporary folder: the
// command line, drops of files and folders with the folder questions answered
// Yes, No or Cancel at each level, and the open dialog.

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "components/QtText.h"
#include "converter/Main.h"
#include "converter/OpenDialog.h"
#include "converter/Registration.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"

using namespace namoru;
using namespace namoru::test;

// Feeds real paths to the main form through its constructor, through simulated drops and through
// the open dialog, then compares the registered list with what was expected. Tests get their own
// folder under one temporary directory, and modal windows are answered by a ModalAnswerer, which
// has to be filled before the action that opens them. Drops are mostly followed by polling QTRY
// checks, while a click on the add button returns only after its dialog has closed, so its result
// is compared at once. The last tests call the URI parsers directly, without a form.
Q_DECLARE_METATYPE(std::vector<namoru::Text>)

namespace {

// Starts with a space because the tests append it straight to the folder's path to get the whole
// question.
const QString kQuestion = QStringLiteral(" フォルダ内のファイルを選択しますか？");

// Goes to a folder in the open dialog as a user does: its path typed into the
// folder field, then Enter.
void GoToFolder(QWidget* dialog, const Text& folder) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("folderEdit"));
  edit->setText(ToQString(folder));
  QTest::keyClick(edit, Qt::Key_Return);
}

// Decodes the entries as UTF-8, so it suits only names that are valid UTF-8; tests with Shift_JIS
// bytes compare Box()->Item or Items instead.
QStringList Lines(const TMainForm& form) {
  QStringList lines;
  for (const Text& line : Find<TScrollListBox>(&form, "mpScrollListBox")->Items()) {
    lines << QString::fromStdString(line);
  }
  return lines;
}

// Fails one system call for one path: a folder that cannot be read.
class UnreadableFolderSys : public Sys {
 public:
  explicit UnreadableFolderSys(Text folder) : folder_(std::move(folder)) {}

  // Matches the whole path exactly, so only the given folder fails, while its subfolders and all
  // other folders still reach the real call. errno is set as a failing opendir would set it.
  DIR* OpenDir(const char* path) override {
    if (folder_ == path) {
      errno = EACCES;
      return nullptr;
    }
    return Sys::OpenDir(path);
  }

 private:
  Text folder_;
};

}  // namespace

// Init leaves form_ empty because the tests build it differently: the command line tests pass
// paths to the constructor, and the others use Shown or need no form at all.
class RegistrationTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object, so all tests share it; root_ is what keeps them apart.
  QTemporaryDir dir_;
  Text root_;
  std::unique_ptr<TMainForm> form_;

  // The full path of a name under root_, in the form Lines returns. Like Lines, it takes the bytes
  // as UTF-8.
  QString Q(const Text& relative) const { return QString::fromStdString(root_ + "/" + relative); }
  // Needs form_ to be set, so a test calls this only after building its form.
  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  TScrollListBox* Box() const { return Find<TScrollListBox>(form_.get(), "mpScrollListBox"); }

  std::unique_ptr<TMainForm> Shown() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    return form;
  }

  // F holds b, A, .hidden and the subfolders S1 (x, T/t) and S2 (y).
  Text MakeTree() {
    MakeFile(root_, "F/b");
    MakeFile(root_, "F/A");
    MakeFile(root_, "F/.hidden");
    MakeFile(root_, "F/S1/x");
    MakeFile(root_, "F/S1/T/t");
    // A second subfolder beside T lets a Cancel at T be seen to skip the rest of S1: U is then
    // never asked about.
    MakeFile(root_, "F/S1/U/u");
    MakeFile(root_, "F/S2/y");
    return root_ + "/F";
  }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    // Joins the test function and the data row, as in "folderWalk-no at F". The tag is null in a
    // test without rows and is replaced by an empty string, giving "commandLine-", since a null
    // pointer must not be appended to a string.
    root_ = PathText(dir_.path()) + "/" + QTest::currentTestFunction() + "-" +
            (QTest::currentDataTag() ? QTest::currentDataTag() : "");
    std::filesystem::create_directories(root_);
  }
  void cleanup() {
    // The form goes first, so no window is still working on the files when the folder is removed.
    form_.reset();
    // QTemporaryDir cannot remove a name that is no valid UTF-8; the bytes can.
    std::filesystem::remove_all(root_);
  }

  void commandLine() {
    MakeFile(root_, "c.txt");
    MakeFile(root_, "a.txt");
    MakeFile(root_, "B.txt");
    const Text cwd = root_;
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is changed only while the constructor
    // resolves the relative arguments, and put back before the first check, because a failing
    // QCOMPARE leaves the function at once.
    std::filesystem::current_path(cwd);
    // Relative arguments become absolute, "." and ".." folded; a missing file is
    // registered as written (made absolute); the first batch is sorted.
    form_ = std::make_unique<TMainForm>(std::vector<Text>{"c.txt", "./sub/../a.txt", root_ + "/B.txt", "missing.txt"});
    std::filesystem::current_path(previous);
    // Case is ignored in the order: by bytes, "B.txt" would come before "a.txt". The folder "sub"
    // was never made, so folding "./sub/../a.txt" has to work without it.
    QCOMPARE(Lines(*form_), QStringList({Q("a.txt"), Q("B.txt"), Q("c.txt"), Q("missing.txt")}));
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("追加"));
    QVERIFY(Control<QPushButton>("mpBbtnErase")->isEnabled());
    // The batch is sorted once, but the box does not stay in sorted mode, which would move later
    // entries out of the order they were added in.
    QVERIFY(!Box()->Sorted());
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());
  }

  void commandLineFolderAskedBeforeTheWindowShows() {
    const Text folder = MakeTree();
    // Set up before the form, since the questions are asked inside its constructor. No at S1 still
    // leads to the question for S2, hence three answers.
    ModalAnswerer answers({ModalAnswerer::Click(QMessageBox::Yes), ModalAnswerer::Click(QMessageBox::No),
                           ModalAnswerer::Click(QMessageBox::No)});
    form_ = std::make_unique<TMainForm>(std::vector<Text>{folder});
    QVERIFY(!form_->isVisible());
    QCOMPARE(answers.Texts(), QStringList({Q("F") + kQuestion, Q("F/S1") + kQuestion, Q("F/S2") + kQuestion}));
    QCOMPARE(Lines(*form_), QStringList({Q("F/A"), Q("F/b")}));
  }

  void dropSortsTheFirstBatchAndAppendsTheNext() {
    form_ = Shown();
    for (const char* name : {"c", "a", "B", "z", "d", "Y"}) MakeFile(root_, name);
    DropOn(form_.get(), {root_ + "/c", root_ + "/a", root_ + "/B"});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("a"), Q("B"), Q("c")}));
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("追加"));
    DropOn(form_.get(), {root_ + "/z", root_ + "/d", root_ + "/Y"});
    // The second batch keeps its drop order z, d, Y behind the sorted first one; neither the batch
    // nor the whole list is sorted again.
    QTRY_COMPARE(Lines(*form_), QStringList({Q("a"), Q("B"), Q("c"), Q("z"), Q("d"), Q("Y")}));
    // Emptied again, the next batch is sorted again.
    Control<QPushButton>("mpBbtnClr")->click();
    DropOn(form_.get(), {root_ + "/z", root_ + "/d"});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("d"), Q("z")}));
  }

  void dropOnAChildControlRegistersToo() {
    form_ = Shown();
    MakeFile(root_, "a");
    DropOn(Control<QLineEdit>("mpEdtFileName"), {root_ + "/a"});
    DropOn(Box()->viewport(), {root_ + "/a"});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("a"), Q("a")}));
    // The edit field would normally take dropped content as text; staying empty shows that the
    // drop went to the list instead.
    QCOMPARE(Control<QLineEdit>("mpEdtFileName")->text(), QString());
  }

  // Each row gives the answers in the order the questions come, the folders that must be asked
  // about, and the files left in the list. "F/.hidden" is in no row, as the walk passes over dot
  // names.
  void folderWalk_data() {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("registered");
    const int Y = QMessageBox::Yes, N = QMessageBox::No, C = QMessageBox::Cancel;
    // The list is in the order of the whole sorted batch, not of the walk: "F/S1/x" stands behind
    // "F/S1/T/t" and "F/S1/U/u", although a folder's own files are registered before its
    // subfolders are asked about.
    QTest::newRow("yes everywhere")
        << QList<int>{Y, Y, Y, Y, Y} << QStringList{"F", "F/S1", "F/S1/T", "F/S1/U", "F/S2"}
        << QStringList{"F/A", "F/b", "F/S1/T/t", "F/S1/U/u", "F/S1/x", "F/S2/y"};
    QTest::newRow("no at F") << QList<int>{N} << QStringList{"F"} << QStringList{};
    QTest::newRow("cancel at F") << QList<int>{C} << QStringList{"F"} << QStringList{};
    // Cancel ends the level that holds the folder: S2, beside S1, is not asked about, but the
    // files of F registered before stay.
    QTest::newRow("cancel at S1 skips S2") << QList<int>{Y, C} << QStringList{"F", "F/S1"}
                                           << QStringList{"F/A", "F/b"};
    QTest::newRow("no at S1 goes on with S2") << QList<int>{Y, N, Y} << QStringList{"F", "F/S1", "F/S2"}
                                              << QStringList{"F/A", "F/b", "F/S2/y"};
    // Cancel at T skips its neighbour U, yet "F/S1/x" is already registered and the walk goes on
    // one level up with S2.
    QTest::newRow("cancel in S1 skips the rest of S1 only")
        << QList<int>{Y, Y, C, Y} << QStringList{"F", "F/S1", "F/S1/T", "F/S2"}
        << QStringList{"F/A", "F/b", "F/S1/x", "F/S2/y"};
  }

  void folderWalk() {
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, registered);
    form_ = Shown();
    const Text folder = MakeTree();
    ModalAnswerer answerer;
    for (int a : answers) answerer.Add(ModalAnswerer::Click(static_cast<QMessageBox::StandardButton>(a)));
    DropOn(form_.get(), {folder});
    // Waiting for the questions first matters in the rows that register nothing: there the list
    // matches from the start, and comparing it alone would pass before the walk had run.
    QTRY_COMPARE(answerer.Boxes().size(), std::size_t(asked.size()));
    QStringList expectedQuestions;
    for (const QString& a : asked) expectedQuestions << Q(a.toStdString()) + kQuestion;
    QTRY_COMPARE(answerer.Texts(), expectedQuestions);
    QStringList expectedLines;
    for (const QString& r : registered) expectedLines << Q(r.toStdString());
    QTRY_COMPARE(Lines(*form_), expectedLines);
    QCOMPARE(answerer.Unexpected(), 0);
    for (const auto& box : answerer.Boxes()) {
      QCOMPARE(box.caption, QStringLiteral("ナモル"));
      QCOMPARE(box.icon, QMessageBox::NoIcon);
    }
    // The button's text follows the list: 登録 while it is empty, 追加 once it has entries.
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(),
             registered.isEmpty() ? QStringLiteral("登録") : QStringLiteral("追加"));
  }

  void filesOfAFolderComeBeforeItsSubfolderQuestion() {
    form_ = Shown();
    const Text folder = MakeTree();
    QStringList seenAtS1;
    // Runs while the question for S1 is open, so it catches the list in the middle of the walk;
    // the Cancel then lets the walk end.
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Yes), [&](QWidget* modal) {
                              seenAtS1 = Lines(*form_);
                              ModalAnswerer::Click(QMessageBox::Cancel)(modal);
                            }});
    DropOn(form_.get(), {folder});
    QTRY_COMPARE(answerer.Left(), std::size_t(0));
    QCOMPARE(seenAtS1, QStringList({Q("F/A"), Q("F/b")}));
  }

  // Cancel ends the walk of the folder it was given for, not the drop: the path behind the folder
  // is still registered.
  void cancelInADroppedFolderKeepsTheOtherPaths() {
    form_ = Shown();
    const Text folder = MakeTree();
    const Text file = MakeFile(root_, "single");
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Cancel)});
    DropOn(form_.get(), {folder, file});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("single")}));
    QCOMPARE(answerer.Unexpected(), 0);
  }

  void duplicatesGiveTwoEntries() {
    form_ = Shown();
    const Text file = MakeFile(root_, "twice");
    DropOn(form_.get(), {file, file});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("twice"), Q("twice")}));
  }

  void loopingLinkIsNotEnteredTwice() {
    form_ = Shown();
    MakeFile(root_, "F/a");
    std::filesystem::create_directory_symlink(root_ + "/F", root_ + "/F/loop");
    // The second Yes is there to be left over. Were the link entered, it would be used up and a
    // second question would show in Texts().
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Yes), ModalAnswerer::Click(QMessageBox::Yes)});
    DropOn(form_.get(), {root_ + "/F"});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("F/a")}));
    // The list matches as soon as "F/a" is in, so a wrong question could still follow; the wait
    // gives it time to appear before the texts are compared.
    QTest::qWait(50);
    // Only F is asked about: F/loop is F itself.
    QCOMPARE(answerer.Texts(), QStringList({Q("F") + kQuestion}));
    QCOMPARE(answerer.Unexpected(), 0);
  }

  void linkToAFolderKeepsItsSpelling() {
    // The files of a folder reached through a link are registered under the
    // link, as the user named it, and so is the question.
    form_ = Shown();
    MakeFile(root_, "F/a");
    std::filesystem::create_directory_symlink(root_ + "/F", root_ + "/L");
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Yes)});
    DropOn(form_.get(), {root_ + "/L"});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("L/a")}));
    QCOMPARE(answerer.Texts(), QStringList({Q("L") + kQuestion}));
    QCOMPARE(answerer.Unexpected(), 0);
  }

  void fifoDoesNotBlockTheWalk() {
    form_ = Shown();
    MakeFile(root_, "F/a");
    // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here.
    QCOMPARE(::mkfifo((root_ + "/F/pipe").c_str(), 0600), 0);
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Yes)});
    DropOn(form_.get(), {root_ + "/F"});
    // The walk does not hang on the FIFO, and registers regular files only.
    QTRY_COMPARE(Lines(*form_), QStringList({Q("F/a")}));
  }

  void unreadableFolderAddsNothingAndAsksNothingMore() {
    form_ = Shown();
    const Text folder = MakeTree();
    // Declared before the ScopedOs that refers to it, so it is destroyed after it. The question
    // for F comes before the folder is read, which is why one Yes is still needed.
    UnreadableFolderSys sys(folder);
    ScopedOs scoped(sys);
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Yes)});
    const Text other = MakeFile(root_, "other");
    DropOn(form_.get(), {folder, other});
    QTRY_COMPARE(Lines(*form_), QStringList({Q("other")}));
    QCOMPARE(answerer.Texts(), QStringList({Q("F") + kQuestion}));
    QCOMPARE(answerer.Unexpected(), 0);
  }

  void rootFolderGivesDoubleSeparators() {
    form_ = Shown();
    QStringList expected;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/")) {
      const std::string name = entry.path().filename().native();
      // Regular files (links followed) but dot names, as the folder walk
      // registers them.
      std::error_code error;
      // The error_code overload keeps a dangling link or an entry that cannot be examined from
      // throwing; such an entry counts as not regular.
      if (entry.is_regular_file(error) && name[0] != '.') names.push_back(name);
    }
    // Yes at the root, then Cancel at its first subfolder ends the walk.
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Yes), ModalAnswerer::Click(QMessageBox::Cancel)});
    DropOn(form_.get(), {"/"});
    QTRY_COMPARE(answerer.Boxes().size(), std::size_t(2));
    QCOMPARE(answerer.Texts().first(), QStringLiteral("/") + kQuestion);
    QVERIFY2(answerer.Texts().last().startsWith("//"), qPrintable(answerer.Texts().last()));
    QStringList lines = Lines(*form_);
    QCOMPARE(lines.size(), int(names.size()));
    // The root already ends in a separator and the walk adds another, giving "//name". A last
    // slash at index 1 also shows that nothing below a subfolder was registered.
    for (const QString& line : lines) QVERIFY2(line.startsWith("//") && line.lastIndexOf('/') == 1, qPrintable(line));
  }

  void namesThatAreNoValidTextKeepTheirBytes() {
    // テスト.txt in Shift_JIS bytes, which is no valid UTF-8: the list keeps the
    // bytes, so the entry still names the file.
    form_ = Shown();
    const Text name = "\x83\x65\x83\x58\x83\x67.txt";
    const Text file = MakeFile(root_, name);
    DropOn(form_.get(), {file});
    QTRY_COMPARE(Box()->Count(), 1);
    // Compared as bytes: turning the name into a QString would replace the invalid sequences and
    // hide a change.
    QCOMPARE(Box()->Item(0), file);
    QVERIFY(std::filesystem::exists(Box()->Item(0)));
  }

  void openDialogAddsTheChosenFilesInItsOrder() {
    form_ = Shown();
    // With one entry already there, the dialog's files are a later batch and must be appended
    // unsorted.
    DropOn(form_.get(), {MakeFile(root_, "first")});
    QTRY_COMPARE(Box()->Count(), 1);
    MakeFile(root_, "one.txt");
    MakeFile(root_, "two.txt");
    std::filesystem::create_symlink(root_ + "/one.txt", root_ + "/link.txt");
    QStringList returned;
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* dialog = qobject_cast<TOpenDialog*>(modal);
      QVERIFY(dialog);
      QCOMPARE(dialog->objectName(), QStringLiteral("mpOpenDialog"));
      QCOMPARE(dialog->windowTitle(), QStringLiteral("変換するファイルを選択してください！"));
      // Several files at once.
      QCOMPARE(dialog->findChild<QTreeView*>(QStringLiteral("fileList"))->selectionMode(),
               QAbstractItemView::ExtendedSelection);
      GoToFolder(dialog, root_);
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(R"("two.txt" "link.txt" "one.txt")");
      // Called within the same thread, accept runs before invokeMethod returns, so Files() on the
      // next line already holds the choice.
      QMetaObject::invokeMethod(dialog, "accept");
      for (const Text& file : dialog->Files()) returned << QString::fromStdString(file);
    }});
    Control<QPushButton>("mpBbtnAdd")->click();
    QCOMPARE(answerer.Unexpected(), 0);
    // Appended behind the first batch in the dialog's own order, and the link
    // as itself, not its target.
    QCOMPARE(Lines(*form_), QStringList{Q("first")} + returned);
    // The order typed into the name field, where sorting would have put link.txt first.
    QCOMPARE(returned, QStringList({Q("two.txt"), Q("link.txt"), Q("one.txt")}));
    QStringList chosen = returned;
    chosen.sort();
    QCOMPARE(chosen, QStringList({Q("link.txt"), Q("one.txt"), Q("two.txt")}));
  }

  void openDialogRegistersAShiftJisName() {
    // Under Shift_JIS 写真.jpg is found by its typed name and registered with
    // its bytes, which are no valid UTF-8.
    const CodePage before = ActiveCodePage();
    // Set before the form and the dialog exist, so that both work in Shift_JIS throughout, and put
    // back before the checks, since a failing one would leave it set for the tests that follow.
    SetActiveCodePage(CodePage::Cp932);
    form_ = Shown();
    const Text photo = MakeFile(root_, "\x8e\xca\x90\x5e.jpg");
    MakeFile(root_, "a.txt");
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* dialog = qobject_cast<TOpenDialog*>(modal);
      QVERIFY(dialog);
      GoToFolder(dialog, root_);
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("写真.jpg"));
      QMetaObject::invokeMethod(dialog, "accept");
    }});
    Control<QPushButton>("mpBbtnAdd")->click();
    SetActiveCodePage(before);
    QCOMPARE(answerer.Unexpected(), 0);
    QCOMPARE(Box()->Items(), std::vector<Text>{photo});
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("追加"));
  }

  void openDialogFirstBatchIsSorted() {
    form_ = Shown();
    MakeFile(root_, "b");
    MakeFile(root_, "A");
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* dialog = qobject_cast<TOpenDialog*>(modal);
      QVERIFY(dialog);
      GoToFolder(dialog, root_);
      // Typed as b, A into an empty list, so the A, b found below comes from sorting the first
      // batch.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(R"("b" "A")");
      QMetaObject::invokeMethod(dialog, "accept");
    }});
    Control<QPushButton>("mpBbtnAdd")->click();
    QCOMPARE(Lines(*form_), QStringList({Q("A"), Q("b")}));
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("追加"));
    QVERIFY(Control<QToolButton>("mpSbtnUp")->isEnabled());
  }

  void cancelledOpenDialogAddsNothing() {
    form_ = Shown();
    ModalAnswerer answerer({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
    Control<QPushButton>("mpBbtnAdd")->click();
    // No answer left shows that the dialog did open; without this, a button that did nothing would
    // pass the checks below.
    QCOMPARE(answerer.Left(), std::size_t(0));
    QCOMPARE(Box()->Count(), 0);
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), QStringLiteral("登録"));
    QVERIFY(!Control<QPushButton>("mpBbtnErase")->isEnabled());
    QVERIFY(!Control<QToolButton>("mpSbtnDown")->isEnabled());
  }

  void scrollRangeFitsTheFirstBatch() {
    form_ = Shown();
    const Text longName(120, 'w');
    MakeFile(root_, "a");
    MakeFile(root_, longName);
    DropOn(form_.get(), {root_ + "/a", root_ + "/" + longName});
    QTRY_COMPARE(Box()->Count(), 2);
    // The extent is measured on the full path as listed, not on the file name alone, and the wider
    // of the two entries decides.
    const int widest = Box()->fontMetrics().horizontalAdvance(Q(longName));
    QCOMPARE(Box()->HorzExtent(), widest);
  }

  void uriListParsing() {
    const QByteArray list = "# comment\r\nfile:///tmp/a%20b\r\nfile://localhost/tmp/c\r\nfile://other/tmp/d\r\n"
                            "http://x/y\r\nfile:///tmp/%83%65\r\n";
    const std::vector<Text> paths = PathsFromUriList(list);
    // Three of five URIs remain: an empty host and localhost mean this machine, while another
    // host, the http scheme and the comment line are left out. Escapes become raw bytes, so %83%65
    // gives 0x83 0x65 even though that is no valid UTF-8.
    QCOMPARE(paths.size(), std::size_t(3));
    QCOMPARE(paths[0], Text("/tmp/a b"));
    QCOMPARE(paths[1], Text("/tmp/c"));
    QCOMPARE(paths[2], Text("/tmp/\x83\x65"));
  }

  // A file manager browsing a share drops smb:// URIs: decoded into the
  // program's code page, in both code pages; one that cannot be read is left out.
  void uriListWithShares() {
    const QByteArray list = "smb://server/share/%E5%86%99%E7%9C%9F/a%20b.txt\r\nSMB://u@server:4450/s/./x\r\n"
                            "smb://server/share/a%2Fb\r\nsmb://server\r\n";
    for (CodePage cp : {CodePage::Utf8, CodePage::Cp932}) {
      SetActiveCodePage(cp);
      const std::vector<Text> paths = PathsFromUriList(list);
      QCOMPARE(paths.size(), std::size_t(2));
      QCOMPARE(paths[0], FromUtf8("smb://server/share/写真/a b.txt", cp).value());
      QCOMPARE(paths[1], Text("smb://u@server:4450/s/x"));
    }
    // The loop ends in CP932; the literal compared below is UTF-8, and later tests expect that
    // code page too.
    SetActiveCodePage(CodePage::Utf8);
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("smb://server/share/%E5%86%99.txt"))});
    const std::vector<Text> dropped = PathsFromDrop(mime);
    QCOMPARE(dropped.size(), std::size_t(1));
    QCOMPARE(dropped[0], Text("smb://server/share/写.txt"));
  }
};

// The .moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(RegistrationTest)
#include "RegistrationTest.moc"
