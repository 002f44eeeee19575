#pragma once
// TSingleInstance keeps NamoruHelp to one copy per user. The first copy holds an
// flock on a lock file for its whole life; the kernel drops the lock when the
// process ends, however it ends, so a copy that crashed or was killed never
// blocks the next start. The first copy also listens on a per-user local socket,
// through which a later copy asks it to bring its window to the front.

#include <QObject>
#include <QString>

class QLocalServer;

namespace namoru {

enum eInstance {
  eInstFirst,      // this copy holds the lock and listens for raise requests
  eInstOther,      // another copy holds the lock
  eInstUnguarded,  // no lock file could be used: this copy runs unguarded
};

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstance(QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Takes the lock; as the first copy, starts listening for raise requests.
  eInstance Acquire();
  // As a later copy: asks the copy holding the lock to raise its window.
  // False when that copy could not be reached.
  bool AskFirstToRaise(int timeoutMs = 3000) const;

  // $XDG_RUNTIME_DIR/NamoruHelp.lock, else NamoruHelp-<uid>.lock in the
  // temporary folder; the socket lies beside it with ".sock".
  static QString LockPath();
  static QString ServerPath();

 signals:
  void RaiseRequested();

 private:
  void Listen();

  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace namoru
