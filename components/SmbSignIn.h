#pragma once
// The sign-in to a Windows or Samba share that refuses a guest: a Japanese
// dialog with ユーザー名, ドメイン and パスワード. The password goes from the
// box straight to the SMB backend's memory; the box is emptied when the dialog
// closes, and nothing is stored anywhere.

#include <QDialog>

#include <optional>

#include "engine/Text.h"
#include "engine/os/SmbBackend.h"

class QLineEdit;
class QLabel;

namespace namoru {

class TSmbSignInDialog : public QDialog {
  Q_OBJECT

 public:
  // server, share and the user the path names, in the active code page.
  TSmbSignInDialog(QWidget* parent, const Text& server, const Text& share, const Text& user);
  ~TSmbSignInDialog() override;

  // What was typed, once accepted; the password boxes are emptied by the call.
  SmbCredentials TakeCredentials();

  QLineEdit* UserBox() const { return user_; }
  QLineEdit* DomainBox() const { return domain_; }
  QLineEdit* PasswordBox() const { return password_; }

 private:
  void WipePassword();

  QLabel* message_;
  QLineEdit* user_;
  QLineEdit* domain_;
  QLineEdit* password_;
};

// Asks for credentials in the dialog; nothing when the user cancels.
std::optional<SmbCredentials> AskSmbCredentials(QWidget* parent, const Text& server, const Text& share,
                                                const Text& user);

// Makes the dialog the SMB backend's last way to sign in (after anonymous,
// guest and Kerberos), shown over parent.
void InstallSmbSignIn(QWidget* parent);

}  // namespace namoru
