// One help viewer per user, shown with real NamoruHelp processes under the
// offscreen platform, each test with a runtime folder of its own.

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "help/SingleInstance.h"

using namoru::eInstance;
using namoru::TSingleInstance;

namespace {

constexpr int kWaitMs = 15000;

bool Listening(const QString& serverPath) {
  QLocalSocket socket;
  socket.connectToServer(serverPath);
  const bool connected = socket.waitForConnected(200);
  socket.abort();
  return connected;
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
  }

  void cleanup() {
    for (auto& process : processes_) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(kWaitMs);
      }
    }
    processes_.clear();
    runtime_.reset();
  }

  void pathsLieInTheRuntimeFolder() {
    QCOMPARE(TSingleInstance::LockPath(), runtime_->filePath(QStringLiteral("NamoruHelp.lock")));
    QCOMPARE(TSingleInstance::ServerPath(), runtime_->filePath(QStringLiteral("NamoruHelp.sock")));
  }

  void secondStartExitsWithOne() {
    QProcess& first = Start();
    QTRY_VERIFY_WITH_TIMEOUT(Listening(TSingleInstance::ServerPath()), kWaitMs);
    QCOMPARE(ModeOf(TSingleInstance::LockPath()), mode_t(0600));

    QProcess& second = Start();
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(first.state(), QProcess::Running);
  }

  // Started by a program whose error output is a pipe that has since been
  // closed, the viewer survives its next warning (here the offscreen platform's
  // complaint that it cannot raise a window, on each raise request).
  void closedErrorPipeDoesNotEndTheViewer() {
    // The viewer's output and errors go into a pipe read by a program that ends
    // at once without reading.
    processes_.push_back(std::make_unique<QProcess>());
    QProcess& reader = *processes_.back();
    processes_.push_back(std::make_unique<QProcess>());
    QProcess& first = *processes_.back();
    first.setProcessEnvironment(env_);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.setStandardOutputProcess(&reader);
    reader.start(QStringLiteral("true"), {});
    first.start(QStringLiteral(NAMORU_HELP_PROGRAM), {});
    QVERIFY(first.waitForStarted(kWaitMs));
    QVERIFY(reader.waitForFinished(kWaitMs));
    // Reaching the viewer is itself a raise request, and each one warns.
    QTRY_VERIFY_WITH_TIMEOUT(Listening(TSingleInstance::ServerPath()), kWaitMs);
    QVERIFY2(!first.waitForFinished(1000), "ended by the warning of a raise request");

    QProcess& second = Start();
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(!first.waitForFinished(1000), "ended by the warning of a raise request");
  }

  // The running copy is told to raise its window. Here the test process is that
  // copy, so the request can be seen arriving.
  void secondStartAsksTheFirstToRaise() {
    TSingleInstance guard;
    QCOMPARE(guard.Acquire(), namoru::eInstFirst);
    QSignalSpy raised(&guard, &TSingleInstance::RaiseRequested);

    QProcess& second = Start();
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(raised.count() == 1 || raised.wait(kWaitMs));
    QCOMPARE(raised.count(), 1);
  }

  // A copy killed outright leaves its lock file and socket behind; neither may
  // keep the next start from opening its window.
  void staleLockOfAKilledCopyDoesNotBlock() {
    QProcess& killed = Start();
    QTRY_VERIFY_WITH_TIMEOUT(Listening(TSingleInstance::ServerPath()), kWaitMs);
    killed.kill();  // SIGKILL: no chance to clean up
    QVERIFY(killed.waitForFinished(kWaitMs));
    QVERIFY(QFileInfo::exists(TSingleInstance::LockPath()));
    QVERIFY(QFileInfo::exists(TSingleInstance::ServerPath()));
    QVERIFY(!Listening(TSingleInstance::ServerPath()));

    QProcess& next = Start();
    QTRY_VERIFY_WITH_TIMEOUT(Listening(TSingleInstance::ServerPath()), kWaitMs);
    QCOMPARE(next.state(), QProcess::Running);

    QProcess& third = Start();
    QVERIFY(third.waitForFinished(kWaitMs));
    QCOMPARE(third.exitCode(), 1);
    QCOMPARE(next.state(), QProcess::Running);
  }

  // Without a runtime folder the lock goes to the temporary folder, under a name
  // that carries the user id.
  void withoutRuntimeFolderTheTemporaryFolderIsUsed() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    env_.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env_.insert(QStringLiteral("TMPDIR"), temp.path());
    const QString base = temp.filePath(QStringLiteral("NamoruHelp-%1").arg(::getuid()));

    QProcess& first = Start();
    QTRY_VERIFY_WITH_TIMEOUT(Listening(base + QStringLiteral(".sock")), kWaitMs);
    QCOMPARE(ModeOf(base + QStringLiteral(".lock")), mode_t(0600));
    QProcess& second = Start();
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(QDir(runtime_->path()).isEmpty());
  }

  // flock belongs to the open file, so two guards in one process see each other.
  void lockIsHeldForTheGuardsLife() {
    auto first = std::make_unique<TSingleInstance>();
    QCOMPARE(first->Acquire(), namoru::eInstFirst);
    TSingleInstance second;
    QCOMPARE(second.Acquire(), namoru::eInstOther);
    QVERIFY(second.AskFirstToRaise());
    first.reset();
    TSingleInstance third;
    QCOMPARE(third.Acquire(), namoru::eInstFirst);
  }

  // A link planted where the lock file goes is not followed: the guard gives up
  // rather than create or lock the file it points to.
  void plantedLinkIsNotFollowed() {
    const QString target = runtime_->filePath(QStringLiteral("victim"));
    QVERIFY(QFile::link(target, TSingleInstance::LockPath()));
    TSingleInstance guard;
    QCOMPARE(guard.Acquire(), namoru::eInstUnguarded);
    QVERIFY(!QFileInfo::exists(target));
  }

 private:
  QProcess& Start() {
    processes_.push_back(std::make_unique<QProcess>());
    QProcess& process = *processes_.back();
    process.setProcessEnvironment(env_);
    process.setProgram(QStringLiteral(NAMORU_HELP_PROGRAM));
    process.start();
    [&] { QVERIFY(process.waitForStarted(kWaitMs)); }();
    return process;
  }

  std::unique_ptr<QTemporaryDir> runtime_;
  QProcessEnvironment env_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
