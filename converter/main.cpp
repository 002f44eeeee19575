// Namoru, the converter: the main window registers the paths of the command
// line, the result window waits hidden for the first run.

#include <QTranslator>

#include <exception>
#include <vector>

#include "Application.h"
#include "ErrorDisplay.h"
#include "Main.h"
#include "components/AppStartup.h"
#include "components/SmbSignIn.h"
#include "components/UiFont.h"
#include "engine/Errors.h"
#include "engine/Text.h"
#include "result/Log.h"

int main(int argc, char* argv[]) {
  namoru::InitCodePageFromLocale();

  // Every argument is a path to register, as its bytes: the program takes no
  // options, so Qt is not given the arguments to interpret as its own.
  std::vector<namoru::Text> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};

  namoru::BeginStart("Namoru");
  namoru::TConverterApplication app(qtArgc, qtArgv);
  namoru::EndStart();
  QApplication::setApplicationName(QStringLiteral("Namoru"));
  // The desktop entry it was started from, so a dock matches the window to it.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.namoru.Namoru"));
  QApplication::setFont(namoru::UiFont(12));

  // The whole interface is Japanese, including what Qt draws itself, whatever
  // the locale.
  QTranslator qtJapanese;
  namoru::LoadQtJapanese(qtJapanese);

  try {
    // A share that refuses a guest asks for a user and password: over the
    // desktop while the command line's paths are registered, then over the window.
    namoru::InstallSmbSignIn(nullptr);
    namoru::TMainForm mainForm(args);
    // A handler of the start-up's folder questions failed: the program ends.
    if (app.Failed()) return namoru::kExitHandlerError;
    namoru::InstallSmbSignIn(&mainForm);
    namoru::TLogForm logForm(&mainForm);
    mainForm.SetLogForm(&logForm);
    mainForm.show();
    return app.Exec();
  } catch (const namoru::ConversionError& error) {
    // Start-up itself failed (not a handler): shown, and the program ends as
    // it always has.
    namoru::ShowExceptionDisplay(nullptr, error.Message());
  } catch (const std::exception& error) {
    namoru::ShowExceptionDisplay(nullptr, namoru::Text(error.what()));
  }
  return 0;
}
