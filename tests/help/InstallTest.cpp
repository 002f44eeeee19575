// cmake --install into temporary prefixes: the programs side by side, the
// desktop entry (valid, naming the installed program) and its icon, the
// software-centre entry, the manual pages and the shell completion.

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 120000;

QString Run(const QString& program, const QStringList& arguments, int* exitCode) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit) {
    *exitCode = -1;
  } else {
    *exitCode = process.exitCode();
  }
  return QString::fromUtf8(process.readAll());
}

QStringList DesktopLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

bool Install(const QString& prefix, QString* log) {
  int exitCode = 0;
  *log = Run(QStringLiteral(NAMORU_CMAKE),
             {QStringLiteral("--install"), QStringLiteral(NAMORU_BUILD_DIR), QStringLiteral("--prefix"), prefix},
             &exitCode);
  return exitCode == 0;
}

bool Listening(const QString& serverPath) {
  QLocalSocket socket;
  socket.connectToServer(serverPath);
  const bool connected = socket.waitForConnected(200);
  socket.abort();
  return connected;
}

// The processes running the program at path (a path of our own temporary
// prefix, so only what this test started).
QList<pid_t> ProcessesOf(const QString& path) {
  QList<pid_t> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == path) found.append(pid);
  }
  return found;
}

}  // namespace

class InstallTest : public QObject {
  Q_OBJECT

 private slots:
  void install_data() {
    QTest::addColumn<QString>("prefixName");
    QTest::addColumn<QString>("execInPrefix");  // how the Exec key must write the prefix's folder
    QTest::addColumn<bool>("quoted");
    QTest::newRow("plain prefix") << "prefix" << "prefix" << false;
    // Inside quotes $ is escaped, and the key's string escaping doubles the backslash.
    QTest::newRow("prefix with blank and dollar") << "my apps $x" << "my apps \\\\$x" << true;
  }

  void install() {
    QFETCH(QString, prefixName);
    QFETCH(QString, execInPrefix);
    QFETCH(bool, quoted);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString prefix = temp.filePath(prefixName);

    QString log;
    QVERIFY2(Install(prefix, &log), qPrintable(log));

    // The help button looks for NamoruHelp beside Namoru: all in one folder.
    const QDir bin(prefix + QStringLiteral("/" NAMORU_BINDIR));
    for (const QString& program : QStringLiteral(NAMORU_PROGRAMS).split(QLatin1Char(','))) {
      const QFileInfo file(bin.filePath(program));
      QVERIFY2(file.isFile() && file.isExecutable(), qPrintable(file.filePath()));
    }

    const QString data = prefix + QStringLiteral("/" NAMORU_DATADIR);
    QVERIFY(QFileInfo(data + QStringLiteral("/icons/hicolor/scalable/apps/namoru.svg")).isFile());
    // Where the desktop, man and bash-completion look for them.
    const QString manual = prefix + QStringLiteral("/" NAMORU_MANDIR);
    const QStringList files = {
        data + QStringLiteral("/metainfo/" NAMORU_APP_ID ".metainfo.xml"),
        data + QStringLiteral("/bash-completion/completions/namoru-batch"),
        manual + QStringLiteral("/man1/namoru-batch.1"),
        manual + QStringLiteral("/man1/Namoru.1"),
        manual + QStringLiteral("/man1/NamoruHelp.1"),
        manual + QStringLiteral("/ja/man1/namoru-batch.1"),
        manual + QStringLiteral("/ja/man1/Namoru.1"),
        manual + QStringLiteral("/ja/man1/NamoruHelp.1"),
    };
    for (const QString& file : files) QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));

    // The software centre finds the entry by its id.
    const QString entry = data + QStringLiteral("/applications/" NAMORU_APP_ID ".desktop");
    const QStringList lines = DesktopLines(entry);
    QVERIFY2(!lines.isEmpty(), qPrintable(entry));
    QString program = temp.path() + QLatin1Char('/') + execInPrefix + QStringLiteral("/" NAMORU_BINDIR "/Namoru");
    if (quoted) program = QLatin1Char('"') + program + QLatin1Char('"');
    QVERIFY(lines.contains(QStringLiteral("Exec=") + program + QStringLiteral(" %F")));
    QVERIFY(lines.contains(QStringLiteral("Name[ja]=ナモル")));
    QVERIFY(lines.contains(QStringLiteral("Icon=namoru")));
    // The window's class, so that docks and task bars take the entry's icon.
    QVERIFY(lines.contains(QStringLiteral("StartupWMClass=Namoru")));
    QVERIFY(lines.contains(QStringLiteral("MimeType=application/octet-stream;inode/directory;")));

    const QString validator = QStringLiteral(NAMORU_DESKTOP_FILE_VALIDATE);
    QVERIFY2(!validator.isEmpty() && !validator.endsWith(QLatin1String("-NOTFOUND")),
             "desktop-file-validate is missing (Debian package desktop-file-utils)");
    int exitCode = 0;
    const QString verdict = Run(validator, {entry}, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(verdict));
    QVERIFY2(!verdict.contains(QLatin1String("error")), qPrintable(verdict));
  }

  // The converter's window, run from the installed bin folder, starts the
  // NamoruHelp installed beside it when its help button is clicked.
  void helpButtonStartsTheInstalledHelp() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QString log;
    QVERIFY2(Install(temp.filePath(QStringLiteral("prefix")), &log), qPrintable(log));
    const QDir bin(temp.filePath(QStringLiteral("prefix/" NAMORU_BINDIR)));
    const QString probe = bin.filePath(QStringLiteral("Namoru-probe"));
    QVERIFY(QFile::copy(QStringLiteral(NAMORU_HELP_BUTTON_PROBE), probe));
    QVERIFY(QFile::setPermissions(probe, QFile::permissions(probe) | QFile::ExeOwner));
    const QString runtime = temp.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    window.setProcessEnvironment(env);
    // The help viewer inherits the window's output: a file, which outlives it.
    const QString output = temp.filePath(QStringLiteral("output"));
    window.setStandardOutputFile(output);
    window.setStandardErrorFile(temp.filePath(QStringLiteral("errors")));
    window.start(probe, {});
    QVERIFY(window.waitForFinished(kWaitMs));
    QCOMPARE(window.exitCode(), 0);
    const QString help = bin.filePath(QStringLiteral("NamoruHelp"));
    QFile printed(output);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(printed.readAll()).trimmed(), help);

    // The help viewer it started is up: it holds the lock and answers.
    QTRY_VERIFY_WITH_TIMEOUT(Listening(runtime + QStringLiteral("/NamoruHelp.sock")), kWaitMs);
    const QList<pid_t> started = ProcessesOf(help);
    QCOMPARE(started.size(), 1);
    ::kill(started.front(), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(ProcessesOf(help).isEmpty(), kWaitMs);
  }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "InstallTest.moc"
