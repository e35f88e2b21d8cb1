// The change history: the spreadsheet text it is written in, the file (append only, one
// write per operation, several writers at once, a line cut short, a file that cannot be
// written), and the lines the device operations leave in it against kolva-sim.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "config/Csv.h"
#include "history/History.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <thread>
#include <vector>

using namespace kolva;
using namespace kolva::test;

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

THistoryRecord Record(int n, THistoryResult result = THistoryResult::Written) {
    THistoryRecord r;
    r.time = QDateTime(QDate(2024, 6, 1), QTime(14, 3, n % 60));
    r.model = QStringLiteral("RX-B2");
    r.address = 1 + n % 255;
    r.key = QStringLiteral("2_%1").arg(5000 + n);
    r.caption = QStringLiteral("Ayar %1").arg(n);
    r.value = QString::number(n);
    r.result = result;
    r.operation = QStringLiteral("Yaz");
    return r;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    TOpsEnv env;
    int files = 0;

    QString NewFile() { return scratch.filePath(QStringLiteral("h%1/gecmis.csv").arg(++files)); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
    }

    // --- The text ----------------------------------------------------------------------

    void csvField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Akım Trafosu Oranı"
                               << "Akım Trafosu Oranı";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("decimal comma") << "1,5"
                                       << "1,5";
        QTest::newRow("separator") << "a;b"
                                   << "\"a;b\"";
        QTest::newRow("quote") << "5\" ekran"
                               << "\"5\"\" ekran\"";
        QTest::newRow("leading blank") << " X"
                                       << "\" X\"";
        QTest::newRow("trailing blank") << "KOLVA "
                                        << "\"KOLVA \"";
        QTest::newRow("line break") << "a\r\nb"
                                    << "a\\x0d\\x0ab";
        QTest::newRow("NUL and tab") << QString::fromUtf16(u"x\u0000\ty", 4) << "x\\x00\\x09y";
        QTest::newRow("backslash kept") << "C:\\yol"
                                        << "C:\\yol";
        QTest::newRow("escape-like text") << "\\x0d \\x41"
                                          << "\\\\x0d \\\\x41";
        QTest::newRow("two backslashes") << "a\\\\b"
                                         << "a\\\\\\b";
        QTest::newRow("backslash, line break") << "a\\\n"
                                               << "a\\\\\\x0a";
        QTest::newRow("backslash at the end") << "a\\"
                                              << "a\\";
    }
    void csvField() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(csv::Field(text), written);
        // Every field reads back as it was, alone and between others.
        QStringList fields;
        QVERIFY(csv::ParseLine(csv::Field(text), &fields));
        QCOMPARE(fields, QStringList{text});
        const QString line = csv::Line({QStringLiteral("a"), text, QStringLiteral("z")});
        QVERIFY(line.endsWith(QStringLiteral("\r\n")));
        QCOMPARE(line.count(u'\n'), 1);
        QVERIFY(csv::ParseLine(line.chopped(2), &fields));
        QCOMPARE(fields, (QStringList{QStringLiteral("a"), text, QStringLiteral("z")}));
    }

    void csvLines() {
        QStringList fields;
        QVERIFY(!csv::ParseLine(QStringLiteral("a;\"open"), &fields));
        QVERIFY(csv::ParseLine(QString(QChar(0xfeff)) + QStringLiteral("Tarih;Model"), &fields));
        QCOMPARE(fields, (QStringList{QStringLiteral("Tarih"), QStringLiteral("Model")}));
        QCOMPARE(csv::Lines(QString(QChar(0xfeff)) + QStringLiteral("a;b\r\nc\n\r\nd")),
                 (QStringList{QStringLiteral("a;b"), QStringLiteral("c"), QString(),
                              QStringLiteral("d")}));
        QCOMPARE(csv::Bom(), QByteArray("\xEF\xBB\xBF"));
    }

    // --- The file ----------------------------------------------------------------------

    // A new file: BOM and the column names, then the records; later appends add lines and
    // leave every byte before them as it was.
    void appendAndRead() {
        const THistory history(NewFile());
        QVERIFY(!QFile::exists(history.FileName()));
        QList<THistoryRecord> first{Record(1), Record(2, THistoryResult::Failed)};
        first[1].note = QStringLiteral("cevap yok; tekrar denendi");
        QString error;
        QVERIFY2(history.Append(first, &error), qPrintable(error));
        const QByteArray before = ReadBytes(history.FileName());
        QVERIFY(before.startsWith("\xEF\xBB\xBF"
                                  "Tarih;Model;Adres;Anahtar;Ayar;"));
        QVERIFY(before.contains("2024-06-01 14:03:01;RX-B2;2;2_5001;Ayar 1;1;Yazıldı;;Yaz\r\n"));
        QVERIFY(before.contains(";Başarısız;\"cevap yok; tekrar denendi\";Yaz\r\n"));

        QList<THistoryRecord> second;
        for (THistoryResult result : {THistoryResult::Refused, THistoryResult::Skipped,
                                      THistoryResult::Verified, THistoryResult::Mismatch})
            second << Record(int(second.size()) + 3, result);
        QVERIFY(history.Append(second));
        QVERIFY(history.Append({})); // nothing to add: the file stays
        const QByteArray after = ReadBytes(history.FileName());
        QVERIFY(after.startsWith(before));
        QCOMPARE(after.count("\xEF\xBB\xBF"), 1);
        QCOMPARE(after.count("\r\n"), 7);

        QList<THistoryRecord> read;
        int bad = -1;
        QVERIFY(history.Read(&read, &bad));
        QCOMPARE(bad, 0);
        QCOMPARE(read, first + second);
    }

    // Written ahead: a "gönderiliyor" line gives way to its outcome's line (same token) in
    // what Read gives; one that no outcome followed reads as sent with its outcome unknown.
    // Lines without a token are as they always were (nine fields), and an older file (no
    // "Kayıt" column) reads as before.
    void settledView() {
        const THistory history(NewFile());
        THistoryRecord sending = Record(1, THistoryResult::Sending);
        sending.token = QStringLiteral("a1-1");
        THistoryRecord outcome = Record(1, THistoryResult::Written);
        outcome.token = sending.token;
        THistoryRecord refused = Record(2, THistoryResult::Refused);
        THistoryRecord lost = Record(3, THistoryResult::Sending);
        lost.token = QStringLiteral("a1-3");
        THistoryRecord other = Record(4, THistoryResult::Sending); // another program's, at once
        other.token = QStringLiteral("b7-1");
        THistoryRecord otherDone = Record(4, THistoryResult::Failed);
        otherDone.token = other.token;
        QVERIFY(history.Append({sending, other, refused, outcome, lost, otherDone}));
        const QByteArray bytes = ReadBytes(history.FileName());
        QVERIFY(bytes.contains(";İşlem;Kayıt;Bağlantı\r\n"));
        QVERIFY(bytes.contains(
            "2024-06-01 14:03:01;RX-B2;2;2_5001;Ayar 1;1;gönderiliyor;;Yaz;a1-1\r\n"));
        QVERIFY(bytes.contains("2024-06-01 14:03:02;RX-B2;3;2_5002;Ayar 2;2;Reddedildi;;Yaz\r\n"));

        QList<THistoryRecord> lines, settled;
        QVERIFY(history.Read(&lines, nullptr, nullptr, THistory::vwLines));
        QCOMPARE(lines, (QList<THistoryRecord>{sending, other, refused, outcome, lost, otherDone}));
        QVERIFY(history.Read(&settled));
        QCOMPARE(settled.size(), 4);
        QCOMPARE(settled[0], refused);
        QCOMPARE(settled[1], outcome);
        QCOMPARE(settled[2].key, lost.key);
        QCOMPARE(settled[2].result, THistoryResult::Unknown);
        QCOMPARE(THistory::ResultText(settled[2].result),
                 QStringLiteral("gönderildi, sonucu bilinmiyor"));
        QVERIFY(settled[2].note.contains(QStringLiteral("sonucu geçmişe yazılmadı")));
        QCOMPARE(settled[3], otherDone);

        // A file an older program wrote: nine columns, no tokens; the unknown result's
        // words are never taken for a line of the file.
        const QString older = NewFile();
        QVERIFY(QDir().mkpath(QFileInfo(older).absolutePath()));
        QFile f(older);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "\xEF\xBB\xBFTarih;Model;Adres;Anahtar;Ayar;Gönderilen Değer;Sonuç;Açıklama;İşlem\r\n"
            "2024-06-01 14:03:01;RX-B2;2;2_5001;Ayar 1;1;Yazıldı;;Yaz\r\n"
            "2024-06-01 14:03:01;RX-B2;2;2_5001;Ayar 1;1;gönderildi, sonucu bilinmiyor;;Yaz\r\n"
            "2024-06-01 14:03:01;RX-B2;2;2_5001;Ayar 1;1;gönderiliyor;;Yaz\r\n");
        f.close();
        int bad = 0;
        QVERIFY(THistory(older).Read(&settled, &bad));
        QCOMPARE(settled, QList<THistoryRecord>{Record(1)});
        QCOMPARE(bad, 2);
    }

    // Lines that are not records are passed over and counted; the records around them
    // stay. A line cut short by a crash does not swallow the next write's first line.
    void damagedLines() {
        const THistory history(NewFile());
        QVERIFY(history.Append({Record(1)}));
        {
            QFile f(history.FileName());
            QVERIFY(f.open(QIODevice::Append));
            f.write("not a record\r\n");
            f.write("2024-06-01 14:03:07;RX-B2;x;1_1;A;1;Yazıldı;;Yaz\r\n");    // bad address
            f.write("2024-06-01 14:03:07;RX-B2;1;1_1;A;1;Bilinmiyor;;Yaz\r\n"); // bad result
            f.write("2024-06-01 14:03:08;RX-B2;1;1_1;Yarım ka");                // cut short
        }
        QVERIFY(history.Append({Record(2)}));
        QList<THistoryRecord> read;
        int bad = 0;
        QVERIFY(history.Read(&read, &bad));
        QCOMPARE(read, (QList<THistoryRecord>{Record(1), Record(2)}));
        QCOMPARE(bad, 4);
    }

    // Several writers at once (separate opens, as separate programs have): every line of
    // every write arrives whole, none is lost.
    void concurrentWriters() {
        const QString file = NewFile();
        QVERIFY(THistory(file).Append({Record(0)}));
        const int writers = 4, writes = 40, perWrite = 25;
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([=] {
                const THistory history(file);
                for (int i = 0; i < writes; ++i) {
                    QList<THistoryRecord> batch;
                    for (int k = 0; k < perWrite; ++k) {
                        THistoryRecord r = Record(k);
                        r.caption =
                            QStringLiteral("yazan %1 yazma %2 satır %3").arg(w).arg(i).arg(k);
                        r.value = QString(200, QChar(u'a' + w)); // long lines
                        batch << r;
                    }
                    history.Append(batch);
                }
            });
        for (std::thread& t : threads)
            t.join();
        QList<THistoryRecord> read;
        int bad = 0;
        QVERIFY(THistory(file).Read(&read, &bad));
        QCOMPARE(bad, 0);
        QCOMPARE(read.size(), 1 + writers * writes * perWrite);
        QSet<QString> captions;
        for (const THistoryRecord& r : read)
            captions.insert(r.caption);
        QCOMPARE(captions.size(), read.size());
    }

    // A file that cannot be written: false, and the reason names the file.
    void unwritable() {
        // A folder where a file is: nobody (not even root) can make the file.
        const QString blocker = scratch.filePath(QStringLiteral("blocker"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        const THistory history(blocker + QStringLiteral("/gecmis.csv"));
        QString error;
        QVERIFY(!history.Append({Record(1)}, &error));
        QVERIFY2(error.contains(QStringLiteral("blocker")), qPrintable(error));
        QList<THistoryRecord> read;
        QVERIFY(history.Read(&read)); // missing: no records
        QVERIFY(read.isEmpty());
    }

    // The file lives in the user's data folder, the same for the window and the companion.
    void location() {
        paths::SetUserDataDirOverride(scratch.filePath(QStringLiteral("data")));
        QCOMPARE(THistory().FileName(),
                 scratch.filePath(QStringLiteral("data/degisiklik-gecmisi.csv")));
        paths::SetUserDataDirOverride(QString());
        const QString name = QCoreApplication::applicationName();
        QVERIFY(paths::UserDataDir().endsWith(QStringLiteral("/kolva-ayar")));
        QVERIFY(!paths::UserDataDir().contains(name));
    }

    // --- What the operations record ------------------------------------------------------

    // "Komut Gönder": one line, written or failed; nothing without a history.
    void commandLines() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path()));
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("1"));
        rig.ops.mnRunCommandClick(); // nothing chosen yet, nothing sent
        rig.ops.mnNewClick();
        const THistory history(NewFile());
        rig.ops.SetHistory(&history);
        rig.ops.Commands().SetCurrentValue(901); // Alarmları Temizle, register 5201
        rig.ops.mnRunCommandClick();
        QCOMPARE(rig.Status(), QStringLiteral("OK"));
        rig.ops.SetAddressText(QStringLiteral("9")); // nobody answers there
        rig.ops.mnRunCommandClick();
        // Sent once, no echo: it may have reached a device all the same.
        QCOMPARE(rig.Status(), QStringLiteral("Komutun cevabı alınamadı; cihaza ulaşmış olabilir"));

        QList<THistoryRecord> read;
        QVERIFY(history.Read(&read));
        QCOMPARE(read.size(), 2);
        for (const THistoryRecord& r : read) {
            QCOMPARE(r.model, QStringLiteral("RX-B2"));
            QCOMPARE(r.caption, QStringLiteral("Alarmları Temizle"));
            QCOMPARE(r.value, QStringLiteral("1"));
            QCOMPARE(r.operation, QStringLiteral("Komut Gönder"));
            QVERIFY(r.note.contains(QStringLiteral("register 5201")));
            QVERIFY(qAbs(r.time.secsTo(QDateTime::currentDateTime())) < 60);
        }
        QCOMPARE(read[0].address, 1);
        QCOMPARE(read[0].result, THistoryResult::Written);
        QCOMPARE(read[1].address, 9);
        QCOMPARE(read[1].result, THistoryResult::Failed);
        QVERIFY(read[1].note.contains(QStringLiteral("cihaza ulaşmış olabilir")));
    }

    // "Degisiklikleri Yaz" with one setting the device does not answer and one value outside
    // its limits: a line for each setting the write took up, with what became of it, then
    // the store command's, in one append.
    void writeLines() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {},
                             {QStringLiteral("--no-reply"), QStringLiteral("5109")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("1"));
        rig.ops.mnNewClick();
        const THistory history(NewFile());
        rig.ops.SetHistory(&history);
        QVERIFY(rig.Edit(QStringLiteral("row_1_5110"), 30));     // Arka Işık Süresi: written
        QVERIFY(rig.Edit(QStringLiteral("row_1_5109"), 50));     // Ekran Parlaklığı: no answer
        TGridRow* ratio = rig.Row(QStringLiteral("row_2_5000")); // Akım Trafosu Oranı, 1..5000
        rig.grid.SetValue(ratio, QStringLiteral("9000"));
        rig.ops.EditValueChanged(ratio);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        rig.ops.mnWriteAllClick();
        QVERIFY2(rig.Status().startsWith(QStringLiteral("Hata!")), qPrintable(rig.Status()));
        QVERIFY(rig.Released());

        QList<THistoryRecord> read;
        QVERIFY(history.Read(&read));
        const auto line = [](const THistoryRecord& r) {
            return QStringList{r.model, QString::number(r.address),     r.key,      r.caption,
                               r.value, THistory::ResultText(r.result), r.operation};
        };
        QStringList lines;
        for (const THistoryRecord& r : read) {
            lines << line(r).join(u'|');
            QVERIFY(r.time >= before && r.time <= QDateTime::currentDateTime());
        }
        QCOMPARE(lines, (QStringList{
                            "RX-B2|1|1_5109|Ekran Parlaklığı (%)|50|Başarısız|Degisiklikleri Yaz",
                            "RX-B2|1|1_5110|Arka Işık Süresi (sn)|30|Yazıldı|Degisiklikleri Yaz",
                            "RX-B2|1|2_5000|Akım Trafosu Oranı|9000|Reddedildi|Degisiklikleri Yaz",
                            "RX-B2|1||Kaydetme Komutu|1|Yazıldı|Degisiklikleri Yaz",
                        }));
        QVERIFY2(read[2].note.contains(QStringLiteral("9000")), qPrintable(read[2].note));
        QVERIFY(read[3].note.contains(QStringLiteral("register")));
        // What the device got: the written setting and the store command, nothing refused.
        const QStringList journal = sim.journalLines();
        QVERIFY2(journal.filter(QStringLiteral("5000")).isEmpty(), qPrintable(journal.join(u',')));
        QCOMPARE(journal.filter(QStringLiteral(" 5110 ")).size(), 1);
    }

    // Every write frame goes out after its value's line is on the disk: when the link sends
    // a frame, the history's last line is that value's "gönderiliyor" (for a repeat too).
    // Afterwards every such line has its outcome. For writes, the store command and a
    // command, also when the device does not answer.
    void writtenAheadOfEveryFrame_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("fault");
        QTest::newRow("Yaz") << "Yaz" << QStringList();
        QTest::newRow("Degisiklikleri Yaz, no answer")
            << "Degisiklikleri Yaz" << QStringList{"--no-reply", "5109"};
        QTest::newRow("Komut Gönder") << "Komut Gönder" << QStringList();
        QTest::newRow("Komut Gönder, no answer")
            << "Komut Gönder" << QStringList{"--no-reply", "5201-5210"};
    }
    void writtenAheadOfEveryFrame() {
        QFETCH(QString, operation);
        QFETCH(QStringList, fault);
        const QString model = QStringLiteral("RX-B2");
        SimProcess sim;
        QVERIFY(env.StartSim(sim, model, scratch.path(), {}, fault));
        TRig rig(*env.fm, model, QStringLiteral("1"));
        rig.ops.mnNewClick();
        const THistory history(NewFile());
        rig.ops.SetHistory(&history);
        QVERIFY(rig.Edit(QStringLiteral("row_1_5109"), 50));
        QVERIFY(rig.Edit(QStringLiteral("row_1_5110"), 30));
        QHash<int, QString> owner; // register -> row key
        for (const TCatRow& r : env.Rows(model))
            for (int i = 0; i < r.Count(); ++i)
                owner.insert(r.reg + i, QStringLiteral("%1_%2").arg(r.group).arg(r.reg));

        rig.log.chLog = true;
        rig.log.chLogAll = true; // the frames
        int frames = 0;
        QStringList faults;
        static const QRegularExpression send(QStringLiteral("SEND +((?:[0-9A-F]{2} )+)"));
        QObject::connect(&rig.log, &TLog::LineAdded, &rig.log, [&](const QString& text) {
            const QRegularExpressionMatch m = send.match(text);
            if (!m.hasMatch()) return;
            const QByteArray frame = QByteArray::fromHex(m.captured(1).remove(u' ').toLatin1());
            if (frame.size() < 4 || (frame[1] != 6 && frame[1] != 16)) return; // a read
            ++frames;
            const int reg = ((quint8(frame[2]) << 8) | quint8(frame[3])) + 1;
            QList<THistoryRecord> lines;
            history.Read(&lines, nullptr, nullptr, THistory::vwLines);
            const THistoryRecord last = lines.value(lines.size() - 1);
            const bool ahead =
                last.result == THistoryResult::Sending &&
                (last.key.isEmpty() ? last.note.contains(QStringLiteral("register %1").arg(reg))
                                    : last.key == owner.value(reg));
            if (!ahead)
                faults << QStringLiteral("frame to %1: last line %2 %3")
                              .arg(reg)
                              .arg(last.key, THistory::ResultText(last.result));
        });
        if (operation == u"Komut Gönder") {
            rig.ops.Commands().SetCurrentValue(902);
            rig.ops.mnRunCommandClick();
        } else if (operation == u"Yaz") {
            rig.ops.mnWriteClick();
        } else {
            rig.ops.mnWriteAllClick();
        }
        QVERIFY(rig.Released());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // A value the device does not answer is sent three times; a command goes out once,
        // answered or not.
        if (operation == u"Komut Gönder")
            QCOMPARE(frames, 1);
        else
            QVERIFY(frames >= (fault.isEmpty() ? 1 : 3));
        QCOMPARE(frames, int(sim.journalLines().size()));

        QList<THistoryRecord> lines, settled;
        QVERIFY(history.Read(&lines, nullptr, nullptr, THistory::vwLines));
        QVERIFY(history.Read(&settled));
        int sending = 0;
        for (const THistoryRecord& r : lines)
            sending += r.result == THistoryResult::Sending;
        QVERIFY(sending > 0);
        QCOMPARE(settled.size(), lines.size() - sending); // each found its outcome
        for (const THistoryRecord& r : settled) {
            QVERIFY(r.result != THistoryResult::Unknown);
            QCOMPARE(r.operation, operation);
        }
    }

    // A history that cannot be written costs a level-2 line, never the command.
    void commandWithUnwritableHistory() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path()));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        const QString blocker = scratch.filePath(QStringLiteral("blocker2"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        const THistory history(blocker + QStringLiteral("/gecmis.csv"));
        rig.ops.SetHistory(&history);
        rig.ops.Commands().SetCurrentValue(903);
        rig.ops.mnRunCommandClick();
        QCOMPARE(rig.Status(), QStringLiteral("OK"));
        QCOMPARE(sim.journalLines(), QStringList{QStringLiteral("6 5203 1")});
        QVERIFY(rig.Logged(QStringLiteral("Değişiklik geçmişi yazılamadı")));
        QVERIFY(rig.host.errors.isEmpty());
        QVERIFY(rig.Released());
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
