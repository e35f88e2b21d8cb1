// What a device says about itself and how it is reached, by the catalogue's roles: which
// model a device is from the registers read from it (no link needed), the check against the
// selected model and its message, the line a communication setting's value stands for, and
// the readers of an open catalogue (the data module, the operations' rows).

#include "FakeHost.h"
#include "TestCatalogue.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Identity.h"
#include "catalogue/Module.h"
#include "config/Paths.h"
#include "operations/CatalogueRows.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace kolva;

namespace {

// The identities of the fixture: RX-C3 holds 4103 at register 30, its serial number at 31..35
// ("stringswap", 10 characters) and its firmware at 36..38 ("string", 6); RX-D4 holds the
// text "RXD4" at 30..31; the other models have none.
QList<TModelIdentity> FixtureIdentities() {
    // Rebuilt on each call by reading every row of the fixture catalogue file. openCatalogue
    // compares its result index by index with what the open catalogue gives, so both must list the
    // models in the same order.
    return IdentitiesFromRows(ReadAllRows(test::FixtureCatalogue()));
}

// Register words of a text as the type lays it out: "string" first character low,
// "stringswap" first character high; `registers` words, padded with NUL.
QList<quint16> TextWords(const QByteArray& text, bool swap, int registers) {
    // Worked example: "RXD4" in 2 registers unswapped gives ('X' << 8 | 'R') then ('4' << 8 |
    // 'D'). Swapped, the first word is 'R' << 8 | 'X'. "KC3-000017" swapped makes 5 words, the
    // first 0x4B43 for "KC".
    QList<quint16> words;
    for (int i = 0; i < registers; ++i) {
        // Positions past the text read as 0, so "1.4.2" in 3 registers ends with a word whose
        // second byte is NUL. A text longer than 2 * registers characters is cut off.
        const quint8 a = 2 * i < text.size() ? quint8(text[2 * i]) : 0;
        const quint8 b = 2 * i + 1 < text.size() ? quint8(text[2 * i + 1]) : 0;
        words << quint16(swap ? (a << 8 | b) : (b << 8 | a));
    }
    return words;
}

// Places values at consecutive registers first, first + 1, and so on. Device builds a read out of
// several such runs.
void Put(TRegisterWords& words, int first, const QList<quint16>& values) {
    for (int i = 0; i < values.size(); ++i)
        words.insert(first + i, values[i]);
}

// What was read from a device: "c3" an RX-C3 (code, serial, firmware), "d4" an RX-D4 (its
// text code, and what lies after it), "other" a code no model has, "code only" RX-C3's code
// register and nothing else, "none" nothing at all.
TRegisterWords Device(const QString& kind) {
    // Any kind not named here gives no words at all, and "none" relies on that. "c3" and "code
    // only" share the code word; only "c3" adds 5 serial words at 31..35 and 3 firmware words at
    // 36..38.
    TRegisterWords w;
    if (kind == u"c3" || kind == u"code only") Put(w, 30, {4103});
    if (kind == u"c3") {
        Put(w, 31, TextWords("KC3-000017", true, 5));
        Put(w, 36, TextWords("1.4.2", false, 3));
    }
    if (kind == u"d4") {
        Put(w, 30, TextWords("RXD4", false, 2));
        // Seven zero words at 32..38, so the RX-D4 read also covers the registers where RX-C3
        // keeps its serial number and firmware.
        Put(w, 32, {0, 0, 0, 0, 0, 0, 0});
    }
    // 999 at register 30 matches neither 4103 nor the text code; the nine words span 30..38 like a
    // full RX-C3 read.
    if (kind == u"other") Put(w, 30, {999, 0, 0, 0, 0, 0, 0, 0, 0});
    return w;
}

} // namespace

// These declarations let addColumn and QFETCH carry the enum types through the data-driven rows
// below.
Q_DECLARE_METATYPE(kolva::TIdentityVerdict)
Q_DECLARE_METATYPE(kolva::TIdentityCheck)
Q_DECLARE_METATYPE(kolva::TCommRole)

class TestIdentity : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

private Q_SLOTS:
    // Runs once before all tests; tmp is a member, so the directory lasts for the whole run.
    void initTestCase() {
        QVERIFY(tmp.isValid());
        // Points the data directory at the temporary one, so paths the code under test resolves
        // land there for every test.
        paths::SetDataDirOverride(tmp.path());
        const QList<TModelIdentity> all = FixtureIdentities();
        // Guards the fixture: the counts, spans and index-by-index comparisons below assume
        // exactly these two models.
        QCOMPARE(all.size(), 2); // RX-C3 and RX-D4
    }

    // The catalogue's identity of each model, from its rows.
    void fixtureIdentities() {
        const QList<TModelIdentity> all = FixtureIdentities();
        // The lowercase name still finds RX-C3, so the lookup ignores letter case; an absent model
        // gives an identity whose Known() is false.
        const TModelIdentity c3 = IdentityOf(all, QStringLiteral("rx-c3"));
        QVERIFY(c3.Known());
        QCOMPARE(c3.model, QStringLiteral("RX-C3"));
        QCOMPARE(c3.expectedCode, QStringLiteral("4103"));
        QCOMPARE(c3.code->registerNo, 30);
        QCOMPARE(c3.serial->registerNo, 31);
        QCOMPARE(c3.serial->Registers(), 5);
        // 38 is 36 + 3 - 1: the firmware text starts at 36 and takes 3 registers.
        QCOMPARE(c3.firmware->LastRegister(), 38);
        const TModelIdentity d4 = IdentityOf(all, QStringLiteral("RX-D4"));
        QCOMPARE(d4.expectedCode, QStringLiteral("RXD4"));
        QVERIFY(!d4.serial && !d4.firmware);
        QVERIFY(!IdentityOf(all, QStringLiteral("RX-B2")).Known());
        // What to read to tell them apart, and with the details.
        QCOMPARE(IdentitySpans(all), (QList<TRegisterSpan>{{30, 1}, {30, 2}}));
        QCOMPARE(IdentitySpans(all, true),
                 (QList<TRegisterSpan>{{30, 1}, {30, 2}, {31, 5}, {36, 3}}));
        // For one model, the spans are its code followed by its serial and firmware.
        QCOMPARE(IdentitySpans(c3), (QList<TRegisterSpan>{{30, 1}, {31, 5}, {36, 3}}));
    }

    // Empty serial or firmware means that field was not filled in from the words.
    void identifyDevice_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<TIdentityVerdict>("verdict");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("firmware");
        QTest::newRow("RX-C3, with its serial number and firmware")
            << "c3" << TIdentityVerdict::Identified << "RX-C3"
            << "KC3-000017"
            << "1.4.2";
        QTest::newRow("RX-D4, a text code") << "d4" << TIdentityVerdict::Identified << "RX-D4"
                                            << ""
                                            << "";
        // The code alone decides the model; serial and firmware stay empty because their words
        // were never read.
        QTest::newRow("RX-C3's code only: serial and firmware not read")
            << "code only" << TIdentityVerdict::Identified << "RX-C3"
            << ""
            << "";
        // Unknown means a code register was read but matched no model; NoIdentity below means none
        // of them was read.
        QTest::newRow("a code no model has") << "other" << TIdentityVerdict::Unknown << ""
                                             << ""
                                             << "";
        QTest::newRow("nothing read (an older device)")
            << "none" << TIdentityVerdict::NoIdentity << ""
            << ""
            << "";
    }
    void identifyDevice() {
        QFETCH(QString, device);
        QFETCH(TIdentityVerdict, verdict);
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, firmware);
        // Each row identifies against both fixture models at once.
        const TDeviceIdentity id = IdentifyDevice(FixtureIdentities(), Device(device));
        QCOMPARE(id.verdict, verdict);
        QCOMPARE(id.model, model);
        QCOMPARE(id.serial, serial);
        QCOMPARE(id.firmware, firmware);
        // For an unknown device, codesRead lists each code register read as "register: value",
        // e.g. "30: 999". On failure the whole list is printed comma-joined.
        if (verdict == TIdentityVerdict::Unknown)
            QVERIFY2(id.codesRead.contains(QStringLiteral("30: 999")),
                     qPrintable(id.codesRead.join(u',')));
    }

    // Two models whose codes lie in different registers may both be found in one device's
    // words: neither is taken.
    void ambiguous() {
        // Adds a third model whose integer code 12 lies at register 50, away from register 30
        // where both fixture models keep theirs.
        QList<TModelIdentity> all = FixtureIdentities();
        TModelIdentity other;
        other.model = QStringLiteral("RX-Z1");
        other.code =
            TIdentityField{1, QStringLiteral("Kod"), 1, 50, QStringLiteral("integer"), 0, 0};
        other.expectedCode = QStringLiteral("12");
        all << other;
        TRegisterWords w = Device(QStringLiteral("c3"));
        // A full RX-C3 read plus 12 at register 50 now matches both RX-C3 and RX-Z1.
        w.insert(50, 12);
        const TDeviceIdentity id = IdentifyDevice(all, w);
        QCOMPARE(id.verdict, TIdentityVerdict::Ambiguous);
        // The candidates appear as RX-C3 then RX-Z1, their order in `all`.
        QCOMPARE(id.candidates, (QStringList{"RX-C3", "RX-Z1"}));
        QVERIFY(id.model.isEmpty());
        // Checked against one of them, it is that one; against another model, unknown.
        QCOMPARE(CheckIdentity(QStringLiteral("RX-Z1"), all, w).check, TIdentityCheck::Matches);
        const TIdentityCheckResult d4 = CheckIdentity(QStringLiteral("RX-D4"), all, w);
        QCOMPARE(d4.check, TIdentityCheck::Unknown);
        // The message names the candidates in parentheses and then the selected model.
        QCOMPARE(IdentityCheckText(d4, 5, QStringLiteral("RX-D4")),
                 QStringLiteral("Adres 5'teki cihaz tanınamadı (RX-C3, RX-Z1 olabilir); seçili "
                                "model RX-D4"));
    }

    // The check before working with a device: the selected model against what it says.
    void checkIdentity_data() {
        // Message stays empty when the device matches, or when the selected model has no identity
        // to check.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("address");
        QTest::addColumn<TIdentityCheck>("check");
        QTest::addColumn<QString>("message");
        QTest::newRow("the selected model") << "RX-C3"
                                            << "c3" << 5 << TIdentityCheck::Matches << "";
        // The selected name is compared regardless of letter case.
        QTest::newRow("selected in other letter case")
            << "rx-c3"
            << "c3" << 5 << TIdentityCheck::Matches << "";
        QTest::newRow("another model of the catalogue")
            << "RX-C3"
            << "d4" << 5 << TIdentityCheck::OtherModel
            << "Adres 5'teki cihaz RX-D4; seçili model RX-C3";
        // Address 16 takes "'daki", as numberWithLocative checks in detail.
        QTest::newRow("the other way round") << "RX-D4"
                                             << "c3" << 16 << TIdentityCheck::OtherModel
                                             << "Adres 16'daki cihaz RX-C3; seçili model RX-D4";
        QTest::newRow("a code no model has")
            << "RX-C3"
            << "other" << 40 << TIdentityCheck::Unknown
            << "Adres 40'taki cihaz tanınmadı (model kodu 999); seçili model RX-C3";
        // The same empty read that IdentifyDevice calls NoIdentity counts here as NotRead, because
        // the selected model does have a code to read.
        QTest::newRow("the code register not read")
            << "RX-C3"
            << "none" << 1 << TIdentityCheck::NotRead
            << "Adres 1'deki cihazın model kodu okunamadı; seçili model RX-C3";
        // RX-D4's text code needs registers 30..31 but only 30 was read, so the result is NotRead.
        // It is not OtherModel, even though register 30 holds RX-C3's code.
        QTest::newRow("part of a text code not read")
            << "RX-D4"
            << "code only" << 3 << TIdentityCheck::NotRead
            << "Adres 3'teki cihazın model kodu okunamadı; seçili model RX-D4";
        // RX-B2 has no identity in the catalogue, so whatever the device says the check is
        // NoIdentity and no message is given.
        QTest::newRow("a model without identity: as always")
            << "RX-B2"
            << "d4" << 5 << TIdentityCheck::NoIdentity << "";
    }
    void checkIdentity() {
        QFETCH(QString, selected);
        QFETCH(QString, device);
        QFETCH(int, address);
        QFETCH(TIdentityCheck, check);
        QFETCH(QString, message);
        const TIdentityCheckResult result =
            CheckIdentity(selected, FixtureIdentities(), Device(device));
        QCOMPARE(result.check, check);
        // The message quotes the selected name as it was passed in.
        QCOMPARE(IdentityCheckText(result, address, selected), message);
        // Every Matches row selects RX-C3 against the "c3" read, so the identified details can be
        // checked here as well.
        if (check == TIdentityCheck::Matches) {
            QCOMPARE(result.device.model, QStringLiteral("RX-C3"));
            QCOMPARE(result.device.serial, QStringLiteral("KC3-000017"));
        }
    }

    // The address read aloud decides the suffix: "beş" 5'teki, "altı" 6'daki, "kırk" 40'taki.
    void numberWithLocative_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        const QList<std::pair<int, const char*>> cases{
            {0, "0'daki"},     {1, "1'deki"},     {2, "2'deki"},     {3, "3'teki"},
            {4, "4'teki"},     {5, "5'teki"},     {6, "6'daki"},     {7, "7'deki"},
            {8, "8'deki"},     {9, "9'daki"},     {10, "10'daki"},   {16, "16'daki"},
            {20, "20'deki"},   {30, "30'daki"},   {40, "40'taki"},   {50, "50'deki"},
            {60, "60'taki"},   {70, "70'teki"},   {80, "80'deki"},   {90, "90'daki"},
            {100, "100'deki"}, {200, "200'deki"}, {247, "247'deki"}, {255, "255'teki"}};
        // Each row is named after its expected text.
        for (const auto& [n, text] : cases)
            QTest::newRow(text) << n << QString::fromUtf8(text);
    }
    void numberWithLocative() {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(NumberWithLocative(number), text);
    }

    // The line a communication setting's value stands for.
    void commValue_data() {
        // "-" marks a part of the line that the value leaves unset.
        QTest::addColumn<TCommRole>("role");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line"); // "address baud databits parity stopbits", or "error"
        // Each choice is "index:label", and the label carries a frame code in parentheses such as
        // "8N2": data bits, parity letter, stop bits. Value 3 traces to "8N2", giving "- - 8 none
        // 2".
        const QString shippedFrame =
            QStringLiteral("0:Yok (8N1);1:Tek (8O1);2:Çift (8E1);3:Yok, 2 stop biti (8N2)");
        QTest::newRow("address") << TCommRole::Address << "integer"
                                 << ""
                                 << "7"
                                 << "7 - - - -";
        // Zero and a non-numeric text are both rejected as an address.
        QTest::newRow("address 0") << TCommRole::Address << "integer"
                                   << ""
                                   << "0"
                                   << "error";
        QTest::newRow("address not a number") << TCommRole::Address << "integer"
                                              << ""
                                              << "yedi"
                                              << "error";
        // A combo value is an index into its choices: 1 picks "9600 bps", so baud is 9600.
        QTest::newRow("speed choice") << TCommRole::Baud << "combo"
                                      << "0:4800 bps;1:9600 bps"
                                      << "1"
                                      << "- 9600 - - -";
        // Choices wrapped in angle brackets are read the same way: 1 picks 4800.
        QTest::newRow("speed choice in brackets") << TCommRole::Baud << "combo"
                                                  << "<0:2400>;<1:4800>"
                                                  << "1"
                                                  << "- 4800 - - -";
        // Index 5 names no choice, so the value is an error rather than a default.
        QTest::newRow("speed no choice") << TCommRole::Baud << "combo"
                                         << "0:4800 bps"
                                         << "5"
                                         << "error";
        // A numeric type is taken as the speed itself, with no choice list.
        QTest::newRow("speed as a number") << TCommRole::Baud << "long"
                                           << ""
                                           << "115200"
                                           << "- 115200 - - -";
        // The label "Çift" turns into the parity name "even".
        QTest::newRow("parity") << TCommRole::Parity << "combo"
                                << "0:Yok;1:Tek;2:Çift"
                                << "2"
                                << "- - - even -";
        QTest::newRow("stop bits") << TCommRole::StopBits << "combo"
                                   << "0:1 stop biti;1:2 stop biti"
                                   << "1"
                                   << "- - - - 2";
        QTest::newRow("frame, two stop bits") << TCommRole::Frame << "combo" << shippedFrame << "3"
                                              << "- - 8 none 2";
        QTest::newRow("frame, even") << TCommRole::Frame << "combo" << shippedFrame << "2"
                                     << "- - 8 even 1";
        QTest::newRow("frame, odd") << TCommRole::Frame << "combo" << shippedFrame << "1"
                                    << "- - 8 odd 1";
        // Labels without a frame code in parentheses leave nothing to derive the frame from, so
        // this is an error.
        QTest::newRow("frame without a code") << TCommRole::Frame << "combo"
                                              << "0:Yok;1:Tek"
                                              << "1"
                                              << "error";
        // A value without a communication role gives an error whatever it holds.
        QTest::newRow("no role") << TCommRole::None << "integer"
                                 << ""
                                 << "1"
                                 << "error";
    }
    void commValue() {
        QFETCH(TCommRole, role);
        QFETCH(QString, type);
        QFETCH(QString, combo);
        QFETCH(QString, value);
        QFETCH(QString, line);
        const TCommValue v = CommValueOf(role, type, combo, value);
        if (line == u"error") {
            QVERIFY(!v.Ok());
            // A failed value sets no part at all, never a partial line.
            QVERIFY(!v.address && !v.baud && !v.parity && !v.stopBits && !v.dataBits);
            return;
        }
        QVERIFY2(v.Ok(), qPrintable(v.error));
        // Renders one optional part. The if constexpr branch is needed because parity holds a
        // QString while the other parts are numbers passed through QString::number.
        const auto part = [](const auto& o) {
            if (!o) return QStringLiteral("-");
            if constexpr (std::is_same_v<std::decay_t<decltype(*o)>, QString>)
                return *o;
            else
                return QString::number(*o);
        };
        // Parts are joined in the column's order: address, baud, data bits, parity, stop bits.
        QCOMPARE(QStringList({part(v.address), part(v.baud), part(v.dataBits), part(v.parity),
                              part(v.stopBits)})
                     .join(u' '),
                 line);
    }

    // The open catalogue tells the same through the data module, with a query of its own (a
    // walk on t4 goes on undisturbed); the operations' rows carry the roles too. A catalogue
    // built before the roles has none, without a word.
    void openCatalogue() {
        // The fake host collects messages and errors; the end of the test requires both to stay
        // empty.
        test::FakeHost host;
        Tfm fm(&host);
        fm.DBBaglan(test::FixtureCatalogue(), true);
        QVERIFY(HasRoleColumns(fm));
        // Opens a walk over RX-C3's setting rows and steps it once. The RecNo check after
        // ModelIdentities shows that its query left that position alone.
        QVERIFY(OpenT4(sql::SettingRows(QStringLiteral("RX-C3"), false)));
        const int before = fm.t4.RecNo();
        fm.t4.Next();
        const QList<TModelIdentity> all = ModelIdentities(fm);
        QCOMPARE(fm.t4.RecNo(), before + 1);
        // Compared position by position, so the data module must list models in the same order as
        // the rows read from the file.
        QCOMPARE(all.size(), FixtureIdentities().size());
        for (int i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].model, FixtureIdentities()[i].model);
            QCOMPARE(all[i].expectedCode, FixtureIdentities()[i].expectedCode);
            QCOMPARE(all[i].code->registerNo, FixtureIdentities()[i].code->registerNo);
            // The same caption is expected for each model's code field.
            QCOMPARE(all[i].code->caption, QStringLiteral("Model Kodu"));
        }
        // The lowercase model name still finds RX-C3's settings, each a role paired with its row
        // key.
        const QList<TCommSetting> comm = CommSettings(fm, QStringLiteral("rx-c3"));
        QStringList roles;
        for (const TCommSetting& c : comm)
            roles << CommRoleName(c.role) + u'=' + c.rowKey;
        QCOMPARE(roles, (QStringList{"address=2_20", "baud=2_21", "parity=2_22", "stopbits=2_23"}));
        QVERIFY(CommSettings(fm, QStringLiteral("RX-Z9")).isEmpty());

        // Walks the operations' rows for RX-C3 and keeps those carrying a communication or
        // identity role. Each expected row carries only one of the two, so concatenating them
        // gives a single role.
        catalogue_rows::TCursor cursor(fm, catalogue_rows::qkRead, QStringLiteral("RX-C3"), false);
        QVERIFY(cursor.Open());
        QStringList marked;
        for (; !cursor.Eof(); cursor.Next()) {
            const catalogue_rows::TSettingRow row = cursor.Row();
            if (!row.comm.isEmpty() || !row.identity.isEmpty())
                marked << row.caption + u':' + row.comm + row.identity;
        }
        QCOMPARE(marked, (QStringList{"Modbus Adresi:address", "Baud Hızı:baud", "Parite:parity",
                                      "Stop Biti:stopbits", "Model Kodu:model",
                                      "Seri Numarası:serial", "Yazılım Sürümü:firmware"}));
        // Closed before the same module reconnects to the stripped copy below.
        fm.Close();

        // Without the columns.
        const QString old = tmp.filePath(QStringLiteral("old.sqlite"));
        // The old copy is removed first, because QFile::copy does not overwrite an existing file.
        QFile::remove(old);
        QVERIFY(QFile::copy(test::FixtureCatalogue(), old));
        // Makes the copy writable for the ALTER TABLE statements, whatever the source file's
        // permissions.
        QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner);
        {
            // A separately named connection, kept in a block so db and q are destroyed before
            // removeDatabase; otherwise Qt warns that the connection is still in use.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("strip"));
            db.setDatabaseName(old);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE settings DROP COLUMN comm")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE settings DROP COLUMN identity")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("strip"));
        // The older catalogue lacks both role columns; every reader below must give empty results
        // instead of failing.
        fm.DBBaglan(old, true);
        QVERIFY(!HasRoleColumns(fm));
        QVERIFY(ModelIdentities(fm).isEmpty());
        QVERIFY(CommSettings(fm, QStringLiteral("RX-C3")).isEmpty());
        catalogue_rows::TCursor bare(fm, catalogue_rows::qkRead, QStringLiteral("RX-C3"), false);
        QVERIFY(bare.Open());
        QVERIFY(bare.Row().comm.isEmpty() && bare.Row().identity.isEmpty());
        QVERIFY(IdentitiesFromRows(ReadAllRows(old)).isEmpty());
        // Nothing may be reported to the host at any point, including for the catalogue without
        // the role columns.
        QVERIFY(host.messages.isEmpty() && host.errors.isEmpty());
    }
};

// Runs the tests with a non-GUI application object, since no widgets are involved.
QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
