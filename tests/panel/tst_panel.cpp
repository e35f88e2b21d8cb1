// A panel of devices on one line, as a technician commissions it: kolva-sim plays RX-C3
// devices at addresses 1 and 5 and an RX-D4 at 7 (the fixture catalogue gives both models a
// model code at register 30). Every device operation asks the device what it is first and
// refuses another model before anything else goes out.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "operations/IdentityGate.h"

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

    // The bus: RX-C3 at 1 and 5, RX-D4 at 7, serial numbers "KC3-<address>"; reads journalled.
    bool StartBus(SimProcess& sim, const QStringList& extra = {}) {
        return env.StartSim(sim, QStringLiteral("RX-C3"), scratch.path(), {},
                            QStringList{"--address", "1,5,7", "--model-at", "7=RX-D4", "--serial",
                                        "KC3-%a", "--journal-reads"} +
                                extra);
    }

    // Runs `operation` as the window would: the grid built first where the command needs one,
    // a command chosen for "Komut Gönder".
    static void Run(TRig& rig, const QString& operation) {
        TDeviceOperations& ops = rig.ops;
        if (operation != u"Oku") ops.mnNewClick();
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

        const QStringList c3At7{"7: 3 30 1", "7: 3 30 2"};
        const QString c3At7Text = QStringLiteral("Adres 7'deki cihaz RX-D4; seçili model RX-C3");
        for (const char* operation :
             {"Oku", "Yaz", "Degisiklikleri Yaz", "Karşılaştır", "Komut Gönder"})
            QTest::addRow("%s: RX-C3 selected, RX-D4 there", operation)
                << QString::fromUtf8(operation) << "RX-C3" << 7 << QStringList{} << c3At7Text
                << c3At7;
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
            << "RX-C3" << 9 << QStringList{}
            << "Adres 9'daki cihazın model kodu okunamadı; seçili model RX-C3 (cihaz cevap "
               "vermedi)"
            << QStringList{};
    }
    void refusedBeforeAnything() {
        QFETCH(QString, operation);
        QFETCH(QString, model);
        QFETCH(int, address);
        QFETCH(QStringList, device);
        QFETCH(QString, message);
        QFETCH(QStringList, asked);
        // A "--map" line is written as a map file.
        QStringList extra;
        QMap<int, quint16> regs;
        for (qsizetype i = 0; i < device.size(); ++i) {
            if (device[i] == u"--map") {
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
            QStringList{"--address", "1,5,7", "--model-at", "7=RX-D4", "--journal-reads"} + extra));
        TRig rig(*env.fm, model, QString::number(address));
        Run(rig, operation);
        const TRunResult& r = rig.ops.LastResult();
        QCOMPARE(r.status, TRunStatus::WrongDevice);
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
        QTest::newRow("RX-D4 at 7")
            << "RX-D4" << 7 << true << QStringList{"7: 3 30 2", "7: 3 10 1", "7: 3 20 1"};
        QTest::newRow("no identity in the catalogue")
            << "RX-B2" << 1 << true << QStringList{"1: 3 5100 8"};
        QTest::newRow("the check off")
            << "RX-C3" << 7 << false << QStringList{"7: 3 10 2", "7: 3 11 1"};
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
                                    << "Adres 7'deki cihaz RX-D4; seçili model RX-C3" << false;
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
        TRig rig(*env.fm, QStringLiteral("RX-C3"), QStringLiteral("7"));
        rig.ops.SetOfferModelSwitch(true);
        // "Yaz" asks first whether to write; then the offer.
        if (operation == u"Yaz") rig.host.confirmAnswers << true;
        rig.host.confirmAnswers << yes;
        Run(rig, operation);
        const QString offer = rig.host.confirms.last();
        QVERIFY2(offer.startsWith(QStringLiteral("Adres 7'deki cihaz RX-D4; seçili model RX-C3\n\n"
                                                 "Seçili model RX-D4 yapılsın mı?")),
                 qPrintable(offer));
        QCOMPARE(rig.ops.DeviceText(), model);
        QCOMPARE(rig.ops.LastResult().message, message);
        QCOMPARE(rig.grid.ModelName() == u"RX-D4", yes);
        QVERIFY(!AnyWrite(sim));
        QCOMPARE(JournalOf(sim, 7).size() > 2, read);
        if (read) {
            QCOMPARE(rig.Row(QStringLiteral("row_1_10"))->ValueText(), QStringLiteral("100"));
            QCOMPARE(rig.Row(QStringLiteral("row_3_30"))->ValueText(), QStringLiteral("RXD4"));
        }
        QVERIFY(rig.Released());
    }
};

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
