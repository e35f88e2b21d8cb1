// A panel of devices on one line, as a technician commissions it: kolva-sim plays RX-C3
// devices at addresses 1 and 5 and an RX-D4 at 9 (the fixture catalogue gives both models a
// model code at register 30). Every device operation asks the device what it is first and
// refuses another model before anything else goes out; a change of a device's address or
// line keeps contact with it.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "operations/BatchWrite.h"
#include "operations/IdentityGate.h"

#include "history/History.h"

#include "catalogue/Crypto.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace kolva;
using namespace kolva::test;

namespace {

// The journal lines of the device at `address` ("7: 3 30 1" ...).
QStringList JournalOf(const SimProcess& sim, int address) {
    const QString prefix = QString::number(address) + u':';
    QStringList lines;
    for (const QString& line : sim.journalLines())
        if (line.startsWith(prefix)) lines << line;
    return lines;
}

// Whether any device of the line was written to.
bool AnyWrite(const SimProcess& sim) {
    for (const QString& line : sim.journalLines())
        if (!line.section(u' ', 1, 1).startsWith(u'3')) return true;
    return false;
}

} // namespace

class TestPanel : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    // The bus: RX-C3 at 1 and 5, RX-D4 at 9, serial numbers "KC3-<address>"; reads
    // journalled; each device's communication settings take effect (kolva-sim --comm-live).
    bool StartBus(SimProcess& sim, const QStringList& extra = {}) {
        return env.StartSim(sim, QStringLiteral("RX-C3"), scratch.path(), {},
                            QStringList{"--address", "1,5,9", "--model-at", "9=RX-D4", "--serial",
                                        "KC3-%a", "--journal-reads", "--comm-live"} +
                                extra);
    }

    // Runs `operation` as the window would: the grid built first where the command needs one,
    // a command chosen for "Komut Gönder"; `before` just before the command itself.
    static void Run(TRig& rig, const QString& operation, const std::function<void()>& before = {}) {
        TDeviceOperations& ops = rig.ops;
        if (operation != u"Oku") ops.mnNewClick();
        if (before) before();
        if (operation == u"Oku")
            ops.mnReadClick();
        else if (operation == u"Yaz")
            ops.mnWriteClick();
        else if (operation == u"Degisiklikleri Yaz")
            ops.mnWriteAllClick();
        else if (operation == u"Karşılaştır")
            ops.mnCompareClick();
        else if (operation == u"Komut Gönder") {
            ops.Commands().SetCurrentValue(ops.Commands().Entries().first().id);
            ops.mnRunCommandClick();
        } else
            QFAIL(qPrintable(u"unknown operation " + operation));
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
        // A setting of RX-C3 after its communication settings in catalogue order.
        QSqlQuery ins(env.fm->DB());
        ins.prepare(QStringLiteral(
            "INSERT INTO settings (id, device, command, \"group\", group_caption, caption, "
            "\"register\", type, \"min\", \"max\", \"decimal\", readonly, hint, \"default\", "
            "combo, writecmd) VALUES (6020, 'RX-C3', 0, 4, 'Ekran', ?, ?, 'integer', 0, 100, "
            "0, 0, '', '80', NULL, NULL)"));
        ins.addBindValue(EncryptField(QStringLiteral("Ekran Parlaklığı (%)"), CaptionKey(6020)));
        ins.addBindValue(EncryptField(QStringLiteral("40"), RegisterKey(6020)));
        QVERIFY2(ins.exec(), qPrintable(ins.lastError().text()));
    }

    // A device of another model, one that says no model's code and one whose code cannot be
    // read: refused with the one message before anything but its identity was asked; nothing
    // written anywhere, the grid as it was, the guard released.
    void refusedBeforeAnything_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("address");
        QTest::addColumn<QStringList>("device"); // kolva-sim options beside the bus's
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("asked"); // the device's journal

        const QStringList c3At9{"9: 3 30 1", "9: 3 30 2"};
        const QString c3At9Text = QStringLiteral("Adres 9'daki cihaz RX-D4; seçili model RX-C3");
        for (const char* operation :
             {"Oku", "Yaz", "Degisiklikleri Yaz", "Karşılaştır", "Komut Gönder"})
            QTest::addRow("%s: RX-C3 selected, RX-D4 there", operation)
                << QString::fromUtf8(operation) << "RX-C3" << 9 << QStringList{} << c3At9Text
                << c3At9;
        QTest::newRow("Oku: RX-D4 selected, RX-C3 there")
            << "Oku"
            << "RX-D4" << 1 << QStringList{} << "Adres 1'deki cihaz RX-C3; seçili model RX-D4"
            << QStringList{"1: 3 30 2"}; // RX-C3's code register is among those read
        QTest::newRow("a code no model has")
            << "Oku"
            << "RX-C3" << 5 << QStringList{"--map", "30=999"}
            << "Adres 5'teki cihaz tanınmadı (model kodu 999); seçili model RX-C3"
            << QStringList{"5: 3 30 1", "5: 3 30 2"};
        QTest::newRow("the code register refused")
            << "Yaz"
            << "RX-C3" << 5 << QStringList{"--exception", "30:2"}
            << "Adres 5'teki cihazın model kodu okunamadı; seçili model RX-C3 (cihaz model kodu "
               "registerini okutmadı)"
            << QStringList{"5: 3 30 1", "5: 3 30 2"};
        QTest::newRow("nobody at the address")
            << "Oku"
            << "RX-C3" << 7 << QStringList{}
            << "Adres 7'deki cihazın model kodu okunamadı; seçili model RX-C3 (cihaz cevap "
               "vermedi)"
            << QStringList{};
        // A reply time-out of 0 ms waits for nothing: the box says so beside the silence.
        QTest::newRow("nobody heard with a time-out of 0 ms")
            << "Oku"
            << "RX-C3" << 7 << QStringList{"--config-timeout", "0"}
            << "Adres 7'deki cihazın model kodu okunamadı; seçili model RX-C3 (cihaz cevap "
               "vermedi; cevap zaman aşımı 0 ms: hiçbir cevap beklenmez, her istek cevapsız "
               "sayılır. Ayarlar'da \"Zaman Aşımı\"nı girin, ör. 1500)"
            << QStringList{};
    }
    void refusedBeforeAnything() {
        QFETCH(QString, operation);
        QFETCH(QString, model);
        QFETCH(int, address);
        QFETCH(QStringList, device);
        QFETCH(QString, message);
        QFETCH(QStringList, asked);
        // A "--map" line is written as a map file; "--config-timeout" is the program's reply
        // time-out, not the device's.
        QStringList extra;
        QMap<int, quint16> regs;
        QString timeout;
        for (qsizetype i = 0; i < device.size(); ++i) {
            if (device[i] == u"--config-timeout") {
                timeout = device[++i];
            } else if (device[i] == u"--map") {
                regs.insert(device[i + 1].section(u'=', 0, 0).toInt(),
                            quint16(device[i + 1].section(u'=', 1).toInt()));
                ++i;
            } else {
                extra << device[i];
            }
        }
        SimProcess sim;
        QVERIFY(env.StartSim(
            sim, QStringLiteral("RX-C3"), scratch.path(), regs,
            QStringList{"--address", "1,5,9", "--model-at", "9=RX-D4", "--journal-reads"} + extra));
        if (!timeout.isEmpty()) IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), timeout);
        TRig rig(*env.fm, model, QString::number(address));
        // The bar as an earlier run that went to its end left it: full.
        Run(rig, operation, [&] { rig.host.progressMax = rig.host.progressPos = 40; });
        const TRunResult& r = rig.ops.LastResult();
        QCOMPARE(r.status, TRunStatus::WrongDevice);
        QCOMPARE(rig.host.progressPos, 0); // a refusal claims no completion
        QCOMPARE(r.message, message);
        QCOMPARE(rig.host.messages, QStringList{message});
        QCOMPARE(rig.Status(), u"Hata! " + message);
        QCOMPARE(JournalOf(sim, address).join(u", "), asked.join(u", "));
        QVERIFY(!AnyWrite(sim));
        QVERIFY(r.outcomes.isEmpty());
        QCOMPARE(rig.grid.ModelName(), operation == u"Oku" ? QString() : model);
        QCOMPARE(rig.ops.DeviceText(), model);
        QVERIFY(rig.Released());
    }

    // The selected model's device: one request for its code, then the operation as always.
    // A model without identity rows (RX-B2 in this catalogue) is asked nothing more than
    // before, and neither is any device when the check is switched off.
    void passesWithOneRequest_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QStringList>("first"); // the device's first journal lines
        QTest::newRow("RX-C3 at 5")
            << "RX-C3" << 5 << true << QStringList{"5: 3 30 1", "5: 3 10 2", "5: 3 11 1"};
        QTest::newRow("RX-D4 at 9")
            << "RX-D4" << 9 << true << QStringList{"9: 3 30 2", "9: 3 10 1", "9: 3 20 1"};
        QTest::newRow("no identity in the catalogue")
            << "RX-B2" << 1 << true << QStringList{"1: 3 5100 8"};
        QTest::newRow("the check off")
            << "RX-C3" << 9 << false << QStringList{"9: 3 10 2", "9: 3 11 1"};
    }
    void passesWithOneRequest() {
        QFETCH(QString, model);
        QFETCH(int, address);
        QFETCH(bool, check);
        QFETCH(QStringList, first);
        SimProcess sim;
        QVERIFY(StartBus(sim));
        TRig rig(*env.fm, model, QString::number(address));
        if (!check) rig.ops.SetIdentityCheckOverride(false);
        rig.ops.mnReadClick();
        QVERIFY(rig.ops.LastResult().status != TRunStatus::WrongDevice);
        QCOMPARE(rig.grid.ModelName(), model);
        QCOMPARE(JournalOf(sim, address).mid(0, first.size()), first);
        QCOMPARE(rig.ops.LastIdentity().checked, check && model != u"RX-B2");
        QVERIFY(rig.ops.LastIdentity().pass);
        QVERIFY(rig.Released());
    }

    // The window offers the model the device is. Oku goes on with it and reads the device;
    // a write only switches (the list now holds that model's defaults, not what was meant for
    // the device); "Hayır" leaves everything as it was.
    void offersTheDevicesModel_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("model");   // selected afterwards
        QTest::addColumn<QString>("message"); // the run's last message
        QTest::addColumn<bool>("read");       // the device's settings were read
        QTest::newRow("Oku, Evet") << "Oku" << true << "RX-D4"
                                   << "OK! Ayar okuma işlemi tamamlandı." << true;
        QTest::newRow("Oku, Hayır") << "Oku" << false << "RX-C3"
                                    << "Adres 9'daki cihaz RX-D4; seçili model RX-C3" << false;
        QTest::newRow("Yaz, Evet")
            << "Yaz" << true << "RX-D4"
            << "Seçili model RX-D4 yapıldı; işlemi yeniden başlatın." << false;
    }
    void offersTheDevicesModel() {
        QFETCH(QString, operation);
        QFETCH(bool, yes);
        QFETCH(QString, model);
        QFETCH(QString, message);
        QFETCH(bool, read);
        SimProcess sim;
        QVERIFY(StartBus(sim));
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("9"));
        rig.ops.SetOfferModelSwitch(true);
        // "Yaz" asks first whether to write; then the offer.
        if (operation == u"Yaz") rig.host.confirmAnswers << true;
        rig.host.confirmAnswers << yes;
        Run(rig, operation);
        const QString offer = rig.host.confirms.last();
        QVERIFY2(offer.startsWith(QStringLiteral("Adres 9'daki cihaz RX-D4; seçili model RX-C3\n\n"
                                                 "Seçili model RX-D4 yapılsın mı?")),
                 qPrintable(offer));
        QCOMPARE(rig.ops.DeviceText(), model);
        QCOMPARE(rig.ops.LastResult().message, message);
        QCOMPARE(rig.grid.ModelName() == u"RX-D4", yes);
        QVERIFY(!AnyWrite(sim));
        QCOMPARE(JournalOf(sim, 9).size() > 2, read);
        if (read) {
            QCOMPARE(rig.Row(QStringLiteral("row_1_10"))->ValueText(), QStringLiteral("100"));
            QCOMPARE(rig.Row(QStringLiteral("row_3_30"))->ValueText(), QStringLiteral("RXD4"));
        }
        QVERIFY(rig.Released());
    }

    // A new bus address or speed: written after every other setting, once confirmed with the
    // old and the new line named; then the store command; then the device is asked at the new
    // values (where it answers, the written settings are read back), and the selection and
    // the configuration follow it when the user says so. A device that stays where it was,
    // or answers nowhere, is said so, with what was sent and how to find it again.
    void communicationSettingsKeepContact_data() {
        QTest::addColumn<QString>("edit");        // row key = value, beside 4_40 = 55
        QTest::addColumn<QList<bool>>("answers"); // write, line change, selection
        QTest::addColumn<QStringList>("device");  // kolva-sim options beside the bus's
        QTest::addColumn<QString>(
            "simBauds"); // the device's own speed choices ("": the catalogue's)
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("where");           // TContactOutcome::TWhere
        QTest::addColumn<QString>("address");     // the selection afterwards
        QTest::addColumn<QString>("baud");        // the configuration's speed afterwards
        QTest::addColumn<QStringList>("journal"); // the device's lines after its identity
        QTest::addColumn<QString>("note"); // the last status, when the program keeps its line

        using W = TContactOutcome::TWhere;
        QTest::newRow("address 1 → 7")
            << "2_20=7" << QList<bool>{true, true, true} << QStringList{} << "" << true
            << int(W::New) << "7"
            << "9600" << QStringList{"1: 16 40 55", "1: 16 20 7", "1: 6 1 1",
                                     "7: 3 30 1",   "7: 3 20 1",  "7: 3 40 1"}
            << "";
        QTest::newRow("the change not confirmed")
            << "2_20=7" << QList<bool>{true, false} << QStringList{} << "" << false
            << int(W::NotTried) << "1"
            << "9600" << QStringList{"1: 16 40 55", "1: 6 1 1"} << "";
        QTest::newRow("the selection not changed")
            << "2_20=7" << QList<bool>{true, true, false} << QStringList{} << "" << false
            << int(W::New) << "1"
            << "9600" << QStringList{"1: 16 40 55", "1: 16 20 7", "1: 6 1 1", "7: 3 30 1"}
            << "Programın ayarları değiştirilmedi: program eski ayarları kullanıyor (adres 1, "
               "9600 bit/s, 8N1), cihaz ise artık yeni ayarlarla cevap veriyor (adres 7, 9600 "
               "bit/s, 8N1).";
        QTest::newRow("the device keeps its address")
            << "2_20=7" << QList<bool>{true, true} << QStringList{"--ignore-writes", "20"} << ""
            << false << int(W::Old) << "1"
            << "9600" << QStringList{"1: 16 40 55", "1: 16 20 7", "1: 6 1 1", "1: 3 30 1"} << "";
        QTest::newRow("speed 9600 → 19200")
            << "2_21=2" << QList<bool>{true, true, true} << QStringList{} << "" << false
            << int(W::New) << "1"
            << "19200" << QStringList{"1: 16 40 55", "1: 16 21 2", "1: 6 1 1", "1: 3 30 1"} << "";
        QTest::newRow("speed 9600 → 19200, the program's line kept")
            << "2_21=2" << QList<bool>{true, true, false} << QStringList{} << "" << false
            << int(W::New) << "1"
            << "9600" << QStringList{"1: 16 40 55", "1: 16 21 2", "1: 6 1 1", "1: 3 30 1"}
            << "Programın ayarları değiştirilmedi: program eski ayarları kullanıyor (adres 1, "
               "9600 bit/s, 8N1), cihaz ise artık yeni ayarlarla cevap veriyor (adres 1, 19200 "
               "bit/s, 8N1).";
        QTest::newRow("address 1 → 5, another device's")
            << "2_20=5" << QList<bool>{true} << QStringList{} << "" << false << int(W::NotTried)
            << "1"
            << "9600" << QStringList{"1: 16 40 55", "5: 3 30 1", "1: 6 1 1"} << "";
        QTest::newRow("answers nowhere")
            << "2_21=2" << QList<bool>{true, true} << QStringList{}
            << "0:4800 bps;1:9600 bps;2:38400 bps" << true << int(W::Nowhere) << "1"
            << "9600" << QStringList{"1: 16 40 55", "1: 16 21 2", "1: 6 1 1"} << "";
    }
    void communicationSettingsKeepContact() {
        QFETCH(QString, edit);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, device);
        QFETCH(QString, simBauds);
        QFETCH(bool, verify);
        QFETCH(int, where);
        QFETCH(QString, address);
        QFETCH(QString, baud);
        QFETCH(QStringList, journal);
        QFETCH(QString, note);

        SimProcess sim;
        if (simBauds.isEmpty()) {
            QVERIFY(StartBus(sim, device));
        } else {
            // A device whose speed choices are not the catalogue's: it takes up another speed
            // than the program asked for.
            const QString own = scratch.filePath(QStringLiteral("device-catalogue.sqlite"));
            QFile::remove(own);
            QVERIFY(QFile::copy(env.catalogue, own));
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("own"));
                db.setDatabaseName(own);
                QVERIFY(db.open());
                QSqlQuery q(db);
                q.prepare(QStringLiteral("UPDATE settings SET combo = ? WHERE id = 6004"));
                q.addBindValue(simBauds);
                QVERIFY(q.exec());
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("own"));
            QVERIFY(sim.start(QStringList{"--catalogue", own, "--model", "RX-C3", "--address",
                                          "1,5", "--journal-reads", "--comm-live"} +
                              device));
            env.Configure(sim.ptyPath());
        }
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("1"));
        rig.ops.SetVerifyOverride(verify);
        rig.ops.mnReadClick();
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Done);
        QVERIFY(rig.Edit(QStringLiteral("row_4_40"), 55));
        QVERIFY(rig.Edit(u"row_" + edit.section(u'=', 0, 0), edit.section(u'=', 1).toInt()));
        const qsizetype before = sim.journalLines().size();
        rig.host.confirmAnswers = answers;
        rig.ops.mnWriteAllClick();

        const TRunResult& r = rig.ops.LastResult();
        QCOMPARE(int(r.contact.where), where);
        // The questions: the write, then the line change naming old and new.
        QCOMPARE(rig.host.confirms.size(), answers.size());
        if (answers.size() > 1) {
            const QString change = rig.host.confirms.value(1);
            QVERIFY2(change.startsWith(QStringLiteral("Haberleşme ayarları değişiyor")),
                     qPrintable(change));
            QVERIFY2(change.contains(edit.startsWith(u"2_20")
                                         ? QStringLiteral("Modbus Adresi: adres 1 → 7")
                                         : QStringLiteral("Baud Hızı: 9600 → 19200 bit/s")),
                     qPrintable(change));
            QVERIFY(change.contains(QStringLiteral("Şimdi: adres 1, 9600 bit/s, 8N1")));
        }
        // Everything else first, the line change last, the store command, then the device
        // where it now answers.
        QStringList after = sim.journalLines().mid(before);
        QVERIFY2(after.value(0) == u"1: 3 30 1", qPrintable(after.join(u", ")));
        after.removeFirst(); // the write's identity check
        QCOMPARE(after.mid(0, journal.size()).join(u", "), journal.join(u", "));
        QCOMPARE(rig.ops.AddressText(), address);
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("Address"), QString()), address);
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("baudrate"), QString()), baud);
        using W = TContactOutcome::TWhere;
        switch (W(where)) {
        case W::New:
            QCOMPARE(r.status, TRunStatus::Done);
            // where the device now answers: said once in the log
            QCOMPARE(rig.log.Lines()
                         .filter(QStringLiteral("Cihaz yeni ayarlarla cevap veriyor: "))
                         .size(),
                     1);
            QVERIFY(rig.host.messages.isEmpty());
            break;
        case W::NotTried:
            if (answers.size() == 1) {
                // An address another device answers at is refused: one error, not sent.
                QCOMPARE(r.status, TRunStatus::Failed);
                const QList<TSettingOutcome> refused = OfKind(r.outcomes, TOutcomeKind::Refused);
                QCOMPARE(refused.size(), 1);
                QCOMPARE(refused.first().key, QStringLiteral("2_20"));
                QCOMPARE(refused.first().reason,
                         QStringLiteral("adres 5 hatta başka bir cihazın adresi (o adreste bir "
                                        "cihaz cevap veriyor); iki cihaz aynı adreste olamaz"));
            } else {
                QCOMPARE(r.status, TRunStatus::Done);
                QVERIFY(rig.Logged(QStringLiteral("Haberleşme ayarları (adres, hız) "
                                                  "onaylanmadığı için cihaza yazılmadı.")));
            }
            QVERIFY(rig.host.messages.isEmpty());
            break;
        case W::Old:
            QCOMPARE(r.status, TRunStatus::Failed);
            QVERIFY(rig.Logged(QStringLiteral("Hata! Cihaz yeni ayarlarla (adres 7, 9600 bit/s, "
                                              "8N1) cevap vermedi; eski ayarlarla (adres 1, 9600 "
                                              "bit/s, 8N1) cevap veriyor")));
            break;
        case W::Nowhere:
            QCOMPARE(r.status, TRunStatus::Failed);
            QCOMPARE(rig.host.messages.size(), 1);
            QCOMPARE(rig.host.messages.first(),
                     QStringLiteral("Hata! Cihaz ne eski (adres 1, 9600 bit/s, 8N1) ne yeni "
                                    "(adres 1, 19200 bit/s, 8N1) ayarlarla cevap veriyor.\n\n"
                                    "Gönderilen: Baud Hızı = 2 (register 21); kaydetme komutu "
                                    "(register 1) onaylandı.\n\nCihazı yeniden bulmak için "
                                    "Ayarlar'da Com Port'un yanındaki Cihaz Bul ile 1–247 "
                                    "adreslerini 9600 ve 19200 bit/s hızlarında arayın."));
            // Nothing can be read back from a device that does not answer.
            for (const TSettingOutcome& o : OfKind(r.outcomes, TOutcomeKind::Written))
                QCOMPARE(o.verify, TVerifyKind::NotRead);
            break;
        }
        // The program kept its line and address: the status and a log line say which it
        // uses and where the device answers now.
        if (!note.isEmpty()) {
            QCOMPARE(rig.Status(), note);
            QVERIFY(rig.Logged(note));
        } else {
            QVERIFY(!rig.Logged(QStringLiteral("Programın ayarları değiştirilmedi")));
        }
        if (verify && W(where) == W::New)
            for (const TSettingOutcome& o : OfKind(r.outcomes, TOutcomeKind::Written))
                QCOMPARE(o.verify, TVerifyKind::Verified);
        QVERIFY(rig.Released());
    }

    // "Toplu Yaz" of one list to the three devices: for each in turn its model code, the
    // backup reads, the writes without the device-specific settings (here the bus address,
    // speed, parity and stop bits), the store command, the read-back, the history lines and a
    // report; the RX-D4 refused before anything but its identity was read, and reported.
    void batchToThePanel() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("1"));
        const THistory history(scratch.filePath(QStringLiteral("panel-history.csv")));
        QFile::remove(history.FileName());
        rig.ops.SetHistory(&history);
        rig.ops.mnReadClick();
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Done);
        QVERIFY(rig.Edit(QStringLiteral("row_4_40"), 55));
        QVERIFY(rig.Edit(QStringLiteral("row_1_11"), 0));
        QVERIFY(rig.Edit(QStringLiteral("row_2_20"), 17)); // one device's address: never copied
        // Where the values came from and their marks before the batch.
        QList<TValueOrigin> origins;
        QList<bool> marks;
        for (const TGridRow* row : rig.grid.EditorRows()) {
            origins << row->Origin;
            marks << row->Edited();
        }
        const qsizetype before = sim.journalLines().size();

        QStringList reported;
        TBatchOptions options;
        options.report = [&](const TBatchDevice& d, QString*) {
            reported << QString::number(d.target.address);
            return scratch.filePath(QStringLiteral("rapor-%1.pdf").arg(d.target.address));
        };
        QList<int> seen;
        const QList<TBatchDevice> devices =
            TBatchWrite(rig.ops, options).Run({{1, 0}, {5, 0}, {9, 0}}, [&](const TBatchDevice& d) {
                seen << d.target.address;
            });
        QCOMPARE(seen, (QList<int>{1, 5, 9}));
        QCOMPARE(reported, (QStringList{"1", "5"}));

        const QStringList journal = sim.journalLines().mid(before);
        // The reads of a whole RX-C3, as "Karşılaştır" reads it, and the read-back of the
        // three settings written.
        const QStringList backup{"3 10 2", "3 11 1", "3 20 1", "3 21 1", "3 22 1",
                                 "3 23 1", "3 30 1", "3 31 5", "3 36 3", "3 40 1"};
        for (int a : {1, 5}) {
            QStringList expected{"3 30 1"};
            expected << backup << "16 10 0 0"
                     << "16 11 0"
                     << "16 40 55"
                     << "6 1 1"
                     << "3 10 2"
                     << "3 11 1"
                     << "3 40 1";
            for (QString& line : expected)
                line.prepend(QString::number(a) + u": ");
            QCOMPARE(JournalOf(sim, a).mid(JournalOf(sim, a).size() - expected.size()).join(u", "),
                     expected.join(u", "));
        }
        QStringList at9;
        for (const QString& line : journal)
            if (line.startsWith(u"9:")) at9 << line;
        QCOMPARE(at9, (QStringList{"9: 3 30 1", "9: 3 30 2"}));

        // The results table's rows.
        QCOMPARE(devices.size(), 3);
        for (int i : {0, 1}) {
            const TBatchDevice& d = devices[i];
            QCOMPARE(d.state, TBatchDevice::TState::Done);
            QVERIFY(d.modelOk && d.modelChecked);
            QCOMPARE(d.modelText, QStringLiteral("RX-C3"));
            QCOMPARE(d.written, 3);
            QCOMPARE(d.skipped, 4); // address, speed, parity, stop bits: each device's own
            QCOMPARE(d.failed, 0);
            QCOMPARE(d.verified, 3);
            QVERIFY(QFile::exists(d.backupFile));
            // The backup is the device's values before the write: "Aç" puts them back.
            QCOMPARE(IniRead(QStringLiteral("Group_4"), QStringLiteral("Setting_4_40"), QString(),
                             d.backupFile),
                     QStringLiteral("80"));
            QCOMPARE(IniRead(QStringLiteral("Group_2"), QStringLiteral("Setting_2_20"), QString(),
                             d.backupFile),
                     QString::number(d.target.address));
            QCOMPARE(d.reportFile,
                     scratch.filePath(QStringLiteral("rapor-%1.pdf").arg(d.target.address)));
        }
        const TBatchDevice& refused = devices[2];
        QCOMPARE(refused.state, TBatchDevice::TState::Refused);
        QVERIFY(!refused.modelOk);
        QCOMPARE(refused.modelText, QStringLiteral("Adres 9'daki cihaz RX-D4; seçili model RX-C3"));
        QVERIFY(refused.backupFile.isEmpty());
        QCOMPARE(rig.ops.LastResult().message,
                 QStringLiteral("Hata! Toplu yazmada hatalar oluştu (2 cihaz tamam, reddedilen: "
                                "9): 1 Hata"));
        // Each device kept its own address.
        QCOMPARE(sim.dumpRegistersOf(5).value(20), quint16(5));

        // The history: per device the settings sent, each left-out one, the store command and
        // the read-back, under "Toplu Yaz".
        QList<THistoryRecord> records;
        QVERIFY(history.Read(&records));
        for (int a : {1, 5}) {
            QStringList lines;
            for (const THistoryRecord& r : records)
                if (r.address == a && r.operation.startsWith(u"Toplu Yaz"))
                    lines << r.key + u' ' + THistory::ResultText(r.result);
            QVERIFY2(lines.contains(QStringLiteral("4_40 Yazıldı")), qPrintable(lines.join(u", ")));
            QVERIFY(lines.contains(QStringLiteral("2_20 Atlandı")));
            QVERIFY(lines.contains(QStringLiteral(" Yazıldı"))); // the store command
        }
        for (const THistoryRecord& r : records)
            QVERIFY(r.address != 9);

        // The list is as it was: the same values, origins and marks.
        qsizetype i = 0;
        for (const TGridRow* row : rig.grid.EditorRows()) {
            QCOMPARE(row->Origin, origins[i]);
            QCOMPARE(row->Edited(), marks[i]);
            ++i;
        }
        QCOMPARE(rig.Row(QStringLiteral("row_2_20"))->ValueText(), QStringLiteral("17"));
        QVERIFY(rig.Released());
    }

    // Iptal between devices: the device under way is finished, the others get nothing, and
    // the closing message names which were done and which were not.
    void batchCancelled() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("1"));
        rig.ops.mnReadClick();
        TBatchOptions options;
        options.backup = false;
        const qsizetype before = sim.journalLines().size();
        const QList<TBatchDevice> devices =
            TBatchWrite(rig.ops, options).Run({{1, 0}, {5, 0}, {9, 0}}, [&](const TBatchDevice&) {
                rig.ops.mnCancelClick();
            });
        QCOMPARE(devices[0].state, TBatchDevice::TState::Done);
        QCOMPARE(devices[1].state, TBatchDevice::TState::NotReached);
        QCOMPARE(devices[2].state, TBatchDevice::TState::NotReached);
        for (const QString& line : sim.journalLines().mid(before))
            QVERIFY2(line.startsWith(u"1:"), qPrintable(line));
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Cancelled);
        QCOMPARE(
            rig.ops.LastResult().message,
            QStringLiteral("İptal edildi: 1 cihaz tamamlandı (1); 2 cihaza yazılmadı (5, 9)."));
        QVERIFY(rig.Released());
    }

    // Iptal in "Toplu Yaz": the first press lets the device under way finish (written,
    // stored, read back) and says so at once; no other device is begun. A second press stops
    // inside that device as Iptal stops a single write: what was written and stored is said,
    // the settings not read back are not verified, none is counted as failed.
    void batchIptal_data() {
        QTest::addColumn<QStringList>("presses"); // a press when a log line with each arrives
        QTest::addColumn<QList<int>>("states");   // TBatchDevice::TState of 1, 5, 9
        QTest::addColumn<QString>("message");     // the batch's closing message
        using S = TBatchDevice::TState;
        QTest::newRow("once, in the first device")
            << QStringList{"Toplu yazma: adres 1."}
            << QList<int>{int(S::Done), int(S::NotReached), int(S::NotReached)}
            << "İptal edildi: 1 cihaz tamamlandı (1); 2 cihaza yazılmadı (5, 9).";
        QTest::newRow("once, in the second device")
            << QStringList{"Toplu yazma: adres 5."}
            << QList<int>{int(S::Done), int(S::Done), int(S::NotReached)}
            << "İptal edildi: 2 cihaz tamamlandı (1, 5); 1 cihaza yazılmadı (9).";
        QTest::newRow("twice, the second in the read-back")
            << QStringList{"Toplu yazma: adres 1.", ") doğrulandı: "}
            << QList<int>{int(S::Cancelled), int(S::NotReached), int(S::NotReached)}
            << "İptal edildi: 0 cihaz tamamlandı, 1 cihazda yazma yarıda kesildi (1); 2 cihaza "
               "yazılmadı (5, 9).";
    }
    void batchIptal() {
        QFETCH(QStringList, presses);
        QFETCH(QList<int>, states);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY(StartBus(sim));
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("1"));
        rig.ops.mnReadClick();
        QVERIFY(rig.Edit(QStringLiteral("row_4_40"), 55));
        QVERIFY(rig.Edit(QStringLiteral("row_1_11"), 0));
        TBatchOptions options;
        options.backup = false;
        QString said; // the status right after the first press
        for (qsizetype i = 0; i < presses.size(); ++i)
            OnLogLine(rig.log, presses[i], [&rig, &said, i] {
                rig.ops.mnCancelClick();
                if (i == 0) said = rig.Status();
            });
        const qsizetype before = sim.journalLines().size();
        const QList<TBatchDevice> devices =
            TBatchWrite(rig.ops, options).Run({{1, 0}, {5, 0}, {9, 0}});

        const int first = presses.first().section(u' ', 3).chopped(1).toInt();
        QCOMPARE(said, QStringLiteral("İptal: bu cihaz (adres %1) bitince durdurulacak; hemen "
                                      "durdurmak için Iptal'e yeniden basın.")
                           .arg(first));
        QList<int> got;
        for (const TBatchDevice& d : devices)
            got << int(d.state);
        QCOMPARE(got, states);
        QSet<QString> reached;
        for (const QString& line : sim.journalLines().mid(before))
            reached.insert(line.section(u':', 0, 0));
        for (const TBatchDevice& d : devices) {
            QCOMPARE(reached.contains(QString::number(d.target.address)),
                     d.state != TBatchDevice::TState::NotReached);
            QCOMPARE(d.failed, 0);
            if (d.state == TBatchDevice::TState::Done) {
                QVERIFY(d.written > 1);
                QCOMPARE(d.verified, d.written);
                QVERIFY(d.run.store.ok);
            }
            if (d.state == TBatchDevice::TState::Cancelled) {
                QCOMPARE(d.verified, 1);
                QVERIFY(d.run.store.ok);
                QCOMPARE(d.message,
                         QStringLiteral("İptal edildi: %1 ayar yazıldı ve kaydetme komutu "
                                        "gönderildi; geri okuma 1/%1 ayarda durduruldu (%2 ayar "
                                        "doğrulanmadı).")
                             .arg(d.written)
                             .arg(d.written - 1));
            }
        }
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Cancelled);
        QCOMPARE(rig.ops.LastResult().message, message);
        QVERIFY(rig.Released());
        QVERIFY(!rig.state.StopAfterPart() && !rig.state.StopBetweenParts());
    }

    // A text the device pads with zero bytes: the log line of its read shows it as the grid
    // does, without them; the value keeps them.
    void readLogShowsTextsAsTheGrid() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("5"));
        rig.ops.mnReadClick();
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Done);
        const TGridRow* serial = rig.Row(QStringLiteral("row_3_31"));
        QVERIFY(serial);
        QCOMPARE(serial->DisplayText(), QStringLiteral("KC3-5"));
        QCOMPARE(serial->ValueText(), QStringLiteral("KC3-5") + QString(5, QChar(0)));
        QVERIFY(rig.Logged(QStringLiteral("Okunan değer:  KC3-5")));
        for (const QString& line : rig.log.Lines())
            QVERIFY2(!line.contains(QChar(0)), qPrintable(line));
    }

    // Iptal during the read-back after a write: the values were written and stored; the
    // settings not read back yet are not verified, and none of them counts as an error. The
    // run is reported as cancelled, never as "OK!" and never with "N Hata".
    void readBackCancelled_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("notKept"); // the device keeps its old set point
        QTest::newRow("Yaz") << "Yaz" << false;
        QTest::newRow("Degisiklikleri Yaz") << "Degisiklikleri Yaz" << false;
        QTest::newRow("Yaz, a value not kept before Iptal") << "Yaz" << true;
    }
    void readBackCancelled() {
        QFETCH(QString, operation);
        QFETCH(bool, notKept);
        SimProcess sim;
        QVERIFY(StartBus(sim, notKept ? QStringList{"--ignore-writes", "10"} : QStringList{}));
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("1"));
        rig.ops.SetVerifyOverride(true);
        rig.ops.mnReadClick();
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Done);
        QVERIFY(rig.Edit(QStringLiteral("row_4_40"), 55));
        QVERIFY(rig.Edit(QStringLiteral("row_1_11"), 0));
        if (notKept) QVERIFY(rig.Edit(QStringLiteral("row_1_10"), 12)); // read back first
        // Iptal as soon as the first written setting has been read back.
        OnLogLine(rig.log, QStringLiteral(") doğrulandı: "), [&] { rig.ops.mnCancelClick(); });
        const qsizetype before = sim.journalLines().size();
        if (operation == u"Yaz")
            rig.ops.mnWriteClick();
        else
            rig.ops.mnWriteAllClick();

        const TRunResult& r = rig.ops.LastResult();
        const int written = int(OfKind(r.outcomes, TOutcomeKind::Written).size());
        QVERIFY(written >= 2);
        QCOMPARE(r.status, TRunStatus::Cancelled);
        const int mismatched = notKept ? 1 : 0;
        QCOMPARE(r.errors, mismatched);
        QVERIFY(r.store.sent && r.store.ok);
        QCOMPARE(OfVerify(r.outcomes, TVerifyKind::Verified).size(), 1);
        QCOMPARE(OfVerify(r.outcomes, TVerifyKind::Mismatch).size(), mismatched);
        QCOMPARE(OfVerify(r.outcomes, TVerifyKind::NotVerified).size(), written - 1 - mismatched);
        QVERIFY(OfVerify(r.outcomes, TVerifyKind::NotRead).isEmpty());
        QCOMPARE(r.message,
                 QStringLiteral("İptal edildi: %1 ayar yazıldı ve kaydetme komutu gönderildi; "
                                "geri okuma %2/%1 ayarda durduruldu (%3 ayar doğrulanmadı)%4.")
                     .arg(written)
                     .arg(1 + mismatched)
                     .arg(written - 1 - mismatched)
                     .arg(notKept ? QStringLiteral("; 1 Hata") : QString()));
        QCOMPARE(rig.Status(), r.message);
        QCOMPARE(rig.Logged(QStringLiteral(") doğrulanamadı")), notKept);
        // The reads after the store command stop at Iptal.
        const QStringList after = sim.journalLines().mid(before);
        const qsizetype store = after.indexOf(QStringLiteral("1: 6 1 1"));
        QVERIFY2(store > 0, qPrintable(after.join(u", ")));
        QCOMPARE(after.size() - store - 1, 1 + mismatched);
        QVERIFY(rig.Released());
    }
};

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
