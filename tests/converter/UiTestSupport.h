#pragma once
// Helpers for the window tests: modal boxes answered from the test, real files
// in a temporary folder, and drops as the window receives them.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/Text.h"

namespace namoru::test {

// Every run of the window keeps a journal in the state folder: the runs of a
// test program keep theirs in a temporary folder of its own, never the user's,
// removed when the program ends.
inline const struct TestStateHome {
  TestStateHome() {
    if (folder.isValid()) qputenv("XDG_STATE_HOME", QFile::encodeName(folder.path()));
  }
  QTemporaryDir folder;
} testStateHome;

// Answers the modal windows that open while it lives, one action per window in
// the order they open, and records each message box it saw. A window that opens
// when no action is left is closed with Esc and counted as unexpected.
class ModalAnswerer : public QObject {
 public:
  using Action = std::function<void(QWidget* modal)>;

  struct Box {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
  };

  explicit ModalAnswerer(std::deque<Action> actions = {}) : actions_(std::move(actions)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
  }

  void Add(Action action) { actions_.push_back(std::move(action)); }

  const std::vector<Box>& Boxes() const { return boxes_; }
  QStringList Texts() const {
    QStringList texts;
    for (const Box& box : boxes_) texts << box.text;
    return texts;
  }
  int Unexpected() const { return unexpected_; }
  std::size_t Left() const { return actions_.size(); }

  // An action that clicks the given button of a message box.
  static Action Click(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box && box->button(button)) box->button(button)->click();
    };
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || handled_.contains(modal)) return;
    handled_.append(QPointer<QWidget>(modal));
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
    }
    if (actions_.empty()) {
      ++unexpected_;
      QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
      return;
    }
    Action action = std::move(actions_.front());
    actions_.pop_front();
    action(modal);
  }

  QTimer timer_;
  std::deque<Action> actions_;
  QList<QPointer<QWidget>> handled_;
  std::vector<Box> boxes_;
  int unexpected_ = 0;
};

// The bytes of a QString path made of UTF-8 text (the temporary folders are).
inline Text PathText(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Creates a file (and its folders) under root with some content; returns its path.
inline Text MakeFile(const Text& root, const Text& relative, const std::string& content = "x") {
  const Text path = root + "/" + relative;
  const auto slash = path.rfind('/');
  QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(path.substr(0, slash))));
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

inline Text MakeFolder(const Text& root, const Text& relative) {
  const Text path = root + "/" + relative;
  QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(path)));
  return path;
}

// A text/uri-list of the paths, each percent-encoded from its bytes.
inline QByteArray UriList(const std::vector<Text>& paths) {
  QByteArray list;
  for (const Text& path : paths) {
    list += "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
  }
  return list;
}

// The control of that object name in window; the test ends at once without it.
template <typename T>
T* Find(const QObject* window, const char* name) {
  T* control = window->findChild<T*>(QString::fromLatin1(name));
  if (!control) qFatal("no control %s", name);
  return control;
}

// Delivers a drop of the paths to the widget as the window system would.
inline void DropOn(QWidget* target, const std::vector<Text>& paths) {
  QMimeData mime;
  mime.setData(QStringLiteral("text/uri-list"), UriList(paths));
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

// Drops the paths on the window and lets it register them (a drop is handled
// once the window system has been answered). For paths that raise no folder
// question.
inline void DropAndRegister(QWidget* window, const std::vector<Text>& paths) {
  DropOn(window, paths);
  QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
}

}  // namespace namoru::test
