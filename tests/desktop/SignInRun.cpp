// The converter's main window over three files of a share that asks for a user
// and password, for the real-input test of a sign-in that a run asks for: a
// private Samba server holds the files, and they stand in the list without a
// look at the share (as entries whose share has not been reached yet), so the
// run's first file asks for the sign-in. The test drives the windows from the
// display server.
//
//   desktop_SignInRun
// Prints "share PATH" (the shared folder on the local disk), "user NAME" and
// "password WORD", then "ready" once the window is shown; ends with exit code 0
// when the window closes, 77 when the server cannot start (the reason on
// standard output).

#include <QApplication>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "components/Scrolllistbox.h"
#include "components/SmbSignIn.h"
#include "converter/Main.h"
#include "engine/Text.h"
#include "result/Log.h"
#include "tests/engine/SmbServer.h"

int main(int argc, char** argv) {
  namoru::SetActiveCodePage(namoru::CodePage::Utf8);
  namoru::test::SmbServer server;
  if (!server.Reason().empty()) {
    std::printf("SKIPPED: %s\n", server.Reason().c_str());
    return 77;
  }
  const std::string share = namoru::test::SmbServer::kAuthShare;
  const std::string folder = server.ShareDir(share) + "/run";
  if (::mkdir(folder.c_str(), 0755) != 0) return 2;
  std::vector<namoru::Text> entries;
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) {
    std::ofstream(folder + "/" + name) << "content of " << name;
    entries.push_back(server.Url(share) + "/run/" + name);
  }

  QApplication app(argc, argv);
  namoru::TMainForm form;
  namoru::InstallSmbSignIn(&form);
  namoru::TLogForm log(&form);
  form.SetLogForm(&log);
  form.findChild<namoru::TScrollListBox*>(QStringLiteral("mpScrollListBox"))->AddRange(entries);
  form.show();
  std::printf("share %s\nuser %s\npassword %s\nready\n", folder.c_str(), namoru::test::SmbServer::kUser,
              namoru::test::SmbServer::kPassword);
  std::fflush(stdout);
  return app.exec();
}
