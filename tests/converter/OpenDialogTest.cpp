// The converter's open dialog on real files in a temporary folder, driven with
// the mouse and the keyboard. The suite runs once under C.UTF-8 and once under
// ja_JP.sjis, and takes its code page from the locale as the program does: a
// Shift_JIS name that is no valid UTF-8 is listed and returned with its bytes
// in both, and can be typed in the second. Every text is Japanese in both.

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "components/QtText.h"
#include "converter/OpenDialog.h"
#include "engine/Text.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"

using namespace namoru;
using namespace namoru::test;

namespace {

// 写真.jpg in Shift_JIS: 0x8E opens no UTF-8 character, so this is no valid UTF-8.
const Text kPhoto = "\x8e\xca\x90\x5e.jpg";

// 2019-03-04 05:06:07 UTC.
constexpr time_t kWritten = 1551675967;

void Stamp(const Text& path, time_t written) {
  const UnixStamp times[2] = {{written, 0}, {written, 0}};
  QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A folder that fails to open as if its permissions forbade it (the tests may
// run as root, whom permission bits do not stop).
class DeniedFolderSys : public Sys {
 public:
  explicit DeniedFolderSys(Text folder) : folder_(std::move(folder)) {}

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

// Answers every message box that opens over the dialog and records it: with
// the buttons given, in turn, then with its OK button; the dialog itself,
// modal too, is left alone.
class BoxRecorder : public QObject {
 public:
  explicit BoxRecorder(std::deque<QMessageBox::StandardButton> answers = {}) : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
  }
  const std::vector<ModalAnswerer::Box>& Boxes() const { return boxes_; }
  QStringList Texts() const {
    QStringList texts;
    for (const ModalAnswerer::Box& box : boxes_) texts << box.text;
    return texts;
  }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || handled_.contains(box)) return;
    handled_.append(QPointer<QWidget>(box));
    boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
    buttons_.push_back(box->defaultButton() ? box->defaultButton()->text() : QString());
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    if (QAbstractButton* button = box->button(answer)) button->click();
  }

 public:
  // The caption of each box's default button, in turn.
  const QStringList& DefaultButtons() const { return buttons_; }

 private:
  std::deque<QMessageBox::StandardButton> answers_;
  QStringList buttons_;
  QTimer timer_;
  QList<QPointer<QWidget>> handled_;
  std::vector<ModalAnswerer::Box> boxes_;
};

}  // namespace

class OpenDialogTest : public QObject {
  Q_OBJECT

 public:
  OpenDialogTest(CodePage expected, QString home) : expected_(expected), home_(std::move(home)) {}

 private:
  CodePage expected_;
  QString home_;  // the fresh home the suite runs with
  QTemporaryDir dir_;
  Text root_;
  std::filesystem::path previousCwd_;
  std::unique_ptr<TOpenDialog> dialog_;

  Text P(const Text& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }
  QString Q(const Text& relative) const { return ToQString(P(relative)); }

  template <typename T>
  T* Find(const char* name) const {
    T* w = dialog_->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  QTreeView* List() const { return Find<QTreeView>("fileList"); }
  QLineEdit* NameEdit() const { return Find<QLineEdit>("fileNameEdit"); }
  QLineEdit* FolderEdit() const { return Find<QLineEdit>("folderEdit"); }

  // One column of the list as it is shown, top to bottom.
  QStringList Column(int column) const {
    QStringList texts;
    const QAbstractItemModel* model = List()->model();
    for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, column).data().toString();
    return texts;
  }
  QStringList Shown() const { return Column(0); }
  QStringList Selected() const {
    QStringList names;
    const QStringList shown = Shown();
    for (int row = 0; row < shown.size(); ++row) {
      if (List()->selectionModel()->isRowSelected(row, QModelIndex())) names << shown[row];
    }
    return names;
  }
  QPoint RowCentre(const QString& shown) const {
    const int row = static_cast<int>(Shown().indexOf(shown));
    if (row < 0) qFatal("no row %s", qPrintable(shown));
    return List()->visualRect(List()->model()->index(row, 0)).center();
  }
  void Click(const QString& shown, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, RowCentre(shown));
  }
  // Press, release, double click, release: the sequence the window system delivers.
  void DoubleClick(const QString& shown) {
    const QPoint at = RowCentre(shown);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Character by character as an input method delivers them: QTest's own
    // typing knows only ASCII.
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
    QCOMPARE(edit->text(), text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  TOpenDialog* Open() {
    if (!dialog_) dialog_ = std::make_unique<TOpenDialog>();
    dialog_->show();
    if (!QTest::qWaitForWindowActive(dialog_.get())) qFatal("dialog not shown");
    return dialog_.get();
  }

  // A dialog for another purpose than the add button's.
  TOpenDialog* OpenFor(TOpenDialog::Purpose purpose, const QString& proposed = {}) {
    dialog_ = std::make_unique<TOpenDialog>(purpose, QStringLiteral("規則を保存"));
    dialog_->ProposeName(proposed);
    dialog_->show();
    if (!QTest::qWaitForWindowActive(dialog_.get())) qFatal("dialog not shown");
    return dialog_.get();
  }

  // F holds inner.txt and G (deep.txt); beside F stand top.txt and b.txt.
  void MakeTree() {
    MakeFile(root_, "F/inner.txt");
    MakeFile(root_, "F/G/deep.txt");
    MakeFile(root_, "top.txt");
    MakeFile(root_, "b.txt");
  }

 private slots:
  void initTestCase() {
    // The locale chose the code page before Qt started, as in the program.
    QCOMPARE(ActiveCodePage(), expected_);
    QVERIFY(dir_.isValid());
    QCOMPARE(qgetenv("HOME"), home_.toLocal8Bit());
    qputenv("TZ", "JST-9");
    tzset();
  }

  void init() {
    root_ = PathText(dir_.path()) + "/" + QTest::currentTestFunction() + "-" +
            (QTest::currentDataTag() ? QTest::currentDataTag() : "");
    std::filesystem::create_directories(root_);
    previousCwd_ = std::filesystem::current_path();
    // With nothing remembered the dialog starts in the current folder.
    std::filesystem::current_path(root_);
    TOpenDialog::ForgetLastFolder();
  }

  void cleanup() {
    dialog_.reset();
    std::filesystem::current_path(previousCwd_);
    // QTemporaryDir cannot remove a name that is no valid text; the bytes can.
    std::filesystem::remove_all(root_);
  }

  void textsAreJapaneseWhateverTheLocale() {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MakeFolder(root_, "sub");
    Stamp(MakeFile(root_, "one", "1"), kWritten);
    Stamp(MakeFile(root_, "empty", ""), kWritten + 60);
    Stamp(MakeFile(root_, "big", std::string(1234567, 'x')), kWritten + 86400);
    Stamp(P("sub"), kWritten);
    Open();
    QLocale::setDefault(previous);

    QCOMPARE(dialog_->objectName(), QStringLiteral("mpOpenDialog"));
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("変換するファイルを選択してください！"));
    const QAbstractItemModel* model = List()->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"名前", "サイズ", "更新日時"}));
    QCOMPARE(Shown(), QStringList({"sub", "big", "empty", "one"}));
    // Sizes in KB rounded up, dates in local time (JST) as Japanese windows write them.
    QCOMPARE(Column(1), QStringList({"", "1,206 KB", "0 KB", "1 KB"}));
    QCOMPARE(Column(2), QStringList({"2019/03/04 14:06", "2019/03/05 14:06", "2019/03/04 14:07",
                                     "2019/03/04 14:06"}));

    QStringList texts;
    for (const QLabel* label : dialog_->findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* b : dialog_->findChildren<QAbstractButton*>()) {
      texts << (b->text().isEmpty() ? b->toolTip() : b->text());
    }
    texts.sort();
    QCOMPARE(texts, QStringList({"1つ上のフォルダへ", "キャンセル", "ファイルの場所(&I):", "ファイル名(&N):",
                                 "ホームフォルダへ", "開く(&O)", "隠しファイルを表示する(&H)"}));
    QCOMPARE(List()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(List()->accessibleName(), QStringLiteral("ファイル一覧"));
    QCOMPARE(FolderEdit()->text(), Q(""));
  }

  void sortsByEachColumnWithFoldersFirst() {
    Stamp(MakeFolder(root_, "Zdir"), kWritten);
    Stamp(MakeFolder(root_, "adir"), kWritten);
    Stamp(MakeFile(root_, "A.txt", std::string(3000, 'x')), kWritten + 20);
    Stamp(MakeFile(root_, "b.txt", std::string(10, 'x')), kWritten + 30);
    Stamp(MakeFile(root_, "c.txt", std::string(1500, 'x')), kWritten + 10);
    Open();
    // By name, letter case ignored, folders first.
    QCOMPARE(Shown(), QStringList({"adir", "Zdir", "A.txt", "b.txt", "c.txt"}));
    QHeaderView* header = List()->header();
    auto clickHeader = [header](int section) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    const struct {
      int section;
      QStringList expected;
    } clicks[] = {
        {1, {"adir", "Zdir", "b.txt", "c.txt", "A.txt"}},  // size, ascending
        {1, {"Zdir", "adir", "A.txt", "c.txt", "b.txt"}},  // size, descending: folders still first
        {2, {"adir", "Zdir", "c.txt", "A.txt", "b.txt"}},  // date, ascending
        {0, {"adir", "Zdir", "A.txt", "b.txt", "c.txt"}},  // name again
        {0, {"Zdir", "adir", "c.txt", "b.txt", "A.txt"}},
    };
    // The selection follows its entry through the sorting.
    Click("c.txt");
    for (const auto& click : clicks) {
      clickHeader(click.section);
      QCOMPARE(Shown(), click.expected);
      QCOMPARE(Selected(), QStringList{"c.txt"});
    }
  }

  void shiftJisNameIsListedAndChosenWithItsBytes() {
    MakeFile(root_, kPhoto);
    MakeFile(root_, "a.txt");
    Open();
    const QString photo = ToQString(kPhoto);
    QCOMPARE(Shown(), QStringList({"a.txt", photo}));
    if (ActiveCodePage() == CodePage::Cp932) {
      QCOMPARE(photo, QStringLiteral("写真.jpg"));
    } else {
      // Bytes that are no character show as replacement marks.
      QVERIFY(photo.contains(QChar::ReplacementCharacter));
    }

    // Picked from the list by keyboard: the exact bytes come back.
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_End);
    QCOMPARE(NameEdit()->text(), photo);
    QTest::keyClick(List(), Qt::Key_Return);
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(dialog_->Files(), std::vector<Text>{P(kPhoto)});
    QVERIFY(std::filesystem::exists(dialog_->Files().front()));

    // Typed into the file name field: in Shift_JIS the name is found; in UTF-8
    // 写真.jpg is another name, which no file has.
    Open();
    BoxRecorder answers;
    Type(NameEdit(), QStringLiteral("写真.jpg"));
    if (ActiveCodePage() == CodePage::Cp932) {
      QCOMPARE(dialog_->result(), int(QDialog::Accepted));
      QCOMPARE(dialog_->Files(), std::vector<Text>{P(kPhoto)});
      QCOMPARE(answers.Boxes().size(), std::size_t(0));
    } else {
      QVERIFY(dialog_->isVisible());
      QCOMPARE(answers.Texts(), QStringList{"写真.jpg\nファイルが見つかりません。\nファイル名を確認してください。"});
      QCOMPARE(answers.Boxes().front().caption, QStringLiteral("変換するファイルを選択してください！"));
    }
  }

  void keyboardNavigation() {
    MakeTree();
    Open();
    QCOMPARE(Shown(), QStringList({"F", "b.txt", "top.txt"}));
    List()->setFocus();
    // Enter enters the folder under the cursor.
    QTest::keyClick(List(), Qt::Key_Home);
    QCOMPARE(Selected(), QStringList{"F"});
    QCOMPARE(NameEdit()->text(), QString());  // a folder is no file name
    QTest::keyClick(List(), Qt::Key_Return);
    QCOMPARE(dialog_->Folder(), P("F"));
    QCOMPARE(FolderEdit()->text(), Q("F"));
    QCOMPARE(Shown(), QStringList({"G", "inner.txt"}));
    QTest::keyClick(List(), Qt::Key_Home);
    QTest::keyClick(List(), Qt::Key_Return);
    QCOMPARE(dialog_->Folder(), P("F/G"));
    // Backspace and Alt+Up go up, the folder just left selected.
    QTest::keyClick(List(), Qt::Key_Backspace);
    QCOMPARE(dialog_->Folder(), P("F"));
    QCOMPARE(Selected(), QStringList{"G"});
    QTest::keyClick(List(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(dialog_->Folder(), P(""));
    QCOMPARE(Selected(), QStringList{"F"});
    // A path typed into the folder field, absolute or relative.
    Type(FolderEdit(), Q("F/G"));
    QCOMPARE(dialog_->Folder(), P("F/G"));
    Type(FolderEdit(), QStringLiteral(".."));
    QCOMPARE(dialog_->Folder(), P("F"));
    // Typing the start of a name finds it; Enter chooses the file.
    List()->setFocus();
    QTest::keyClicks(List(), QStringLiteral("in"));
    QCOMPARE(Selected(), QStringList{"inner.txt"});
    QCOMPARE(NameEdit()->text(), QStringLiteral("inner.txt"));
    QTest::keyClick(List(), Qt::Key_Return);
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("F/inner.txt")});
  }

  void mouseNavigation() {
    MakeTree();
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(P("F/G")));
    Open();
    // The names a selection wrote go with its folder; typed ones stay.
    Click("top.txt");
    QCOMPARE(NameEdit()->text(), QStringLiteral("top.txt"));
    Type(FolderEdit(), Q("F/G"));
    QCOMPARE(NameEdit()->text(), QString());
    NameEdit()->setText(QStringLiteral("typed"));
    QTest::keyClick(List(), Qt::Key_Backspace);
    QTest::keyClick(List(), Qt::Key_Backspace);
    QCOMPARE(dialog_->Folder(), P(""));
    QCOMPARE(NameEdit()->text(), QStringLiteral("typed"));
    DoubleClick("F");
    QCOMPARE(dialog_->Folder(), P("F"));
    QTest::mouseClick(Find<QToolButton>("upButton"), Qt::LeftButton);
    QCOMPARE(dialog_->Folder(), P(""));
    QTest::mouseClick(Find<QToolButton>("homeButton"), Qt::LeftButton);
    QCOMPARE(dialog_->Folder(), P("F/G"));
    qputenv("HOME", home);
    // A click selects a file and names it; a double click chooses it.
    Click("deep.txt");
    QCOMPARE(NameEdit()->text(), QStringLiteral("deep.txt"));
    DoubleClick("deep.txt");
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("F/G/deep.txt")});
  }

  void multipleSelection() {
    for (const char* name : {"a", "b", "c", "d", "e"}) MakeFile(root_, name);
    MakeFolder(root_, "sub");
    Open();
    Click("a");
    Click("c", Qt::ControlModifier);
    Click("e", Qt::ControlModifier);
    QCOMPARE(Selected(), QStringList({"a", "c", "e"}));
    QCOMPARE(NameEdit()->text(), QStringLiteral(R"("a" "c" "e")"));
    Click("b");
    Click("d", Qt::ShiftModifier);
    QCOMPARE(Selected(), QStringList({"b", "c", "d"}));
    // By keyboard: Shift and the arrows, Ctrl+Space, Ctrl+A.
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Home);
    QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(Selected(), QStringList({"sub", "a", "b"}));
    QTest::keyClick(List(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(List(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(List(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(Selected(), QStringList({"sub", "a", "b", "d"}));
    // A folder among the files is no file: the files are chosen, in list order.
    QCOMPARE(NameEdit()->text(), QStringLiteral(R"("a" "b" "d")"));
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Selected(), QStringList({"sub", "a", "b", "c", "d", "e"}));
    QTest::mouseClick(Find<QPushButton>("openButton"), Qt::LeftButton);
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(dialog_->Files(), (std::vector<Text>{P("a"), P("b"), P("c"), P("d"), P("e")}));
  }

  void typedNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("chosen");  // relative to the start folder
    QTest::addColumn<QString>("message");     // the box shown instead, if any
    QTest::addColumn<QString>("folder");      // where the dialog stands afterwards
    const QString notFound = QStringLiteral("\nファイルが見つかりません。\nファイル名を確認してください。");
    QTest::newRow("one name") << "b.txt" << QStringList{"b.txt"} << "" << "";
    QTest::newRow("names in quotes, typed order") << R"("top.txt" "b.txt")" << QStringList{"top.txt", "b.txt"}
                                                  << "" << "";
    QTest::newRow("relative path") << "F/inner.txt" << QStringList{"F/inner.txt"} << "" << "";
    QTest::newRow("link as itself") << "link.txt" << QStringList{"link.txt"} << "" << "";
    QTest::newRow("dangling link") << "dangling" << QStringList{"dangling"} << "" << "";
    QTest::newRow("folder is entered") << "F" << QStringList{} << "" << "F";
    QTest::newRow("parent folder") << "F/G/.." << QStringList{} << "" << "F";
    QTest::newRow("missing") << "missing.txt" << QStringList{} << "missing.txt" + notFound << "";
    QTest::newRow("one of several missing") << R"("b.txt" "nope")" << QStringList{} << "nope" + notFound << "";
    QTest::newRow("folder among files")
        << R"("b.txt" "F")" << QStringList{} << "F\nこれはフォルダです。登録するファイルを選択してください。" << "";
  }

  void typedNames() {
    QFETCH(QString, typed);
    QFETCH(QStringList, chosen);
    QFETCH(QString, message);
    QFETCH(QString, folder);
    MakeTree();
    std::filesystem::create_symlink("b.txt", P("link.txt"));
    std::filesystem::create_symlink("nowhere", P("dangling"));
    Open();
    BoxRecorder answers;
    Type(NameEdit(), typed);
    std::vector<Text> expected;
    for (const QString& c : chosen) expected.push_back(P(c.toStdString()));
    QCOMPARE(dialog_->Files(), expected);
    QCOMPARE(dialog_->isVisible(), chosen.isEmpty());
    QCOMPARE(answers.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialog_->Folder(), P(folder.toStdString()));
  }

  void typedAbsolutePath() {
    MakeTree();
    Open();
    Type(NameEdit(), Q("F/G/deep.txt"));
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("F/G/deep.txt")});
  }

  void cancelChoosesNothing() {
    MakeTree();
    // The cancel button, Esc and the close box end it alike; a folder visited
    // but not used is not where the next dialog starts.
    for (int way = 0; way < 3; ++way) {
      Open();
      DoubleClick("F");
      Click("inner.txt");
      if (way == 0) QTest::mouseClick(Find<QPushButton>("cancelButton"), Qt::LeftButton);
      if (way == 1) QTest::keyClick(List(), Qt::Key_Escape);
      if (way == 2) QVERIFY(dialog_->close());
      QVERIFY(!dialog_->isVisible());
      QCOMPARE(dialog_->result(), int(QDialog::Rejected));
      QCOMPARE(dialog_->Files(), std::vector<Text>{});
      Open();
      QCOMPARE(dialog_->Folder(), P(""));
      dialog_->reject();
    }
  }

  void startsInTheFolderLastUsed() {
    MakeTree();
    Open();
    DoubleClick("F");
    DoubleClick("inner.txt");
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    // The same dialog, and any other of this program, start where files were
    // last chosen; the list shows what the folder holds now.
    MakeFile(root_, "F/new.txt");
    Open();
    QCOMPARE(dialog_->Folder(), P("F"));
    QCOMPARE(Shown(), QStringList({"G", "inner.txt", "new.txt"}));
    QCOMPARE(NameEdit()->text(), QString());
    dialog_->reject();
    TOpenDialog other;
    other.show();
    QCOMPARE(other.Folder(), P("F"));
    other.reject();
    // A remembered folder that has gone since gives way to the current folder, without a word.
    std::filesystem::rename(P("F"), P("F2"));
    BoxRecorder boxes;
    Open();
    QCOMPARE(dialog_->Folder(), P(""));
    QCoreApplication::processEvents();
    QCOMPARE(boxes.Boxes().size(), std::size_t(0));
  }

  void hiddenFilesOnlyOnRequest() {
    MakeFile(root_, ".dot");
    MakeFolder(root_, ".config");
    MakeFile(root_, "plain");
    Open();
    QCOMPARE(Shown(), QStringList{"plain"});
    QCheckBox* hidden = Find<QCheckBox>("hiddenBox");
    QTest::mouseClick(hidden, Qt::LeftButton);
    QCOMPARE(Shown(), QStringList({".config", ".dot", "plain"}));
    QTest::mouseClick(hidden, Qt::LeftButton);
    QCOMPARE(Shown(), QStringList{"plain"});
    // Named, a hidden file is still chosen.
    Type(NameEdit(), QStringLiteral(".dot"));
    QCOMPARE(dialog_->Files(), std::vector<Text>{P(".dot")});
  }

  void unreadableFolderIsReported() {
    MakeTree();
    DeniedFolderSys sys(P("F"));
    ScopedOs scoped(sys);
    Open();
    BoxRecorder answers;
    DoubleClick("F");
    Type(FolderEdit(), Q("nope"));
    Type(FolderEdit(), Q("b.txt"));
    QCOMPARE(answers.Texts(), QStringList({Q("F") + "\nこのフォルダを開く権限がありません。",
                                           Q("nope") + "\nフォルダが見つかりません。\nフォルダ名を確認してください。",
                                           Q("b.txt") + "\nフォルダではありません。"}));
    QCOMPARE(answers.Boxes().front().icon, QMessageBox::Warning);
    // The dialog stays where it was, and still works.
    QCOMPARE(dialog_->Folder(), P(""));
    QCOMPARE(Shown(), QStringList({"F", "b.txt", "top.txt"}));
    DoubleClick("top.txt");
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("top.txt")});
  }

  void saveModeTextsAndControls() {
    MakeTree();
    OpenFor(TOpenDialog::Purpose::Save, QStringLiteral("規則.rules"));
    QCOMPARE(dialog_->objectName(), QStringLiteral("SaveDialog"));
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("規則を保存"));
    QCOMPARE(dialog_->accessibleName(), QStringLiteral("規則を保存"));
    QStringList texts;
    for (const QLabel* label : dialog_->findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* b : dialog_->findChildren<QAbstractButton*>()) {
      texts << (b->text().isEmpty() ? b->toolTip() : b->text());
    }
    texts.sort();
    QCOMPARE(texts, QStringList({"1つ上のフォルダへ", "キャンセル", "ファイル名(&N):", "ホームフォルダへ", "保存(&S)",
                                 "保存する場所(&I):", "隠しファイルを表示する(&H)"}));
    QCOMPARE(Find<QPushButton>("openButton")->accessibleName(), QStringLiteral("保存"));
    QCOMPARE(FolderEdit()->accessibleName(), QStringLiteral("保存する場所"));
    QCOMPARE(List()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(NameEdit()->text(), QStringLiteral("規則.rules"));
    QCOMPARE(dialog_->Folder(), P(""));
    // A file chosen in the list gives its name; entering a folder keeps a name typed.
    Click("top.txt");
    QCOMPARE(NameEdit()->text(), QStringLiteral("top.txt"));
    Type(NameEdit(), QStringLiteral("mine.rules"));
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("mine.rules")});
    QVERIFY(!std::filesystem::exists(P("mine.rules")));  // the dialog itself writes nothing
  }

  void saveNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");   // relative; empty: nothing chosen
    QTest::addColumn<QString>("message");  // of the box that told why, if any
    QTest::addColumn<QString>("folder");   // where the dialog stands afterwards
    QTest::newRow("new name") << "new.rules" << "new.rules" << "" << "";
    QTest::newRow("new name in a folder below") << "F/G/new.rules" << "F/G/new.rules" << "" << "F/G";
    QTest::newRow("a name with quotes is one name") << "\"a\" \"b\"" << "\"a\" \"b\"" << "" << "";
    QTest::newRow("a folder is entered") << "F" << "" << "" << "F";
    QTest::newRow("into a folder that is not there") << "nope/x.rules" << ""
                                                     << "nope\nフォルダが見つかりません。\nフォルダ名を確認してください。" << "";
    QTest::newRow("into a file") << "b.txt/x.rules" << "" << "b.txt\nフォルダではありません。" << "";
  }

  void saveNames() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, message);
    QFETCH(QString, folder);
    MakeTree();
    OpenFor(TOpenDialog::Purpose::Save);
    BoxRecorder answers;
    Type(NameEdit(), typed);
    const std::vector<Text> expected =
        chosen.isEmpty() ? std::vector<Text>{} : std::vector<Text>{P(chosen.toStdString())};
    QCOMPARE(dialog_->Files(), expected);
    QCOMPARE(dialog_->isVisible(), chosen.isEmpty());
    QCOMPARE(answers.Texts(), message.isEmpty() ? QStringList() : QStringList{Q("") + "/" + message});
    QCOMPARE(dialog_->Folder(), P(folder.toStdString()));
  }

  void replacingAFileIsAskedFirst() {
    MakeTree();
    std::filesystem::create_symlink("nowhere", P("dangling"));
    OpenFor(TOpenDialog::Purpose::Save);
    BoxRecorder answers({QMessageBox::No, QMessageBox::No, QMessageBox::Yes});
    // Typed, then chosen in the list: both ask, and No keeps the dialog open.
    Type(NameEdit(), QStringLiteral("top.txt"));
    QVERIFY(dialog_->isVisible());
    QCOMPARE(dialog_->focusWidget(), static_cast<QWidget*>(NameEdit()));
    // A link that leads nowhere is replaced too, so it is asked about too.
    Type(NameEdit(), QStringLiteral("dangling"));
    QVERIFY(dialog_->isVisible());
    QCOMPARE(dialog_->Files(), std::vector<Text>{});
    DoubleClick("b.txt");
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("b.txt")});
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(answers.Texts(), QStringList({"top.txt は既に存在します。\n上書きしますか？",
                                           "dangling は既に存在します。\n上書きしますか？",
                                           "b.txt は既に存在します。\n上書きしますか？"}));
    QCOMPARE(answers.Boxes().front().icon, QMessageBox::Warning);
    QCOMPARE(answers.Boxes().front().caption, QStringLiteral("規則を保存"));
    // Enter on the question does not replace.
    QCOMPARE(answers.DefaultButtons(), QStringList({"いいえ(&N)", "いいえ(&N)", "いいえ(&N)"}));
  }

  void openOneChoosesOneFile() {
    MakeTree();
    OpenFor(TOpenDialog::Purpose::OpenOne);
    QCOMPARE(dialog_->objectName(), QStringLiteral("OpenDialog"));
    QCOMPARE(Find<QPushButton>("openButton")->text(), QStringLiteral("開く(&O)"));
    QCOMPARE(List()->selectionMode(), QAbstractItemView::SingleSelection);
    Click("b.txt");
    Click("top.txt", Qt::ControlModifier);
    QCOMPARE(Selected(), QStringList{"top.txt"});
    BoxRecorder answers;
    Type(NameEdit(), QStringLiteral("\"b.txt\" \"top.txt\""));
    QCOMPARE(answers.Texts(), QStringList{"ファイルを1つだけ選択してください。"});
    QVERIFY(dialog_->isVisible());
    // An existing file is opened without a question.
    DoubleClick("b.txt");
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("b.txt")});
    QCOMPARE(answers.Texts().size(), 1);
  }

  void theChoosersReturnAPathOrNothing() {
    MakeTree();
    // Each modal dialog in turn: the chooser's own, then any question over it.
    // The click comes from the event loop, so that a question it opens is
    // answered too.
    const auto press = [](const char* button, const QString& name = {}) {
      return [button, name](QWidget* modal) {
        if (!name.isNull()) modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
        QPushButton* target = modal->findChild<QPushButton*>(QString::fromLatin1(button));
        QMetaObject::invokeMethod(target, [target] { QTest::mouseClick(target, Qt::LeftButton); }, Qt::QueuedConnection);
      };
    };
    {
      ModalAnswerer answers({press("openButton"), press("openButton", QStringLiteral("F/inner.txt")),
                             ModalAnswerer::Click(QMessageBox::Yes), press("cancelButton"),
                             press("openButton", QStringLiteral("inner.txt"))});
      QCOMPARE(TOpenDialog::ChooseFileToSave(nullptr, QStringLiteral("規則を保存"), QStringLiteral("new.rules")),
               std::optional<Text>(P("new.rules")));
      QCOMPARE(TOpenDialog::ChooseFileToSave(nullptr, QStringLiteral("規則を保存")),
               std::optional<Text>(P("F/inner.txt")));
      QCOMPARE(answers.Texts(), QStringList{"F/inner.txt は既に存在します。\n上書きしますか？"});
      // A cancel gives nothing; opening starts where the last file was saved.
      QCOMPARE(TOpenDialog::ChooseFileToOpen(nullptr, QStringLiteral("規則を開く")), std::optional<Text>());
      QCOMPARE(TOpenDialog::ChooseFileToOpen(nullptr, QStringLiteral("規則を開く")),
               std::optional<Text>(P("F/inner.txt")));
      QCOMPARE(answers.Left(), std::size_t(0));
      QCOMPARE(answers.Unexpected(), 0);
    }
    // The files to register keep their own folder.
    TOpenDialog adding;
    adding.show();
    QCOMPARE(adding.Folder(), P(""));
    adding.reject();
  }

  void storesNothing() {
    // Every dialog of this suite ran with the fresh home of initTestCase; one
    // more full round, then that home must still be empty.
    MakeFile(root_, "x");
    Open();
    DoubleClick("x");
    QCOMPARE(dialog_->Files(), std::vector<Text>{P("x")});
    dialog_.reset();
    QCoreApplication::processEvents();
    QVERIFY(std::filesystem::is_empty(home_.toStdString()));
  }
};

int main(int argc, char* argv[]) {
  // As in the program: the code page is taken from the locale before Qt starts.
  InitCodePageFromLocale();
  // A fresh home before Qt reads any of its settings paths: whatever a dialog
  // stored would land there.
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  qputenv("HOME", home.path().toLocal8Bit());
  qunsetenv("XDG_CONFIG_HOME");
  QApplication app(argc, argv);
  const bool cp932 = qgetenv("NAMORU_TEST_CODE_PAGE") == "cp932";
  OpenDialogTest test(cp932 ? CodePage::Cp932 : CodePage::Utf8, home.path());
  return QTest::qExec(&test, argc, argv);
}

#include "OpenDialogTest.moc"
