// Stands in for Namoru in an installed bin folder: builds the converter's main
// window, prints the help program path it uses, and clicks its help button.

#include <QAbstractButton>
#include <QApplication>

#include <cstdio>

#include "converter/Main.h"
#include "engine/Text.h"

int main(int argc, char* argv[]) {
  namoru::InitCodePageFromLocale();
  QApplication app(argc, argv);
  namoru::TMainForm form;
  std::printf("%s\n", form.HelpProgramPath().c_str());
  auto* help = form.findChild<QAbstractButton*>(QStringLiteral("mpBtnHelp"));
  if (help == nullptr) return 2;
  help->click();
  return 0;
}
