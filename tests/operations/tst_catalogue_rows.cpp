// The grid built from catalogue rows that are unusual but valid: ids that do not rise with
// the group, negative ids, a model with commands only, decimal defaults in either notation,
// a model name typed in another letter case, the device-specific mark.

#include "OpsRig.h"

#include "operations/CatalogueRows.h"
#include "operations/SettingsWalk.h"

#include <QLocale>
#include <QScopeGuard>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kBuilt = QStringLiteral("Ayar Listesi Oluşturma işlemi tamamlandı.");

// The row keys a walk of `model`'s settings hands over, in order.
QStringList WalkKeys(TDeviceOperations& ops, const QString& model) {
    QStringList keys;
    TSettingsWalk walk(ops.Context(), {.query = catalogue_rows::qkRead,
                                       .model = model,
                                       .lookup = TGridLookup::None,
                                       .guarded = false});
    walk.Run([&](TSetting& s) { keys << s.Key(); });
    return keys;
}

// Runs `sql` on the catalogue file `path` through a connection of its own, as another program
// would.
bool ChangeElsewhere(const QString& path, const QStringList& sql) {
    bool ok = true;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("elsewhere"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& statement : sql)
            ok = ok && QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("elsewhere"));
    return ok;
}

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

    void keptUntilChanged_data();
    void keptUntilChanged();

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

// What the operations keep of the catalogue: a second walk of a model's rows, and a second
// look at its identity, read nothing from the catalogue; once the catalogue changes - rows
// changed by another program or through the program's own connection, another file opened -
// the next walk and the next look read it again and see the change.
void TestCatalogueRows::keptUntilChanged_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another program") << "elsewhere";
    QTest::newRow("own connection") << "own";
    QTest::newRow("another file") << "file";
}

void TestCatalogueRows::keptUntilChanged() {
    QFETCH(QString, how);
    const QString copy = env.dir.filePath(QStringLiteral("kept.sqlite"));
    const QString other = env.dir.filePath(QStringLiteral("kept-other.sqlite"));
    for (const QString& file : {copy, other}) {
        QFile::remove(file);
        QVERIFY(QFile::copy(env.catalogue, file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
    const auto restore = qScopeGuard([&] { env.fm->DBBaglan(env.catalogue); });
    env.fm->DBBaglan(copy);
    const QStringList change{
        QStringLiteral("DELETE FROM settings WHERE id = 42"),
        QStringLiteral("DELETE FROM settings WHERE device = 'RX-C3' AND identity = 'model'")};
    TRig rig(*env.fm, QStringLiteral("FX-SIRA"));
    TCatalogueCache& kept = rig.ops.Context().catalogue;
    const QString model = QStringLiteral("FX-SIRA");

    const QStringList keys = WalkKeys(rig.ops, model);
    QCOMPARE(keys.size(), 11);
    QVERIFY(kept.Profile(*env.fm, QStringLiteral("RX-C3")).identity.Known());
    env.fm->t4.Close();
    QCOMPARE(WalkKeys(rig.ops, model), keys);
    QVERIFY(!env.fm->t4.Active()); // no query ran
    QVERIFY(kept.Profile(*env.fm, QStringLiteral("RX-C3")).identity.Known());

    if (how == u"elsewhere") {
        QVERIFY(ChangeElsewhere(copy, change));
    } else if (how == u"own") {
        for (const QString& statement : change)
            QVERIFY(QSqlQuery(env.fm->DB()).exec(statement));
    } else {
        QVERIFY(ChangeElsewhere(other, change));
        env.fm->DBBaglan(other);
    }
    const QStringList after = WalkKeys(rig.ops, model);
    QCOMPARE(after.size(), keys.size() - 1);
    for (const QString& key : after)
        QVERIFY(keys.contains(key));
    QVERIFY(env.fm->t4.Active());
    QVERIFY(!kept.Profile(*env.fm, QStringLiteral("RX-C3")).identity.Known());
    env.fm->t4.Close();
    QCOMPARE(WalkKeys(rig.ops, model), after);
    QVERIFY(!env.fm->t4.Active());
}

QTEST_GUILESS_MAIN(TestCatalogueRows)
#include "tst_catalogue_rows.moc"
