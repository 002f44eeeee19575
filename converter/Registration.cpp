#include "Registration.h"

#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "components/QtText.h"
#include "components/Scrolllistbox.h"
#include "engine/FolderWalk.h"
#include "engine/Path.h"
#include "engine/os/Os.h"
#include "engine/os/SmbPath.h"

namespace namoru {

namespace {

bool IsFolder(const Text& path) { return TheOs().IsFolder(path).value_or(false); }

// "<folder> フォルダ内のファイルを選択しますか？" with Yes, No and Cancel, Yes the
// default; in front of the window when it is shown, on its own before.
FolderAnswer AskAboutFolder(QWidget& form, const Text& folder) {
  if (form.isVisible()) {
    form.raise();
    form.activateWindow();
  }
  QMessageBox question(QMessageBox::NoIcon, QStringLiteral("ナモル"),
                       ToQString(folder + SysText(" フォルダ内のファイルを選択しますか？")),
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, form.isVisible() ? &form : nullptr);
  question.setDefaultButton(QMessageBox::Yes);
  question.setWindowModality(Qt::ApplicationModal);
  switch (question.exec()) {
    case QMessageBox::Yes: return FolderAnswer::Yes;
    case QMessageBox::Cancel: return FolderAnswer::Cancel;
    default: return FolderAnswer::No;
  }
}

}  // namespace

std::vector<Text> PathsFromUriList(const QByteArray& uriList) {
  std::vector<Text> paths;
  for (QByteArray line : uriList.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (IsSmbPath(std::string_view(line.constData(), static_cast<std::size_t>(line.size())))) {
      // A file on a share, as a file manager browsing it names it: decoded
      // into the program's code page; one that cannot be is left out.
      if (std::optional<Text> path = DecodeSmbArgument(ToText(line))) paths.push_back(*path);
      continue;
    }
    if (!line.startsWith("file:")) continue;
    QByteArray rest = line.mid(5);
    if (rest.startsWith("//")) {
      rest = rest.mid(2);
      const qsizetype slash = rest.indexOf('/');
      if (slash < 0) continue;
      const QByteArray host = rest.left(slash);
      // Another machine's file is no local path.
      if (!host.isEmpty() && host != "localhost") continue;
      rest = rest.mid(slash);
    }
    // Percent-decoded to bytes, never through QString: a name that is no valid
    // text keeps its bytes and still names its file.
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest);
    if (!bytes.isEmpty()) paths.push_back(ToText(bytes));
  }
  return paths;
}

std::vector<Text> PathsFromDrop(const QMimeData& mime) {
  if (mime.hasFormat(QStringLiteral("text/uri-list"))) {
    return PathsFromUriList(mime.data(QStringLiteral("text/uri-list")));
  }
  std::vector<Text> paths;
  for (const QUrl& url : mime.urls()) {
    if (url.isLocalFile()) {
      paths.push_back(ToText(QFile::encodeName(url.toLocalFile())));
    } else if (std::optional<Text> path = DecodeSmbArgument(ToText(url.toEncoded()))) {
      paths.push_back(*path);
    }
  }
  return paths;
}

Text PathFromArgument(const Text& arg, const Text& cwd) { return GetLongPath(MakeAbsolute(arg, cwd)); }

void RegisterPaths(QWidget& form, TScrollListBox& list, const std::vector<Text>& paths) {
  std::vector<Text> files;
  for (const Text& path : paths) {
    if (!IsFolder(path)) {
      files.push_back(path);
      continue;
    }
    // The files before the folder go in first, then the folder's own as each
    // of its folders is answered.
    list.AddRange(std::move(files));
    files.clear();
    FolderWalk walk([&form](const Text& folder) { return AskAboutFolder(form, folder); },
                    [&list](std::vector<Text> found) { list.AddRange(std::move(found)); });
    walk.Walk(path);
  }
  list.AddRange(std::move(files));
}

}  // namespace namoru
