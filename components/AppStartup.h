#pragma once
// What both programs do as they start, before any window: Qt's own texts in
// Japanese whatever the locale, and one clear line on standard error, with a
// non-zero exit, where Qt would otherwise abort with a core dump because no
// display can be opened. Header only, on Qt alone, so that the help viewer
// shares it without linking anything of the converter.

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <QtGlobal>

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace namoru {

// Loads Qt's Japanese translation into translator and installs it; nothing
// happens where the translation is not installed.
inline void LoadQtJapanese(QTranslator& translator) {
  if (translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator);
  }
}

namespace startup_detail {

// UTF-8 text in the locale's code page (Shift_JIS under ja_JP.sjis); as it
// stands where it cannot be converted.
inline std::string InLocaleCodePage(const std::string& utf8) {
  iconv_t cd = iconv_open(nl_langinfo(CODESET), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return utf8;
  out.resize(out.size() - outLeft);
  return out;
}

struct StartState {
  std::string program;
  QtMessageHandler previous = nullptr;
  std::vector<std::pair<QtMsgType, QString>> held;
  bool starting = false;
};

inline StartState& State() {
  static StartState state;
  return state;
}

inline void DuringStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  StartState& state = State();
  if (!state.starting) {
    if (state.previous) state.previous(type, context, message);
    return;
  }
  if (type == QtFatalMsg) {
    // The only fatal message while the application object is made is the one
    // about the platform: no display could be opened.
    const std::string line = InLocaleCodePage(
        state.program + ": 画面を開けません。DISPLAY または WAYLAND_DISPLAY を確かめてください。\n");
    const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(ignored);
    std::_Exit(1);
  }
  // Qt's warnings of the attempt stay back; they are given out once the start
  // succeeded, and dropped when it did not, so the line above stands alone.
  state.held.emplace_back(type, message);
}

}  // namespace startup_detail

// Call right before the QApplication is made, and EndStart right after.
inline void BeginStart(const char* program) {
  std::setlocale(LC_CTYPE, "");
  startup_detail::StartState& state = startup_detail::State();
  state.program = program;
  state.starting = true;
  state.previous = qInstallMessageHandler(startup_detail::DuringStart);
}

inline void EndStart() {
  startup_detail::StartState& state = startup_detail::State();
  state.starting = false;
  qInstallMessageHandler(state.previous);
  const QMessageLogContext context;
  for (const auto& [type, message] : state.held) {
    if (state.previous) {
      state.previous(type, context, message);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(message));
    }
  }
  state.held.clear();
}

}  // namespace namoru
