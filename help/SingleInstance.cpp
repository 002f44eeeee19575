#include "help/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>

namespace namoru {

namespace {

// The per-user runtime folder is private to its user by definition; the shared
// temporary folder is not, so there the names carry the user id.
QString BasePath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
    return QDir(runtime).filePath(QStringLiteral("NamoruHelp"));
  }
  return QDir(QDir::tempPath()).filePath(QStringLiteral("NamoruHelp-%1").arg(::getuid()));
}

}  // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
  if (server_ != nullptr) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString TSingleInstance::LockPath() { return BasePath() + QStringLiteral(".lock"); }

QString TSingleInstance::ServerPath() { return BasePath() + QStringLiteral(".sock"); }

eInstance TSingleInstance::Acquire() {
  const QByteArray path = QFile::encodeName(LockPath());
  // O_NOFOLLOW: in a shared temporary folder another user could plant a link
  // here to make us create or lock a file of their choosing.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return eInstUnguarded;
  struct stat st {};
  // A file that someone else planted is not our lock: locking it would let its
  // owner keep the help viewer from ever starting.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return eInstUnguarded;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? eInstOther : eInstUnguarded;
  }
  lockFd_ = fd;
  Listen();
  return eInstFirst;
}

void TSingleInstance::Listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file left here belongs to a copy that is
  // gone (killed before it could remove it) and would refuse our listen.
  QLocalServer::removeServer(ServerPath());
  if (!server_->listen(ServerPath())) return;  // runs on, just cannot be raised
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      // The connection is the request; nothing is read from it.
      peer->disconnectFromServer();
      peer->deleteLater();
      emit RaiseRequested();
    }
  });
}

bool TSingleInstance::AskFirstToRaise(int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(ServerPath());
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

}  // namespace namoru
