/*
 * Checks the log's line layout, the local time it stamps, the switches that decide which lines are
 * kept, status updates, clearing on overflow and saving to a file. Each test builds its own TLog.
 * fixClock pins the clock so that formatted lines can be compared as exact text. The data
 * functions feed tag, level and expected text to their test through QFETCH.
 */
#include "config/Text.h"
#include "link/Log.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using kolva::TLog;

class TestLog : public QObject {
    Q_OBJECT
    static void fixClock(TLog& log) {
        // A fixed clock makes every line start "09:05:07 ", so the expected strings below can be
        // compared exactly.
        log.SetClock([] { return QTime(9, 5, 7); });
    }

private Q_SLOTS:
    void lineFormat_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        // The rows show how levels are named: 0 NORMAL, 1 WARNING, 2 ERROR, 3 SYSTEM, any other
        // value NORMAL. The level name is padded to 12 characters and the tag to 18.
        QTest::newRow("send") << "SEND" << 3 << "09:05:07 SYSTEM      SEND              01 03 ";
        QTest::newRow("normal") << "BILGI" << 0 << "09:05:07 NORMAL      BILGI             01 03 ";
        QTest::newRow("warning") << "X" << 1 << "09:05:07 WARNING     X                 01 03 ";
        QTest::newRow("error") << "Hata" << 2 << "09:05:07 ERROR       Hata              01 03 ";
        QTest::newRow("unknown level is normal")
            << "T" << 7 << "09:05:07 NORMAL      T                 01 03 ";
        // A 20-character tag is longer than its 18-character field and is not cut, so the message
        // follows it with no space between.
        QTest::newRow("long tag runs into message")
            << "ABCDEFGHIJKLMNOPQRST" << 0 << "09:05:07 NORMAL      ABCDEFGHIJKLMNOPQRST01 03 ";
    }
    void lineFormat() {
        QFETCH(QString, tag);
        QFETCH(int, level);
        QFETCH(QString, expected);
        TLog log;
        fixClock(log);
        // Level-3 lines are kept only with chLogAll set, so it is set here for the "send" row to
        // appear.
        log.chLogAll = true;
        log.Log(tag, QStringLiteral("01 03 "), quint8(level));
        QCOMPARE(log.Lines(), QStringList{expected});
    }

    // The time stamp's local time: the offset of the zone in force at that instant, summer
    // time included, whatever the offset of the second before was.
    void localTime_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("utcMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utc") << QByteArray("UTC0") << qint64(1700000000123) << "22:13:20.123";
        QTest::newRow("istanbul, past midnight")
            << QByteArray("<+03>-3") << qint64(1700000001000) << "01:13:21.000";
        QTest::newRow("central europe, winter")
            << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << qint64(1700000002500) << "23:13:22.500";
        QTest::newRow("central europe, summer")
            << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << qint64(1690000000456) << "06:26:40.456";
        QTest::newRow("west of utc, day before")
            << QByteArray("<-05>5") << qint64(1700000003999) << "17:13:23.999";
    }
    void localTime() {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, utcMs);
        QFETCH(QString, expected);
        // TZ is saved and then restored or unset, so that one row's zone does not carry over into
        // later rows or tests.
        const QByteArray old = qgetenv("TZ");
        const bool had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        const QTime t = TLog::LocalTimeAt(utcMs);
        // QDateTime's own conversion under the same TZ is the reference; LocalTimeAt must agree
        // with it.
        const QTime qt = QDateTime::fromMSecsSinceEpoch(utcMs).time();
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        QCOMPARE(t.toString(QStringLiteral("hh:mm:ss.zzz")), expected);
        QCOMPARE(t, qt);
    }

    void switches_data() {
        QTest::addColumn<bool>("chLog");
        QTest::addColumn<bool>("chLogAll");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("shown");
        QTest::newRow("off hides normal") << false << true << 0 << false;
        QTest::newRow("off hides system") << false << true << 3 << false;
        QTest::newRow("on shows error") << true << false << 2 << true;
        // Level 3 needs both chLog and chLogAll. Error lines need only chLog, and with chLog off
        // nothing is kept at any level.
        QTest::newRow("system needs both") << true << false << 3 << false;
        QTest::newRow("system with both") << true << true << 3 << true;
    }
    void switches() {
        QFETCH(bool, chLog);
        QFETCH(bool, chLogAll);
        QFETCH(int, level);
        QFETCH(bool, shown);
        TLog log;
        log.chLog = chLog;
        log.chLogAll = chLogAll;
        log.Log(QStringLiteral("T"), QStringLiteral("m"), quint8(level));
        QCOMPARE(log.Lines().size(), shown ? 1 : 0);
    }

    void bilgiUpdatesStatusEvenWhenLogOff() {
        TLog log;
        QSignalSpy spy(&log, &TLog::StatusChanged);
        log.chLog = false;
        // Bilgi sets the status text and emits StatusChanged once even with chLog off; only the
        // log line is skipped.
        log.Bilgi(QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        QCOMPARE(log.StatusText(), QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        QCOMPARE(spy.count(), 1);
        QVERIFY(log.Lines().isEmpty());
        log.chLog = true;
        log.Bilgi(QStringLiteral("x"));
        QCOMPARE(log.Lines().size(), 1);
        QVERIFY(log.Lines().first().contains(QStringLiteral("NORMAL      BILGI             x")));
    }

    void overflowEmptiesBeforeAppending() {
        TLog log;
        // MaxLines + 1 lines are all kept, so clearing happens only when the count already exceeds
        // MaxLines before a line is added.
        for (int i = 0; i < TLog::MaxLines + 1; ++i)
            log.Log(QStringLiteral("T"), QString::number(i), 0);
        QCOMPARE(log.Lines().size(), TLog::MaxLines + 1);
        // A dropped level-3 line still empties an overfull log.
        log.Log(QStringLiteral("SEND"), QStringLiteral("x"), 3);
        QCOMPARE(log.Lines().size(), 0);
        for (int i = 0; i < TLog::MaxLines + 1; ++i)
            log.Log(QStringLiteral("T"), QString::number(i), 0);
        // The log is full again at MaxLines + 1, so "last" goes into an emptied log and ends up as
        // its only line.
        log.Log(QStringLiteral("T"), QStringLiteral("last"), 0);
        QCOMPARE(log.Lines().size(), 1);
        QVERIFY(log.Lines().first().endsWith(QStringLiteral("last")));
        // Exactly 10000 lines are kept.
        TLog full;
        for (int i = 0; i < TLog::MaxLines; ++i)
            full.Log(QStringLiteral("T"), QString(), 0);
        // At exactly MaxLines lines the limit is not yet exceeded, so this line is appended
        // without clearing.
        full.Log(QStringLiteral("T"), QString(), 0);
        QCOMPARE(full.Lines().size(), TLog::MaxLines + 1);
    }

    void saveWritesCrLfWindows1254() {
        QTemporaryDir dir;
        TLog log;
        fixClock(log);
        log.Log(QStringLiteral("Hata"), QStringLiteral("Şifre ğüı"), 2);
        log.Log(QStringLiteral("BILGI"), QStringLiteral("ok"), 0);
        const QString path = dir.filePath(QStringLiteral("Log.TXT"));
        QVERIFY(log.SaveToFile(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The expected file is every line followed by CR LF, the whole text converted with
        // ToCp1254.
        QCOMPARE(bytes, kolva::ToCp1254(log.Lines().join(QStringLiteral("\r\n")) +
                                        QStringLiteral("\r\n")));
        // The non-ASCII letter at the start of the message must come out as one code-page byte,
        // not as a UTF-8 sequence.
        QVERIFY(bytes.contains("\xDE"
                               "ifre"));
        QString error;
        // Saving into a folder that does not exist fails and fills error, and the lines in memory
        // stay as they were.
        QVERIFY(!log.SaveToFile(dir.filePath(QStringLiteral("missing/dir/x.txt")), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(log.Lines().size(), 2);
    }
};

// A GUI-less main is enough here: the tests need only the event loop and QSignalSpy, no widgets.
QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
