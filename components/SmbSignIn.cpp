/*
 * Asks the user for the credentials of a share and hands them to the SMB backend as UTF-8.
 * InstallSmbSignIn registers a callback; when the backend calls it, AskSmbCredentials runs the
 * dialog modally and, on acceptance, calls TakeCredentials, which reads the boxes and empties the
 * password box. Cancelling, or leaving no user name, yields no credentials.
 */
#include "components/SmbSignIn.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <string.h>

#include "components/QtText.h"

namespace namoru {

namespace {

std::string Utf8(const QString& text) {
  QByteArray bytes = text.toUtf8();
  std::string out(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // The converted bytes may be a password, so they are zeroed before the array is freed;
  // explicit_bzero is used because a plain memset just before the release could be optimized away.
  explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
  return out;
}

QLineEdit* Box(QWidget* parent, const char* name, const QString& accessible) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(accessible);
  return box;
}

}  // namespace

TSmbSignInDialog::TSmbSignInDialog(QWidget* parent, const Text& server, const Text& share, const Text& user)
    : QDialog(parent) {
  setObjectName(QStringLiteral("SmbSignIn"));
  setWindowTitle(QStringLiteral("共有フォルダへのサインイン"));
  setModal(true);
  message_ = new QLabel(QStringLiteral("\\\\%1\\%2 はゲストでは使えません。サインインしてください。")
                            .arg(ToQString(server), ToQString(share)),
                        this);
  message_->setObjectName(QStringLiteral("mpLblMessage"));
  message_->setWordWrap(true);
  user_ = Box(this, "mpEdtUser", QStringLiteral("ユーザー名"));
  user_->setText(ToQString(user));
  domain_ = Box(this, "mpEdtDomain", QStringLiteral("ドメイン"));
  password_ = Box(this, "mpEdtPassword", QStringLiteral("パスワード"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("ユーザー名"), user_);
  form->addRow(QStringLiteral("ドメイン"), domain_);
  form->addRow(QStringLiteral("パスワード"), password_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("サインイン"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("mpBbtnSignIn"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("mpBbtnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A rejected or closed dialog keeps no password either.
  connect(this, &QDialog::rejected, this, [this] { WipePassword(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message_);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // With a user name filled in already, only the password is likely to be missing, so typing
  // starts there.
  if (user.empty()) {
    user_->setFocus();
  } else {
    password_->setFocus();
  }
}

// Covers a dialog that was accepted but never asked for its credentials. The child boxes still
// exist here, as QWidget deletes them only after this body has run.
TSmbSignInDialog::~TSmbSignInDialog() { WipePassword(); }

void TSmbSignInDialog::WipePassword() {
  if (!password_) return;
  // Overwrite the box's text before clearing it, so the typed characters do
  // not stay behind in the buffer Qt frees.
  password_->setText(QString(password_->text().size(), QLatin1Char(' ')));
  password_->clear();
}

// Good for one call per sign-in: the password is read before the wipe, so a second call returns an
// empty one. The password is not trimmed, since spaces can belong to it.
SmbCredentials TSmbSignInDialog::TakeCredentials() {
  SmbCredentials c;
  c.user = Utf8(user_->text().trimmed());
  c.domain = Utf8(domain_->text().trimmed());
  c.password = Secret(Utf8(password_->text()));
  WipePassword();
  // "DOMAIN\user" in the user box names the domain as well.
  const std::size_t sep = c.user.find_first_of("\\/");
  if (sep != std::string::npos) {
    // A filled domain box wins over the prefix, which is cut from the user either way. "WORK\taro"
    // has its separator at 4, giving domain "WORK" and user "taro"; "WORK\" leaves the user empty.
    if (c.domain.empty()) c.domain = c.user.substr(0, sep);
    c.user = c.user.substr(sep + 1);
  }
  return c;
}

std::optional<SmbCredentials> AskSmbCredentials(QWidget* parent, const Text& server, const Text& share,
                                                const Text& user) {
  TSmbSignInDialog dialog(parent, server, share, user);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  SmbCredentials c = dialog.TakeCredentials();
  if (c.user.empty()) return std::nullopt;
  return c;
}

void InstallSmbSignIn(QWidget* parent) {
  // The callback can outlive the window. QPointer turns null when the window is destroyed, and the
  // dialog then opens without a parent.
  QPointer<QWidget> owner(parent);
  TheSmbBackend().SetPrompt([owner](const Text& server, const Text& share, const Text& user) {
    return AskSmbCredentials(owner.data(), server, share, user);
  });
}

}  // namespace namoru
