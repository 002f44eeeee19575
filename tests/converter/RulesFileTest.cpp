// Rules files from the window: 規則を保存… writes the pane's rules with the
// four panels' settings and the list's order, 規則を開く… in a new window gives
// the same controls and the same preview; a file that cannot be read, or of a
// newer version, is told and changes nothing; a rules file dropped on the
// window opens as rules.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "RunFiles.h"
#include "TypeText.h"
#include "MainFormFixture.h"
#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "converter/Preview.h"
#include "converter/RulesPane.h"
#include "result/Log.h"

using namespace namoru;
using namespace namoru::test;

namespace {

// Reads the file byte by byte in binary mode, so line ends are compared as they were written. A
// file that cannot be opened gives an empty string, which then fails the check on the first line
// of the text.
std::string Contents(const Text& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Each test works in a folder of its own with a window made by init. The window's file chooser is
// replaced by one that answers with chosen_, so no file dialog opens: a test sets chosen_, clicks
// 保存 or 開く, and compares the texts from Controls() and Preview() taken before and after.
class RulesFileTest : public QObject, MainFormFixture {
  Q_OBJECT

 private:
  // What the file dialog answers, and how often it was asked.
  std::optional<Text> chosen_;
  int asked_ = 0;

  // The chooser reads chosen_ when it is called, not when the window is made, so a test may set
  // the answer at any time before the click. It ignores its arguments and gives the same answer
  // for opening and saving. It holds this, so the window must not outlive the test object.
  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>();
    form->SetLogForm(new TLogForm(form.get()));
    form->SetRulesFileChooser([this](QWidget*, bool) {
      ++asked_;
      return chosen_;
    });
    form->show();
    return form;
  }
  // Every cell of the preview, once the whole plan is there.
  QStringList Preview() {
    // Events already posted are handled first, so that work the controls have queued is not still
    // waiting when Planned() is asked.
    QCoreApplication::processEvents();
    auto* model = qobject_cast<TPreviewModel*>(Control<QTableView>("mpTblPreview")->model());
    // On failure the QTRY macro leaves its function with a plain return, which does not fit one
    // that returns a list; the lambda gives it a void function. After a timeout the failure is
    // recorded, but Preview still goes on and returns the cells there are.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(model->Planned(), 20000); }();
    QStringList cells;
    for (int r = 0; r < model->rowCount(); ++r) {
      for (int c = 0; c < model->columnCount(); ++c) cells << model->data(model->index(r, c), Qt::DisplayRole).toString();
    }
    return cells;
  }
  // The state of the controls a rules file sets, as texts.
  QStringList Controls() const {
    QStringList state;
    for (QLineEdit* e : form_->findChildren<QLineEdit*>()) state << e->objectName() + "=" + e->text();
    for (QComboBox* c : form_->findChildren<QComboBox*>()) state << c->objectName() + "=" + c->currentText();
    for (QCheckBox* b : form_->findChildren<QCheckBox*>()) state << b->objectName() + "=" + (b->isChecked() ? "on" : "off");
    // Null as long as the pane has not been made, so the loop tests the pointer before it counts.
    auto* rules = form_->findChild<QListWidget*>(QStringLiteral("mpLstRules"));
    for (int i = 0; rules && i < rules->count(); ++i) state << rules->item(i)->text();
    // The rule editor's fields are not rules.
    state.removeIf([](const QString& s) { return s.startsWith("mpComboRule") || s.startsWith("mpEdtRule"); });
    // Sorted so that two windows compare equal whatever order findChildren gives their controls
    // in.
    state.sort();
    return state;
  }

 private slots:
  void init() {
    root_ = PathText(dir_.path()) + "/" + QTest::currentTestFunction();
    std::filesystem::create_directories(root_);
    // One test object serves all test functions, so a path or a count left by the test before
    // would otherwise answer for this one.
    chosen_.reset();
    asked_ = 0;
    form_ = NewForm();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { CloseForm(); }

  void savedAndOpenedInANewWindow() {
    const std::vector<Text> files{MakeFile(root_, "photos/IMG_10.JPG"), MakeFile(root_, "photos/IMG_2.JPG"),
                                  MakeFile(root_, "photos/ＩＭＧ_１.JPG")};
    DropAndRegister(form_.get(), files);
    Choose("mpMenuOrderNaturalDown");
    Choose("mpMenuRules");
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("旅行_{n:001}_{name}"));
    // The list holds a name in full-width characters, so this rule has something to change in the
    // preview.
    Control<QComboBox>("mpComboRuleKind")->setCurrentIndex(3);  // 全角半角: 半角
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleAdd"), Qt::LeftButton);
    Control<QComboBox>("mpComboUpdateFrom")->setCurrentIndex(1);
    // The minus stands before zero days and applies to the whole shift, here 30 seconds back; a
    // sign kept only with the day count would be lost on the way through the file.
    TypeText(Control<QLineEdit>("mpEdtUpdateShift"), QStringLiteral("-0 00:00:30"));
    Control<QCheckBox>("mpChkboxExtName")->click();
    TypeText(Control<QLineEdit>("mpEdtExtName"), QStringLiteral("jpg"));
    Control<QCheckBox>("mpChkboxAttr")->click();
    Control<QCheckBox>("mpChkboxReadOnly")->click();
    // Both are copies of the texts, so they stay valid when the window they came from is replaced
    // further down.
    const QStringList controls = Controls();
    const QStringList preview = Preview();
    // Natural order descending puts IMG_10 first, so {n:001} gives it 001; {name} adds IMG_10 and
    // the extension panel turns JPG into jpg.
    QVERIFY(preview.join(' ').contains(QStringLiteral("旅行_001_IMG_10.jpg")));

    // Cancelled: nothing written.
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesSave"), Qt::LeftButton);
    // The click did reach the chooser, so the missing file comes from the empty answer and not
    // from a button that did nothing.
    QCOMPARE(asked_, 1);
    // The iterator does not go into subfolders: the one entry is the photos folder.
    QCOMPARE(std::distance(std::filesystem::directory_iterator(root_), {}), 1);

    const Text saved = root_ + "/旅行.namoru-rules";
    chosen_ = saved;
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesSave"), Qt::LeftButton);
    const std::string text = Contents(saved);
    QVERIFY(text.starts_with("namoru-rules 1\n"));
    QVERIFY2(text.find("旅行_{n:001}_{name}") != std::string::npos, text.c_str());

    // Namoru closed and started again: the same files, the rules opened.
    form_ = NewForm();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // No order is chosen in this window, so the previews can only agree if the order comes from
    // the rules file.
    DropAndRegister(form_.get(), files);
    Choose("mpMenuRules");
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesOpen"), Qt::LeftButton);
    QCOMPARE(Controls(), controls);
    QCOMPARE(Preview(), preview);
    QCOMPARE(Control<QLabel>("mpLblRulesProblem")->text(), QString());
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
  }

  void unreadableFilesChangeNothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("newer version") << QByteArray("namoru-rules 2\nname = on\n")
                                   << QStringLiteral("この規則ファイルは新しい版（2）の Namoru で作られたため読めません");
    QTest::newRow("no rules file") << QByteArray("name = on\n") << QStringLiteral("Namoru の規則ファイルではありません");
    QTest::newRow("a line it cannot take") << QByteArray("namoru-rules 1\nname = maybe\n") << QStringLiteral("2");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("規則ファイルを読めません");
  }
  void unreadableFilesChangeNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const Text path = root_ + "/r.namoru-rules";
    if (!content.isEmpty()) MakeFile(root_, "r.namoru-rules", content.toStdString());
    Choose("mpMenuRules");
    // A value a fresh window does not have, so that an open which reset the controls before
    // failing would show in the comparison.
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("keep"));
    const QStringList before = Controls();
    chosen_ = path;
    // Must exist before the click: the message box is modal, and the click returns only once the
    // box has been answered.
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok)});
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesOpen"), Qt::LeftButton);
    QCOMPARE(answerer.Boxes().size(), std::size_t(1));
    QCOMPARE(answerer.Boxes()[0].caption, QStringLiteral("ナモル"));
    QVERIFY2(answerer.Boxes()[0].text.contains(message), qPrintable(answerer.Boxes()[0].text));
    QCOMPARE(Controls(), before);
  }

  void saveThatFailsIsTold() {
    Choose("mpMenuRules");
    // The folder does not exist and saving does not make it, so the write fails.
    chosen_ = root_ + "/no such folder/r.namoru-rules";
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok)});
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesSave"), Qt::LeftButton);
    QCOMPARE(answerer.Boxes().size(), std::size_t(1));
    QVERIFY(answerer.Boxes()[0].text.startsWith(QStringLiteral("規則ファイルを保存できません")));
  }

  void droppedRulesFileOpensAsRules() {
    // Known by its content and not its name: the file ends in .txt and starts with a UTF-8 byte
    // order mark before the header. The other file differs from a header by one letter.
    const Text rules = MakeFile(root_, "r.txt", "\xEF\xBB\xBFnamoru-rules 1\ntemplate = \"new_{n}\"\n");
    const Text other = MakeFile(root_, "a.txt", "namoru-rulez 1\n");
    DropAndRegister(form_.get(), {rules});
    QCOMPARE(Control<TScrollListBox>("mpScrollListBox")->Count(), 0);
    QVERIFY(Control<TRulesPane>("mpBvlRules")->isVisible());
    QCOMPARE(Control<QLineEdit>("mpEdtNameTemplate")->text(), QStringLiteral("new_{n}"));
    // Any other file, and a rules file among others, registers.
    DropAndRegister(form_.get(), {other});
    DropAndRegister(form_.get(), {rules, other});
    // One from the first drop and two from the second: a.txt is registered again although it is
    // already in the list, and r.txt counts as a plain file because it did not come alone.
    QCOMPARE(Control<TScrollListBox>("mpScrollListBox")->Count(), 3);
  }
};

QTEST_MAIN(RulesFileTest)
#include "RulesFileTest.moc"
