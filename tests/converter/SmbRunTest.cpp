// The converter window on a folder of a share, end to end against a private
// Samba server: the folder comes by a drop of a file manager's URI list (with
// the sign-in the share asks for) or on the command line, the folder question
// is answered, name, creation time and attributes are set, 変換実行 converts
// the files on the server, and the result window's 元に戻す or the list's
// 直前の変換を元に戻す… takes the run back. smbclient, a client we did not
// write, checks the server's files after each step. A sign-in that the run
// itself asks for takes its input while the run holds the window's back.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "UiTestSupport.h"
#include "components/QtText.h"
#include "components/Scrolllistbox.h"
#include "components/SmbSignIn.h"
#include "converter/Main.h"
#include "engine/Text.h"
#include "engine/os/SmbBackend.h"
#include "result/LinesForm.h"
#include "result/Log.h"
#include "tests/engine/SmbServer.h"

using namespace namoru;
using namespace namoru::test;

namespace {

const Text kQuestion = " フォルダ内のファイルを選択しますか？";
const Text kArrow = " → ";
const Text kAllWritten = " ： 変更成功、ファイル日時変更成功、属性変更成功";

int Year(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

// What smbclient says of each file of a folder, by name.
using ShareFiles = std::map<std::string, SmbInfo>;

// The names smbclient lists in a folder of a share, sorted.
std::vector<std::string> Listed(const SmbServer& server, const std::string& share, const std::string& folder,
                                bool asUser) {
  const ProgramResult r = server.Client(share, "cd \"" + folder + "\"; ls", asUser);
  std::vector<std::string> names;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    if (line.rfind("  ", 0) == 0 && (words >> name) && name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Drops a text/uri-list as a file manager browsing a share gives it.
void DropUris(QWidget* target, const QByteArray& list) {
  QMimeData mime;
  mime.setData(QStringLiteral("text/uri-list"), list);
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

}  // namespace

class SmbRunTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SmbServer> server_;
  std::unique_ptr<QTemporaryDir> state_;
  QByteArray savedState_;
  std::unique_ptr<TMainForm> form_;

  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  TScrollListBox* Box() const { return Control<TScrollListBox>("mpScrollListBox"); }
  std::vector<Text> Registered() const { return Box()->Items(); }

  void Show() {
    form_->SetLogForm(new TLogForm(form_.get()));
    InstallSmbSignIn(form_.get());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Files f1.txt ... f3.txt in a folder of a share, made on the server's disk,
  // and what smbclient says of them.
  ShareFiles MakeShareFolder(const std::string& share, const std::string& folder, bool asUser) {
    const std::string local = server_->ShareDir(share) + "/" + folder;
    if (::mkdir(local.c_str(), 0755) != 0) qFatal("cannot make %s", local.c_str());
    for (int i = 1; i <= 3; ++i) std::ofstream(local + "/f" + std::to_string(i) + ".txt") << "content " << i;
    if (server_->Client(share, "setmode \"" + folder + "/f2.txt\" +a", asUser).status != 0) qFatal("setmode failed");
    return Infos(share, folder, {"f1.txt", "f2.txt", "f3.txt"}, asUser);
  }

  ShareFiles Infos(const std::string& share, const std::string& folder, const std::vector<std::string>& names,
                   bool asUser) const {
    ShareFiles files;
    for (const std::string& name : names) files[name] = server_->AllInfo(share, folder + "/" + name, asUser);
    return files;
  }

  // Name p1, p2, ..., the creation year 2001, read-only and hidden.
  void SetOptions() {
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setText(QStringLiteral("p"));
    Control<QLineEdit>("mpMedtFileName")->setText(QStringLiteral("1"));
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileMakeYear")->setCurrentText(QStringLiteral("2001"));
    Control<QCheckBox>("mpChkboxAttr")->click();
    Control<QCheckBox>("mpChkboxReadOnly")->click();
    Control<QCheckBox>("mpChkboxHidden")->click();
  }

  // A converted file on the server: read-only and hidden, its creation time in
  // 2001 at the time of day it had (whole seconds), its write time kept.
  static void ExpectConverted(const SmbInfo& now, const SmbInfo& was) {
    QVERIFY2(now.found, now.raw.c_str());
    QCOMPARE(now.attributes, 0x3u);
    QCOMPARE(Year(now.created), 2001);
    QVERIFY2(std::abs((now.created % 86400) - (was.created % 86400)) <= 1, now.raw.c_str());
    QVERIFY2(std::abs(now.written - was.written) <= 1, now.raw.c_str());
  }
  // A file taken back: its word and times as before the run (to the second).
  static void ExpectAsBefore(const SmbInfo& now, const SmbInfo& was) {
    QVERIFY2(now.found, now.raw.c_str());
    QCOMPARE(now.attributes, was.attributes);
    QVERIFY2(std::abs(now.created - was.created) <= 1, now.raw.c_str());
    QVERIFY2(std::abs(now.written - was.written) <= 1, now.raw.c_str());
  }

  // The result window: its lines read into lines, then closed with OK.
  static ModalAnswerer::Action ReadResultAndClose(std::vector<Text>& lines) {
    return [&lines](QWidget* modal) {
      auto* window = qobject_cast<TLogForm*>(modal);
      QVERIFY(window);
      lines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
      Find<QPushButton>(window, "mpBtnOK")->click();
    };
  }

  QMenu* OpenMenu() {
    Box()->setFocus();
    QTest::keyClick(Box(), Qt::Key_Menu);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }

 private slots:
  void init() {
    SetActiveCodePage(CodePage::Utf8);
    server_ = std::make_unique<SmbServer>();
    if (!server_->Reason().empty()) QSKIP(server_->Reason().c_str());
    // Each test's runs in a state folder of its own.
    state_ = std::make_unique<QTemporaryDir>();
    savedState_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_->path()));
    TheSmbBackend().Disconnect();
    TheSmbBackend().SetCredentials(std::nullopt);
  }
  void cleanup() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    form_.reset();
    TheSmbBackend().SetPrompt(nullptr);
    TheSmbBackend().Disconnect();
    if (state_) {
      qputenv("XDG_STATE_HOME", savedState_);
      state_.reset();
    }
    server_.reset();
  }

  // A share that refuses a guest, dropped from a file manager: the sign-in
  // dialog, then the folder question; converted on the server and taken back
  // by the result window's 元に戻す.
  void droppedShareFolderConvertsOnTheServerAndTheResultWindowTakesItBack() {
    const std::string share = SmbServer::kAuthShare;
    const std::string folder = "写真";
    const ShareFiles before = MakeShareFolder(share, folder, true);
    for (const auto& [name, info] : before) QVERIFY2(info.found, info.raw.c_str());
    form_ = std::make_unique<TMainForm>();
    Show();

    const Text url = server_->Url(share) + "/" + folder;
    int signIns = 0;
    ModalAnswerer answerer({[&](QWidget* modal) {
                              auto* dialog = qobject_cast<TSmbSignInDialog*>(modal);
                              QVERIFY(dialog);
                              ++signIns;
                              QTest::keyClicks(dialog->UserBox(), QString::fromLatin1(SmbServer::kUser));
                              QTest::keyClicks(dialog->PasswordBox(), QString::fromLatin1(SmbServer::kPassword));
                              QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("mpBbtnSignIn")),
                                                Qt::LeftButton);
                            },
                            ModalAnswerer::Click(QMessageBox::Yes)});
    // The folder's name percent-escaped, as the file manager puts it.
    DropUris(form_.get(), QByteArray::fromStdString(server_->Url(share)) + "/%E5%86%99%E7%9C%9F\r\n");
    const std::vector<Text> registered{url + "/f1.txt", url + "/f2.txt", url + "/f3.txt"};
    QTRY_COMPARE_WITH_TIMEOUT(Registered(), registered, 30000);
    QCOMPARE(signIns, 1);
    QCOMPARE(answerer.Texts(), QStringList{ToQString(url + kQuestion)});
    QCOMPARE(answerer.Unexpected(), 0);

    SetOptions();
    std::vector<Text> lines;
    bool undoEnabled = false;
    std::vector<std::string> listedConverted;
    ShareFiles converted;
    ModalAnswerer run({[&](QWidget* modal) {
      auto* window = qobject_cast<TLogForm*>(modal);
      QVERIFY(window);
      lines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
      undoEnabled = Find<QPushButton>(window, "mpBtnUndo")->isEnabled();
      // What the server holds while the result window is open.
      listedConverted = Listed(*server_, share, folder, true);
      converted = Infos(share, folder, {"p1.txt", "p2.txt", "p3.txt"}, true);
      Find<QPushButton>(window, "mpBtnUndo")->click();
    }});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    QCOMPARE(run.Unexpected(), 0);
    QCOMPARE(run.Left(), std::size_t(0));
    QCOMPARE(lines, (std::vector<Text>{url + "/f1.txt" + kArrow + url + "/p1.txt" + kAllWritten,
                                       url + "/f2.txt" + kArrow + url + "/p2.txt" + kAllWritten,
                                       url + "/f3.txt" + kArrow + url + "/p3.txt" + kAllWritten}));
    QVERIFY(undoEnabled);
    QCOMPARE(listedConverted, (std::vector<std::string>{"p1.txt", "p2.txt", "p3.txt"}));
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      ExpectConverted(converted.at("p" + n + ".txt"), before.at("f" + n + ".txt"));
    }

    // Taken back: the names, words and times as before, the list as registered.
    QCOMPARE(Listed(*server_, share, folder, true), (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
    const ShareFiles after = Infos(share, folder, {"f1.txt", "f2.txt", "f3.txt"}, true);
    for (const auto& [name, was] : before) ExpectAsBefore(after.at(name), was);
    QCOMPARE(before.at("f2.txt").attributes & 0x20u, 0x20u);  // the archive bit came back
    QCOMPARE(Content(server_->ShareDir(share) + "/" + folder + "/f2.txt"), std::string("content 2"));
    QCOMPARE(Registered(), registered);
    QCOMPARE(signIns, 1);  // signed in once for the whole session
  }

  // A guest share on the command line: the folder question before the window
  // shows; a file of the share that holds a new name is never replaced; the
  // list's 直前の変換を元に戻す… takes the run back from its journal.
  void commandLineShareFolderAndTheUndoOfTheLastRun() {
    const std::string share = SmbServer::kGuestShare;
    const std::string folder = "folder";
    const ShareFiles before = MakeShareFolder(share, folder, false);
    // A hidden file (so not registered) that holds the second new name.
    const std::string held = server_->ShareDir(share) + "/" + folder + "/p2.txt";
    std::ofstream(held) << "keep me";
    QCOMPARE(server_->Client(share, "setmode \"" + folder + "/p2.txt\" +h").status, 0);
    const SmbInfo heldBefore = server_->AllInfo(share, folder + "/p2.txt");

    const Text url = server_->Url(share) + "/" + folder;
    {
      ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Yes)});
      form_ = std::make_unique<TMainForm>(std::vector<Text>{url});
      QCOMPARE(answerer.Texts(), QStringList{ToQString(url + kQuestion)});
      QCOMPARE(answerer.Unexpected(), 0);
    }
    Show();
    QCOMPARE(Registered(), (std::vector<Text>{url + "/f1.txt", url + "/f2.txt", url + "/f3.txt"}));

    SetOptions();
    std::vector<Text> lines;
    {
      ModalAnswerer run({ReadResultAndClose(lines)});
      QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
      QCOMPARE(run.Unexpected(), 0);
      QCOMPARE(run.Left(), std::size_t(0));
    }
    QCOMPARE(lines, (std::vector<Text>{
                        url + "/f1.txt" + kArrow + url + "/p1.txt" + kAllWritten,
                        url + "/f2.txt" + kArrow + url + "/p2.txt" + " ： 変更失敗、ファイル日時変更成功、属性変更成功",
                        url + "/f3.txt" + kArrow + url + "/p3.txt" + kAllWritten}));
    // The file whose rename failed stays in the list.
    QCOMPARE(Registered(), std::vector<Text>{url + "/f2.txt"});
    QCOMPARE(Listed(*server_, share, folder, false),
             (std::vector<std::string>{"f2.txt", "p1.txt", "p2.txt", "p3.txt"}));
    const ShareFiles converted = Infos(share, folder, {"p1.txt", "f2.txt", "p3.txt", "p2.txt"}, false);
    ExpectConverted(converted.at("p1.txt"), before.at("f1.txt"));
    ExpectConverted(converted.at("f2.txt"), before.at("f2.txt"));
    ExpectConverted(converted.at("p3.txt"), before.at("f3.txt"));
    ExpectAsBefore(converted.at("p2.txt"), heldBefore);
    QCOMPARE(Content(held), std::string("keep me"));

    // 直前の変換を元に戻す…, answered はい; the lines in a result window.
    std::vector<Text> undoLines;
    QString question;
    {
      ModalAnswerer answerer({[&](QWidget* modal) {
                                auto* box = qobject_cast<QMessageBox*>(modal);
                                QVERIFY(box);
                                question = box->text();
                                box->button(QMessageBox::Yes)->click();
                              },
                              [&](QWidget* modal) {
                                auto* window = qobject_cast<TLinesForm*>(modal);
                                QVERIFY(window);
                                undoLines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
                                Find<QPushButton>(window, "mpBtnOK")->click();
                              }});
      QMenu* menu = OpenMenu();
      QVERIFY(menu);
      QAction* item = menu->findChild<QAction*>(QStringLiteral("mpMenuUndoLast"));
      QVERIFY(item && item->isEnabled());
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
      QCOMPARE(answerer.Unexpected(), 0);
      QCOMPARE(answerer.Left(), std::size_t(0));
    }
    QVERIFY2(question.endsWith(QStringLiteral(" の変換（3 ファイル）を元に戻しますか？")), qPrintable(question));
    QCOMPARE(undoLines.size(), std::size_t(3));
    QCOMPARE(undoLines[0], url + "/p1.txt" + kArrow + url + "/f1.txt" + kAllWritten);
    QCOMPARE(undoLines[2], url + "/p3.txt" + kArrow + url + "/f3.txt" + kAllWritten);

    QCOMPARE(Listed(*server_, share, folder, false),
             (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt", "p2.txt"}));
    const ShareFiles after = Infos(share, folder, {"f1.txt", "f2.txt", "f3.txt", "p2.txt"}, false);
    for (const auto& [name, was] : before) ExpectAsBefore(after.at(name), was);
    ExpectAsBefore(after.at("p2.txt"), heldBefore);
    QCOMPARE(Content(held), std::string("keep me"));
    QCOMPARE(Content(server_->ShareDir(share) + "/" + folder + "/f3.txt"), std::string("content 3"));
  }

  // A run that reaches a share first asks for its sign-in itself: the list's
  // entries came without a look at the share (here set straight into the
  // list). While the run holds back every input to the main window, the
  // sign-in dialog takes the typing and the click on its button, and the run
  // goes on to convert the files on the server.
  void signInAskedDuringARunTakesItsInput() {
    const std::string share = SmbServer::kAuthShare;
    const std::string folder = "asked";
    const ShareFiles before = MakeShareFolder(share, folder, true);
    form_ = std::make_unique<TMainForm>();
    Show();
    const Text url = server_->Url(share) + "/" + folder;
    Box()->AddRange({url + "/f1.txt", url + "/f2.txt", url + "/f3.txt"});
    SetOptions();
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());

    int signIns = 0;
    QString typedUser;
    std::vector<Text> lines;
    ModalAnswerer answerer({[&](QWidget* modal) {
                              auto* dialog = qobject_cast<TSmbSignInDialog*>(modal);
                              QVERIFY(dialog);
                              ++signIns;
                              QCOMPARE(Control<QPushButton>("mpBbtnChange")->text(), QStringLiteral("中止"));
                              QTest::keyClicks(dialog->UserBox(), QString::fromLatin1(SmbServer::kUser));
                              QTest::keyClicks(dialog->PasswordBox(), QString::fromLatin1(SmbServer::kPassword));
                              typedUser = dialog->UserBox()->text();
                              QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("mpBbtnSignIn")),
                                                Qt::LeftButton);
                            },
                            ReadResultAndClose(lines)});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    QCOMPARE(answerer.Unexpected(), 0);
    QCOMPARE(answerer.Left(), std::size_t(0));
    QCOMPARE(signIns, 1);
    QCOMPARE(typedUser, QString::fromLatin1(SmbServer::kUser));
    QCOMPARE(lines, (std::vector<Text>{url + "/f1.txt" + kArrow + url + "/p1.txt" + kAllWritten,
                                       url + "/f2.txt" + kArrow + url + "/p2.txt" + kAllWritten,
                                       url + "/f3.txt" + kArrow + url + "/p3.txt" + kAllWritten}));
    QCOMPARE(Listed(*server_, share, folder, true), (std::vector<std::string>{"p1.txt", "p2.txt", "p3.txt"}));
    const ShareFiles converted = Infos(share, folder, {"p1.txt", "p2.txt", "p3.txt"}, true);
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      ExpectConverted(converted.at("p" + n + ".txt"), before.at("f" + n + ".txt"));
    }
    QCOMPARE(Registered(), std::vector<Text>{});
  }
};

QTEST_MAIN(SmbRunTest)
#include "SmbRunTest.moc"
