// The grid built from catalogue rows that are unusual but valid: ids that do not rise with
// the group, negative ids, a model with commands only, decimal defaults in either notation,
// a model name typed in another letter case, the device-specific mark.

#include "OpsRig.h"

#include "operations/CatalogueRows.h"

#include <QLocale>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kBuilt = QStringLiteral("Ayar Listesi Oluşturma işlemi tamamlandı.");

// Captions of the editor rows of a category, in grid order.
QStringList Captions(TGridRow* category) {
    QStringList list;
    for (int i = 0; i < category->ChildCount(); ++i)
        list << category->Child(i)->Caption;
    return list;
}

} // namespace

class TestCatalogueRows : public QObject {
    Q_OBJECT

    TOpsEnv env;

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
    }
    void init() { env.Configure(QStringLiteral("/nonexistent/ttyKOLVA")); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Categories follow the group numbers, rows within them the ids, even where a later
    // group has lower ids; a row whose id is a position already taken moves there (id 4
    // arrives sixth and goes before -1), negative ids never move.
    void groupThenIdOrder() {
        TRig rig(*env.fm, QStringLiteral("FX-SIRA"));
        rig.ops.mnNewClick();
        QVERIFY(rig.host.errors.isEmpty());
        const QList<TGridRow*> categories = rig.grid.Categories();
        QStringList captions;
        for (TGridRow* c : categories)
            captions << c->Caption;
        QCOMPARE(captions, (QStringList{"Genel", "Ölçüm", "Haberleşme"}));
        QCOMPARE(Captions(categories[0]), (QStringList{"Oran", "Katsayı"}));
        QCOMPARE(Captions(categories[1]),
                 (QStringList{"Eksi Beş", "Eksi Dört", "Eksi Üç", "Eksi İki", "Dört", "Eksi Bir"}));
        QCOMPARE(Captions(categories[2]), (QStringList{"Adres", "Hız", "Etiket"}));
        // The writable text of odd length keeps all seven characters.
        QCOMPARE(rig.Row(QStringLiteral("row_3_32"))->ValueText(), QStringLiteral("ABCDEFG"));
        QCOMPARE(rig.Status(), kBuilt);
    }

    // A model with commands only: listed, an empty grid, its commands in the list.
    void commandsOnly() {
        TRig rig(*env.fm, QStringLiteral("FX-KOMUT"));
        rig.ops.FillModelList();
        QVERIFY(rig.ops.ModelList().contains(QStringLiteral("FX-KOMUT")));
        rig.ops.mnNewClick();
        QCOMPARE(rig.grid.ModelName(), QStringLiteral("FX-KOMUT"));
        QCOMPARE(rig.grid.EditorRowCount(), 0);
        QCOMPARE(rig.grid.TopLevelCount(), 0);
        QList<int> ids;
        for (const TCommandEntry& e : rig.ops.Commands().Entries())
            ids << e.id;
        QCOMPARE(ids, (QList<int>{80, 81}));
        QCOMPARE(rig.ops.Commands().CurrentValue(), 0); // listed, none chosen
        QVERIFY(rig.host.errors.isEmpty() && rig.host.messages.isEmpty());
        QVERIFY(rig.Released());
        QCOMPARE(rig.Status(), kBuilt);
    }

    // A catalogue writes its decimals with "." or ","; either reads the same whatever the
    // user's locale, and the grid shows the value in the user's notation.
    void decimalDefaults_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << "C";
        QTest::newRow("Turkish") << "tr_TR";
    }
    void decimalDefaults() {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        TRig rig(*env.fm, QStringLiteral("FX-SIRA"));
        rig.ops.mnNewClick();
        QVERIFY(rig.host.errors.isEmpty());
        const QString sep = DecimalSeparator();
        QCOMPARE(rig.Row(QStringLiteral("row_1_10"))->Value.toDouble(), 2.5); // "2.5"
        QCOMPARE(rig.Row(QStringLiteral("row_1_10"))->ValueText(), "2" + sep + "5");
        QCOMPARE(rig.Row(QStringLiteral("row_1_12"))->Value.toDouble(), 0.75); // "0,75"
        QCOMPARE(rig.Row(QStringLiteral("row_1_12"))->ValueText(), "0" + sep + "75");
    }

    // A model typed in another letter case is the catalogue's model: the grid, the rules
    // that compare the model name and the stored selection all get its own spelling.
    void modelNameCase() {
        TRig rig(*env.fm, QString());
        rig.ops.FillModelList();
        rig.ops.SetDeviceText(QStringLiteral("fx-sira"));
        QCOMPARE(rig.ops.DeviceText(), QStringLiteral("FX-SIRA"));
        rig.ops.mnNewClick();
        QCOMPARE(rig.grid.ModelName(), QStringLiteral("FX-SIRA"));
        QCOMPARE(rig.grid.EditorRowCount(), 11);
        rig.ops.SetDeviceText(QStringLiteral("Rx-B2"));
        QCOMPARE(rig.ops.DeviceText(), QStringLiteral("RX-B2"));
        // A name the catalogue does not know stays as typed.
        rig.ops.SetDeviceText(QStringLiteral("rx-b"));
        QCOMPARE(rig.ops.DeviceText(), QStringLiteral("rx-b"));
    }

    // Each row says whether it belongs to one device; a catalogue without the column says
    // no for every row.
    void nocopy() {
        auto marks = [&] {
            QMap<int, int> m;
            catalogue_rows::TCursor rows(*env.fm, catalogue_rows::qkRead, QStringLiteral("RX-B2"),
                                         false);
            if (rows.Open())
                for (; !rows.Eof(); rows.Next())
                    m.insert(rows.Row().id, rows.Row().nocopy);
            return m;
        };
        const QMap<int, int> fixture = marks();
        QCOMPARE(fixture.value(201), 1); // Modbus Adresi
        QCOMPARE(fixture.value(202), 1); // Baud Hızı
        QCOMPARE(fixture.value(501), 1); // Aktif Enerji
        QCOMPARE(fixture.value(101), 0);
        QCOMPARE(fixture.value(204), 0); // NULL

        const QString old = env.dir.filePath(QStringLiteral("old.sqlite"));
        QVERIFY(QFile::copy(FixtureCatalogue(), old));
        QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner);
        env.fm->DBBaglan(old);
        const bool dropped =
            QSqlQuery(env.fm->DB()).exec(QStringLiteral("ALTER TABLE settings DROP COLUMN nocopy"));
        const QMap<int, int> before = marks();
        env.fm->DBBaglan(env.catalogue);
        QVERIFY(dropped);
        QCOMPARE(before.keys(), fixture.keys());
        QCOMPARE(before.values(), QList<int>(before.size(), 0));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueRows)
#include "tst_catalogue_rows.moc"
