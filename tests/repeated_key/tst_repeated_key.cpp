// A catalogue row whose row key (group and register) repeats an earlier row's: every
// operation passes over it with the grid build's error line and counts it, so the setting
// the grid shows is never read, written, saved or loaded with the other row's type.

#include "../snapshot/CoreFixture.h"
#include "SimProcess.h"

#include "config/Ini.h"
#include "operations/SnapshotOps.h"
#include "snapshot/Snapshot.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace kolva;
using namespace kolva::test;

namespace {

// DUP-1: "Cihaz Adı", a text at register 10, then "Adres", an integer whose row key 1_10
// repeats it. DUP-2: a read-only text at register 40 and, under the same key, a writable
// integer, so that "Yaz" meets only the second of the two.
QByteArray Csv() {
    return "id,device,command,group,group_caption,caption,register,type,min,max,decimal,readonly,"
           "hint,default,combo,writecmd\n"
           "1,DUP-1,0,1,Genel,Cihaz Adı,10,string,0,12,,0,,KOLVA RX-B2,,\n"
           "2,DUP-1,0,1,Genel,Hız,20,integer,0,100,,0,,5,,\n"
           "4,DUP-1,0,2,Ölçüm,Oran,30,integer,0,100,,0,,7,,\n"
           "11,DUP-2,0,1,Genel,Seri No,40,string,0,4,,1,,1234,,\n";
}

// The catalogue build refuses overlapping registers, so the repeating rows go in directly.
void AddRow(Tfm& fm, int id, const QString& model, const QString& caption, int reg, int readonly) {
    QSqlQuery q(fm.DB());
    q.prepare(QStringLiteral(
        "INSERT INTO settings (id, device, command, \"group\", group_caption, caption, "
        "\"register\", type, \"min\", \"max\", \"decimal\", readonly, hint, \"default\", combo, "
        "writecmd) VALUES (?, ?, 0, 1, 'Genel', ?, ?, 'integer', 0, 65535, NULL, ?, '', '', "
        "NULL, NULL)"));
    q.addBindValue(id);
    q.addBindValue(model);
    q.addBindValue(EncryptField(caption, CaptionKey(id)));
    q.addBindValue(EncryptField(QString::number(reg), RegisterKey(id)));
    q.addBindValue(readonly);
    if (!q.exec()) qFatal("row not added: %s", qPrintable(q.lastError().text()));
}

// The writes (and reads) the device saw for register `reg`.
QStringList Touching(const SimProcess& sim, int reg) {
    QStringList lines;
    for (const QString& line : sim.journalLines()) {
        const QStringList f = line.split(u' ');
        if (f.size() >= 2 && f[1].toInt() == reg) lines << line;
    }
    return lines;
}

} // namespace

class TestRepeatedKey : public QObject {
    Q_OBJECT

    std::unique_ptr<Core> core;
    SimProcess sim;

    // A line at level ERROR, under `tag` when one is given, that holds `part`.
    bool Logged(const QString& part, const QString& tag = QString()) const {
        for (const QString& line : core->log.Lines())
            if (line.contains(part) && line.contains(TLog::LevelLabel(TLog::lvERROR)) &&
                line.contains(tag))
                return true;
        return false;
    }
    // The last operation passed over the repeating row: the grid build's line, in the log
    // since the last Clear, and one error counted.
    bool PassedOver(const QString& caption, int reg, int id) const {
        return core->ops->LastResult().errors == 1 &&
               Logged(QStringLiteral("%1 ayarı atlandı: row_1_%2 satırı zaten var (id %3)")
                          .arg(caption)
                          .arg(reg)
                          .arg(id),
                      QStringLiteral("Ayar Listesi"));
    }
    void StartSim(const QString& model) {
        QVERIFY2(sim.start({QStringLiteral("--catalogue"), core->fm->Path(),
                            QStringLiteral("--model"), model, QStringLiteral("--journal-reads")}),
                 qPrintable(sim.errorString()));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), sim.ptyPath());
        IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("100"));
    }

private Q_SLOTS:
    void init() {
        QLocale::setDefault(QLocale::c());
        core = std::make_unique<Core>(Csv());
        AddRow(*core->fm, 3, QStringLiteral("DUP-1"), QStringLiteral("Adres"), 10, 0);
        AddRow(*core->fm, 13, QStringLiteral("DUP-2"), QStringLiteral("Parola"), 40, 0);
        core->ops->SetAddressText(QStringLiteral("1"));
        core->Build(QStringLiteral("DUP-1"));
        core->log.Clear();
    }
    void cleanup() {
        sim.stop();
        core.reset();
    }

    // The build shows the first row of the key; the repeating one is passed over.
    void buildKeepsTheFirstRow() {
        core->Build(QStringLiteral("DUP-1"));
        QCOMPARE(core->grid.EditorRowCount(), 3);
        QCOMPARE(core->Row("1_10")->Caption, QStringLiteral("Cihaz Adı"));
        QCOMPARE(core->Row("1_10")->ValueText(), QStringLiteral("KOLVA RX-B2"));
        QVERIFY(PassedOver(QStringLiteral("Adres"), 10, 3));
    }

    void read() {
        StartSim(QStringLiteral("DUP-1"));
        core->ops->mnReadClick();
        QCOMPARE(core->log.StatusText(),
                 QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: 1 Hata"));
        QVERIFY(PassedOver(QStringLiteral("Adres"), 10, 3));
        // Register 10 is read once, as the text it is.
        QCOMPARE(Touching(sim, 10), QStringList{QStringLiteral("3 10 6")});
        QCOMPARE(core->Row("1_10")->ValueText(), QStringLiteral("KOLVA RX-B2"));
        QCOMPARE(core->Row("1_20")->ValueText(), QStringLiteral("5"));
    }

    void write() {
        StartSim(QStringLiteral("DUP-1"));
        core->ops->mnWriteClick();
        QCOMPARE(core->log.StatusText(),
                 QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu: 1 Hata"));
        QVERIFY(PassedOver(QStringLiteral("Adres"), 10, 3));
        // One write to register 10: the six registers of the text, nothing from "Adres".
        const QStringList writes = Touching(sim, 10);
        QCOMPARE(writes.size(), 1);
        QVERIFY2(writes[0].startsWith(QStringLiteral("16 10 ")) &&
                     writes[0].split(u' ').size() == 2 + 6,
                 qPrintable(writes[0]));
        QCOMPARE(Touching(sim, 20), QStringList{QStringLiteral("16 20 5")});
    }

    // The repeating row is the only one the write query yields (the first is read-only):
    // the grid row of the key is still the other setting's, so nothing is sent for it.
    void writeMeetsOnlyTheRepeatingRow() {
        core->Build(QStringLiteral("DUP-2"));
        core->log.Clear();
        StartSim(QStringLiteral("DUP-2"));
        core->ops->mnWriteClick();
        // nothing went out, so no store command either
        QCOMPARE(
            core->log.StatusText(),
            QStringLiteral("Hata! Hiçbir ayar yazılmadı, kaydetme komutu gönderilmedi: 1 Hata"));
        QVERIFY(PassedOver(QStringLiteral("Parola"), 40, 13));
        QVERIFY(Touching(sim, 40).isEmpty());
    }

    void save() {
        const QString file = core->File(QStringLiteral("dup.ini"));
        mnSaveClick(*core->ops, [&] { return file; });
        QVERIFY(PassedOver(QStringLiteral("Adres"), 10, 3));
        QVERIFY(Logged(QStringLiteral("1 ayar listede olmadığı için dosyaya yazılmadı.")));
        TSnapshotReader reader(file);
        QCOMPARE(reader.Entry(QStringLiteral("1"), QStringLiteral("1_10")),
                 QStringLiteral("KOLVA RX-B2"));
    }

    // The entry of the key is the text's: the integer row would have turned it into "0".
    void load() {
        const QString file = core->File(QStringLiteral("dup.ini"));
        TSnapshotWriter writer(file, QStringLiteral("DUP-1"));
        writer.Add(QStringLiteral("1"), QStringLiteral("1_10"), QStringLiteral("ABC"));
        writer.Add(QStringLiteral("1"), QStringLiteral("1_20"), QStringLiteral("9"));
        writer.Commit();
        mnOpenClick(*core->ops, [&] { return file; });
        QVERIFY(PassedOver(QStringLiteral("Adres"), 10, 3));
        QCOMPARE(core->Row("1_10")->ValueText(), QStringLiteral("ABC"));
        QCOMPARE(core->Row("1_20")->ValueText(), QStringLiteral("9"));
    }
};

QTEST_MAIN(TestRepeatedKey)
#include "tst_repeated_key.moc"
