// Both programs started where no display can be opened: one clear line on
// standard error in the locale's code page and a non-zero exit, never an abort.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

constexpr int kWaitMs = 60000;

const char kMessageUtf8[] = ": 画面を開けません。DISPLAY または WAYLAND_DISPLAY を確かめてください。\n";

// The bytes of the message as the program writes them under locale.
QByteArray Expected(const QByteArray& program, const QByteArray& locale) {
  const QByteArray utf8 = program + kMessageUtf8;
  if (locale.endsWith("sjis")) {
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                          QStringLiteral("CP932")});
    iconv.write(utf8);
    iconv.closeWriteChannel();
    iconv.waitForFinished(kWaitMs);
    return iconv.readAllStandardOutput();
  }
  return utf8;
}

}  // namespace

class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void WithoutDisplay_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("display");
    for (const char* locale : {"ja_JP.sjis", "C.UTF-8"}) {
      for (const QString& display : {QString(), QStringLiteral(":93")}) {
        const QByteArray tag = QByteArray(locale) + (display.isEmpty() ? " unset" : " unreachable");
        QTest::newRow("Namoru " + tag) << QStringLiteral(NAMORU_CONVERTER_PROGRAM) << QByteArray("Namoru") << QByteArray(locale)
                                        << display;
        QTest::newRow("NamoruHelp " + tag) << QStringLiteral(NAMORU_HELP_PROGRAM) << QByteArray("NamoruHelp")
                                            << QByteArray(locale) << display;
      }
    }
  }

  void WithoutDisplay() {
    QFETCH(QString, program);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, locale);
    QFETCH(QString, display);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    // A display number nobody serves: the connection is refused.
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {});
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);  // no abort, no core
    QVERIFY(process.exitCode() != 0);
    QCOMPARE(process.readAllStandardError(), Expected(name, locale));
  }
};

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "ProgramStartTest.moc"
