// The sign-in dialog for a share that refuses a guest: its boxes, the answer
// it gives, and the whole way through the SMB backend to a real server that
// asks for a user and password.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

#include "components/SmbSignIn.h"
#include "engine/os/Os.h"
#include "tests/engine/SmbServer.h"

using namespace namoru;

namespace {

// Runs answer on the modal dialog once it is up.
void WhenDialogOpens(std::function<void(TSmbSignInDialog*)> answer) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer, poll] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<TSmbSignInDialog*>(w); d && d->isVisible()) {
        answer(d);
        return;
      }
    }
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// Types each character as a key press carrying it (Japanese included).
void Type(QWidget* box, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(box, &release);
  }
}

void TypeAndSignIn(TSmbSignInDialog* d, const QString& user, const QString& domain, const QString& password) {
  d->UserBox()->clear();
  Type(d->UserBox(), user);
  Type(d->DomainBox(), domain);
  Type(d->PasswordBox(), password);
  QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("mpBbtnSignIn")), Qt::LeftButton);
}

}  // namespace

class SmbSignInTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { SetActiveCodePage(CodePage::Utf8); }

  void boxesAreNamedAndThePasswordHidden() {
    TSmbSignInDialog d(nullptr, "server", "share", "taro");
    QCOMPARE(d.UserBox()->accessibleName(), QStringLiteral("ユーザー名"));
    QCOMPARE(d.DomainBox()->accessibleName(), QStringLiteral("ドメイン"));
    QCOMPARE(d.PasswordBox()->accessibleName(), QStringLiteral("パスワード"));
    QCOMPARE(d.PasswordBox()->echoMode(), QLineEdit::Password);
    QCOMPARE(d.UserBox()->text(), QStringLiteral("taro"));
    QVERIFY(d.findChild<QPushButton*>(QStringLiteral("mpBbtnCancel")) != nullptr);
    // Taking the answer empties the password box.
    Type(d.PasswordBox(), QStringLiteral("pw"));
    QCOMPARE(d.TakeCredentials().password.Value(), std::string("pw"));
    QVERIFY(d.PasswordBox()->text().isEmpty());
  }

  void signInGivesWhatWasTyped() {
    WhenDialogOpens([&](TSmbSignInDialog* d) {
      TypeAndSignIn(d, QStringLiteral("EXAMPLE\\hanako"), QString(), QStringLiteral("秘密 pw"));
    });
    std::optional<SmbCredentials> c = AskSmbCredentials(nullptr, "server", "share", "");
    QVERIFY(c.has_value());
    QCOMPARE(QString::fromStdString(c->user), QStringLiteral("hanako"));
    QCOMPARE(QString::fromStdString(c->domain), QStringLiteral("EXAMPLE"));
    QCOMPARE(QString::fromStdString(c->password.Value()), QStringLiteral("秘密 pw"));
  }

  void cancelGivesNothing() {
    WhenDialogOpens([](TSmbSignInDialog* d) {
      Type(d->PasswordBox(), QStringLiteral("typed"));
      QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("mpBbtnCancel")), Qt::LeftButton);
    });
    QVERIFY(!AskSmbCredentials(nullptr, "server", "share", "").has_value());
    WhenDialogOpens([](TSmbSignInDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QVERIFY(!AskSmbCredentials(nullptr, "server", "share", "").has_value());
  }

  // A share that refuses a guest: the dialog is asked, the typed password signs in.
  void signsInToARealServer() {
    test::SmbServer server;
    if (!server.Reason().empty()) QSKIP(server.Reason().c_str());
    std::ofstream(server.ShareDir(test::SmbServer::kAuthShare) + "/f.txt") << "x";
    const Text path = server.Url(test::SmbServer::kAuthShare) + "/f.txt";
    TheSmbBackend().Disconnect();
    TheSmbBackend().SetCredentials(std::nullopt);
    InstallSmbSignIn(nullptr);
    int asked = 0;
    WhenDialogOpens([&](TSmbSignInDialog* d) {
      ++asked;
      TypeAndSignIn(d, QString::fromLatin1(test::SmbServer::kUser), QString(),
                    QString::fromLatin1(test::SmbServer::kPassword));
    });
    QVERIFY(TheOs().SetFileAttributes(path, kAttrHidden).ok());
    QCOMPARE(asked, 1);
    QCOMPARE(server.AllInfo(test::SmbServer::kAuthShare, "f.txt", true).attributes, 0x2u);
    // Signed in: the next operation asks nothing.
    QCOMPARE(TheOs().GetFileAttributes(path), kAttrHidden);
    QCOMPARE(asked, 1);
    TheSmbBackend().SetPrompt(nullptr);
    TheSmbBackend().Disconnect();
  }
};

QTEST_MAIN(SmbSignInTest)
#include "SmbSignInTest.moc"
