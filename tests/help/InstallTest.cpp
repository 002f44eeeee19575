// cmake --install into temporary prefixes: the programs side by side, the
// desktop entry (valid, naming the installed program) and its icon.

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

    int exitCode = 0;
    const QString log = Run(QStringLiteral(NAMORU_CMAKE),
                            {QStringLiteral("--install"), QStringLiteral(NAMORU_BUILD_DIR),
                             QStringLiteral("--prefix"), prefix},
                            &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(log));

    // The help button looks for NamoruHelp beside Namoru: all in one folder.
    const QDir bin(prefix + QStringLiteral("/" NAMORU_BINDIR));
    for (const QString& program : QStringLiteral(NAMORU_PROGRAMS).split(QLatin1Char(','))) {
      const QFileInfo file(bin.filePath(program));
      QVERIFY2(file.isFile() && file.isExecutable(), qPrintable(file.filePath()));
    }

    const QString data = prefix + QStringLiteral("/" NAMORU_DATADIR);
    QVERIFY(QFileInfo(data + QStringLiteral("/icons/hicolor/scalable/apps/namoru.svg")).isFile());

    const QString entry = data + QStringLiteral("/applications/namoru.desktop");
    const QStringList lines = DesktopLines(entry);
    QVERIFY2(!lines.isEmpty(), qPrintable(entry));
    QString program = temp.path() + QLatin1Char('/') + execInPrefix + QStringLiteral("/" NAMORU_BINDIR "/Namoru");
    if (quoted) program = QLatin1Char('"') + program + QLatin1Char('"');
    QVERIFY(lines.contains(QStringLiteral("Exec=") + program + QStringLiteral(" %F")));
    QVERIFY(lines.contains(QStringLiteral("Name[ja]=ナモル")));
    QVERIFY(lines.contains(QStringLiteral("Icon=namoru")));
    QVERIFY(lines.contains(QStringLiteral("MimeType=application/octet-stream;inode/directory;")));

    const QString validator = QStringLiteral(NAMORU_DESKTOP_FILE_VALIDATE);
    QVERIFY2(!validator.isEmpty() && !validator.endsWith(QLatin1String("-NOTFOUND")),
             "desktop-file-validate is missing (Debian package desktop-file-utils)");
    const QString verdict = Run(validator, {entry}, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(verdict));
    QVERIFY2(!verdict.contains(QLatin1String("error")), qPrintable(verdict));
  }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "InstallTest.moc"
