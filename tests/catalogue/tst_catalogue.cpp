// The catalogue: field cipher, list helpers, the data module's queries on the sample
// catalogue, error reporting, opening and migration, and the maker's build checks.

#include "FakeHost.h"
#include "TestCatalogue.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Identity.h"
#include "catalogue/Module.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/Text.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <functional>

using namespace kolva;

namespace {

// The source text of the fixture catalogue. initTestCase fails when it comes back empty.
QByteArray SampleCsv() {
    return test::FixtureCatalogueCsv();
}

const QByteArray kHeader = "id,device,command,group,group_caption,caption,register,type,min,max,"
                           "decimal,readonly,hint,default,combo,writecmd\n";

// The engine's own message for a statement, from a connection of its own.
QString EngineMessage(const QString& dbPath, const QString& sql) {
    QString message;
    {
        // The connection lives in its own block so that db and q are destroyed before
        // removeDatabase runs. Qt warns when a connection is removed while handles to it still
        // exist.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(dbPath);
        db.open();
        QSqlQuery q(db);
        // Only a failing statement sets the message; a statement that succeeds leaves it empty.
        // sqlErrors and sqlErrorShowsModel rely on a real engine message for the failing
        // statement.
        if (!q.exec(sql)) message = q.lastError().databaseText();
        db.close();
    }
    // The fixed name "probe" is removed on every call, so the next call can add it again.
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return message;
}

// XORs a with b byte by byte over a's length, so b must be at least as long as a. Given a
// ciphertext and its plaintext, it returns the keystream that produced them.
QByteArray Xor(QByteArray a, const QByteArray& b) {
    for (qsizetype i = 0; i < a.size(); ++i)
        a[i] = char(a[i] ^ b[i]);
    return a;
}

// A NULL group caption never counts. Otherwise "alarm" is matched in any letter case, so an
// "ALARM" group counts too. rowQueries uses this to predict which rows the shown-only queries
// leave out.
bool ContainsAlarm(const TCatalogueRow& r) {
    return !r.groupCaptionNull &&
           r.groupCaption.contains(QLatin1String("alarm"), Qt::CaseInsensitive);
}

} // namespace

// Cases run in declaration order on one temporary directory. initTestCase points the data
// directory there and reads the fixture's models, and init removes the password file before each
// case so no key carries over from one case to the next.
class TestCatalogue : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString sample;     // the fixture catalogue (never changed: Copy() it first)
    QStringList models; // its models

    // QFile::copy does not overwrite, so any earlier file of that name is removed first. The owner
    // is then given read and write rights so that Tamper and migration can change the copy. The
    // shared fixture itself is never touched.
    QString Copy(const QString& name) {
        const QString path = tmp.filePath(name);
        QFile::remove(path);
        QFile::copy(sample, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    // Builds `csv` as the fixture is built: faulty rows kept, as warnings.
    QString Build(const QString& name, const QByteArray& csv, const QString& password = {},
                  bool withWritecmd = true, const QString& version = {}) {
        const QString path = tmp.filePath(name);
        TBuildOptions options;
        options.password = password;
        options.withWritecmd = withWritecmd;
        options.version = version;
        // Lenient mode keeps faulty rows as warnings and still writes the file. A failed build
        // only logs a warning and still returns the path, so the case's next read or open is what
        // fails.
        options.lenient = true;
        const TBuildResult result = BuildCatalogue(csv, path, options);
        if (!result.ok) qWarning("build failed: %s", qPrintable(result.ErrorText()));
        return path;
    }
    // The tool is looked up in KOLVA_BIN_DIR when that variable is set, and otherwise next to the
    // test binary.
    static QString ToolPath() {
        QString dir = qEnvironmentVariable("KOLVA_BIN_DIR");
        if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
        return QDir(dir).filePath(QStringLiteral("kolva-catalogue"));
    }
    // Runs `sql` on a catalogue file through a connection of its own.
    static bool Tamper(const QString& path, const QString& sql) {
        bool ok = false;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
            db.setDatabaseName(path);
            // ok is true only when the file opens and the statement runs. The statements drop
            // columns or tables to give a catalogue without them.
            ok = db.open() && QSqlQuery(db).exec(sql);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
        return ok;
    }
    // Every row of a catalogue file as stored, ordered by id.
    static QList<QVariantList> StoredRows(const QString& path) {
        QList<QVariantList> rows;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stored"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            // SELECT * keeps every column in table order. Two files therefore compare equal only
            // with the same columns in the same order and the same values, NULLs included.
            q.exec(QStringLiteral("SELECT * FROM settings ORDER BY id"));
            while (q.next()) {
                QVariantList row;
                for (int c = 0; c < q.record().count(); ++c)
                    row << q.value(c);
                rows << row;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("stored"));
        return rows;
    }
    // Walks q from its first row to Eof and leaves it at the end. Callers compare the ids in
    // order, so the walk also checks each query's ordering.
    QList<qint64> Ids(TQuery& q) {
        QList<qint64> ids;
        for (q.First(); !q.Eof(); q.Next())
            ids << q.FieldInt(QStringLiteral("id"));
        return ids;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        // With the data directory redirected, the password file that the cases write and remove
        // lies in the temporary directory and not in the user's own.
        paths::SetDataDirOverride(tmp.path());
        const QByteArray csv = SampleCsv();
        QVERIFY2(!csv.isEmpty(), "the fixture catalogue source was not found");
        QString error;
        sample = test::FixtureCatalogue();
        models = ReadModels(sample, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // password() writes a password file, and opening a catalogue leaves one behind; removing it
    // here makes each case start without one.
    void init() { QFile::remove(paths::PasswordFile()); }

    // ---- cipher ----

    void rc4Vectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("stream");
        // RFC 6229 (40- and 128-bit keys) and the classic short-key vectors.
        const QByteArray k40 = QByteArray::fromHex("0102030405");
        const QByteArray k128 = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
        QTest::newRow("40-bit @0")
            << k40 << 0 << QByteArray::fromHex("b2396305f03dc027ccc3524a0a1118a8");
        QTest::newRow("40-bit @16")
            << k40 << 16 << QByteArray::fromHex("6982944f18fc82d589c403a47a0d0919");
        QTest::newRow("40-bit @240")
            << k40 << 240 << QByteArray::fromHex("28cb1132c96ce286421dcaadb8b69eae");
        QTest::newRow("40-bit @4096")
            << k40 << 4096 << QByteArray::fromHex("ff25b58995996707e51fbdf08b34d875");
        QTest::newRow("128-bit @0")
            << k128 << 0 << QByteArray::fromHex("9ac7cc9a609d1ef7b2932899cde41b97");
        QTest::newRow("128-bit @4096")
            << k128 << 4096 << QByteArray::fromHex("a36a4c301ae8ac13610ccbc12256cacc");
        // This vector is given as a ciphertext, so it is XORed with its plaintext to get the
        // keystream the case compares.
        QTest::newRow("Key/Plaintext")
            << QByteArray("Key") << 0
            << Xor(QByteArray::fromHex("bbf316e8d940af0ad3"), "Plaintext");
    }
    void rc4Vectors() {
        QFETCH(QByteArray, key);
        QFETCH(int, offset);
        QFETCH(QByteArray, stream);
        TRc4 rc4(key);
        // Enciphering `offset` zero bytes moves the stream to the vector's position. Enciphering
        // zeros after that yields the keystream itself, because 0 XOR k is k.
        QByteArray skip(offset, '\0');
        rc4.Apply(skip);
        QByteArray data(stream.size(), '\0');
        rc4.Apply(data);
        QCOMPARE(data.toHex(), stream.toHex());
    }

    // The rows pin down the decoder's rules: only whole four-character groups count and a short
    // tail is dropped; an "=" in the third place ends the group after one byte whatever follows;
    // padding in the middle does not end the text.
    void base64Groups_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("three bytes") << "QUJD" << QByteArray("ABC");
        QTest::newRow("fourth =") << "QUI=" << QByteArray("AB");
        QTest::newRow("third =") << "QQ==" << QByteArray("A");
        QTest::newRow("third = rules alone") << "QQ=x" << QByteArray("A");
        QTest::newRow("tail ignored") << "QUJDRA" << QByteArray("ABC");
        QTest::newRow("short") << "QUJ" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("all values") << "+/+/" << QByteArray::fromHex("fbffbf");
        QTest::newRow("padding mid-text") << "QQ==QUJD" << QByteArray("AABC");
    }
    void base64Groups() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Base64DecodeGroups(text), bytes);
    }

    void decryptField_data() {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("plain");
        // Enciphered independently (SHA-1 + RC4 + Base64 of the Windows-1254 bytes).
        QTest::newRow("caption") << "5ElPCJ20BkoNvGFcf4q0yOhZ" << CaptionKey(101)
                                 << "Akım Trafosu Oranı";
        QTest::newRow("register") << "/OOQ+A==" << RegisterKey(101) << "5000";
        QTest::newRow("id 0") << "rHSHQmEn3mTP" << CaptionKey(0) << "Cihaz Adı";
        QTest::newRow("Turkish key and text") << "mVvVkyVSi85l6rxS"
                                              << "Şifre"
                                              << "ĞÜŞİÖÇğüşıöç";
        QTest::newRow("empty cipher") << "" << CaptionKey(1) << "";
        // A cipher shorter than one Base64 group decodes to no bytes, so the result is empty text.
        QTest::newRow("shorter than a group") << "mVv"
                                              << "Şifre"
                                              << "";
        QTest::newRow("wrong key gives other text") << "/OOQ+A==" << RegisterKey(102) << "\x01";
    }
    void decryptField() {
        QFETCH(QString, cipher);
        QFETCH(QString, key);
        QFETCH(QString, plain);
        // For that row the plain column is never compared; the case only asserts that the wrong
        // key does not produce "5000", which the right key gives.
        if (QTest::currentDataTag() == QByteArray("wrong key gives other text"))
            QVERIFY(DecryptField(cipher, key) != QStringLiteral("5000"));
        else
            QCOMPARE(DecryptField(cipher, key), plain);
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<qint64>("id");
        QTest::newRow("register") << "65001" << qint64(7);
        QTest::newRow("Turkish") << "Gerilim Trafosu Oranı (ş/ğ/İ)" << qint64(0);
        QTest::newRow("one char") << "x" << qint64(123456);
        QTest::newRow("long") << QString(500, u'ç') << qint64(42);
        QTest::newRow("empty") << "" << qint64(3);
    }
    void roundTrip() {
        QFETCH(QString, plain);
        QFETCH(qint64, id);
        // Both keys of a row must round-trip. A non-empty text must never encipher to empty text,
        // and empty text must encipher to empty text.
        for (const QString& key : {CaptionKey(id), RegisterKey(id)}) {
            const QString cipher = EncryptField(plain, key);
            QCOMPARE(cipher.isEmpty(), plain.isEmpty());
            QCOMPARE(DecryptField(cipher, key), plain);
        }
        // The two keys of one row differ, and so do the keys of two rows.
        QVERIFY(CaptionKey(id) != RegisterKey(id));
        QVERIFY(CaptionKey(id) != CaptionKey(id + 1));
    }

    // The prefixes are held as Base64 of 4 and 5 bytes.
    void keyPrefixes() {
        // Eight Base64 characters ending in "==" hold 4 bytes. A caption key of 6 characters
        // ending in "57" and a register key of 7 fit a decoded 4- or 5-character prefix followed
        // by the id in decimal.
        QCOMPARE(QString::fromLatin1(kCaptionKeyPrefix).size(), 8);
        QVERIFY(QString::fromLatin1(kCaptionKeyPrefix).endsWith(QLatin1String("==")));
        QCOMPARE(Base64DecodeGroups(QString::fromLatin1(kCaptionKeyPrefix)).size(), 4);
        QCOMPARE(Base64DecodeGroups(QString::fromLatin1(kRegisterKeyPrefix)).size(), 5);
        QCOMPARE(CaptionKey(57).right(2), QStringLiteral("57"));
        QCOMPARE(CaptionKey(57).size(), 6);
        QCOMPARE(RegisterKey(57).size(), 7);
    }

    // ---- helpers ----

    void splitList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        // A trailing ";" yields a final empty piece, while the angle brackets around each piece
        // are stripped.
        QTest::newRow("brackets, trailing delimiter")
            << "<0:Kapalı>;<1:Açık>;" << QStringList{"0:Kapalı", "1:Açık", ""};
        QTest::newRow("plain") << "0:Kapalı;1:Açık" << QStringList{"0:Kapalı", "1:Açık"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("only brackets and blanks") << " <> " << QStringList{};
        QTest::newRow("outer blanks trimmed, inner kept") << "  a ; b\t\r\n"
                                                          << QStringList{"a ", " b"};
        QTest::newRow("adjacent delimiters") << "a;;b" << QStringList{"a", "", "b"};
        QTest::newRow("lone delimiter") << ";" << QStringList{"", ""};
        QTest::newRow("quoted piece") << "\"x;y\";z" << QStringList{"x;y", "z"};
        QTest::newRow("doubled quote") << "\"a\"\"b\";c" << QStringList{"a\"b", "c"};
        QTest::newRow("quote inside piece is plain") << "a\"b;c" << QStringList{"a\"b", "c"};
        QTest::newRow("unclosed quote") << "\"abc;d" << QStringList{"abc;d"};
        QTest::newRow("colon in text") << "0:Mod: Normal" << QStringList{"0:Mod: Normal"};
    }
    void splitList() {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        // The list starts non-empty, so every row also checks that SplitList replaces the list's
        // contents instead of appending to them.
        QStringList list{QStringLiteral("old")};
        SplitList(u';', text, list);
        QCOMPARE(list, pieces);
    }

    void extractBetween_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("result");
        QTest::newRow("value") << "3:Açık"
                               << ""
                               << ":"
                               << "3";
        QTest::newRow("text") << "3:Açık"
                              << ":"
                              << ""
                              << "Açık";
        // Once the start is found, an empty end takes the rest of the text, colons included. An
        // empty start means from the beginning, and a missing delimiter gives empty text.
        QTest::newRow("rest after first") << "a:b:c"
                                          << ":"
                                          << ""
                                          << "b:c";
        QTest::newRow("end missing") << "abc"
                                     << ""
                                     << ":"
                                     << "";
        QTest::newRow("start missing, end empty") << "abc"
                                                  << "x"
                                                  << ""
                                                  << "";
        QTest::newRow("both") << "[a]b]"
                              << "["
                              << "]"
                              << "a";
        // The end is searched only after the start, so the "]" before "[" is passed over and "y"
        // is returned.
        QTest::newRow("end searched after start") << "]x[y]"
                                                  << "["
                                                  << "]"
                                                  << "y";
        QTest::newRow("both empty") << "abc"
                                    << ""
                                    << ""
                                    << "abc";
    }
    void extractBetween() {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, result);
        QCOMPARE(ExtractBetween(text, start, end), result);
    }

    void isFloat_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("result");
        // The decimal rows are built with the locale's own separator, so they hold whatever locale
        // the tests run in.
        const QString sep = DecimalSeparator();
        QTest::newRow("empty") << "" << false;
        QTest::newRow("abc") << "abc" << false;
        QTest::newRow("whole") << "12" << true;
        QTest::newRow("negative") << "-3" << true;
        QTest::newRow("decimal") << "12" + sep + "5" << true;
        QTest::newRow("trailing junk") << "12x" << false;
        // Only finite decimal numbers: "-inf" must not pass a numeric password rule.
        QTest::newRow("exponent") << "1" + sep + "5e3" << true;
        // Non-finite words, hex and an exponent that overflows are all refused, while a finite
        // exponent passes.
        for (const char* text : {"nan", "NaN", "inf", "-inf", "+Infinity", "0x1A", "1e999"})
            QTest::newRow(text) << text << false;
    }
    void isFloat() {
        QFETCH(QString, text);
        QFETCH(bool, result);
        QCOMPARE(IsFloat(text), result);
    }

    // Confirm is called without naming a module, yet it reaches the FakeHost given to the Tfm that
    // exists at the time. The host answers from confirmAnswers in order and records each question.
    void confirm() {
        test::FakeHost host;
        Tfm module(&host);
        host.confirmAnswers = {true, false};
        QVERIFY(Confirm(QStringLiteral("Emin misiniz?")));
        QVERIFY(!Confirm(QStringLiteral("Emin misiniz?")));
        QCOMPARE(host.confirms.size(), 2);
    }

    // ---- the fixture catalogue ----

    // The fixture keeps every oddity of catalogue data the program has to cope with; the
    // tests of the other subjects rely on them.
    void fixtureHoldsOddities() {
        const QStringList types = {"integer", "signedint",  "long", "double",
                                   "string",  "stringswap", "combo"};
        for (const char* m : {"RX-B2", "RX-M3", "RX-N4", "RX-E5", "RX-A10", "RX-Z9", "FX-SIRA",
                              "FX-KOMUT", "FX-TEKRAR"})
            QVERIFY2(models.contains(QLatin1String(m)), m);
        QSet<QString> seen;
        bool alarmUpper = false, nullCaption = false, readonlyNull = false, writecmd6 = false;
        bool password = false, minEqMax = false, oddWritableText = false, nocopy = false;
        bool negativeId = false, idsFallWithGroup = false, repeatedKey = false;
        bool commandsOnly = false, trailingChoice = false, colonChoice = false, loneChoice = false;
        for (const QString& model : models) {
            QString error;
            const QList<TCatalogueRow> rows = ReadModelRows(sample, model, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QSet<QString> keys;
            int settings = 0;
            // LLONG_MIN and INT_MIN stand for "no group seen yet", so the first group can never
            // count as a fall.
            qint64 lastGroupFirstId = LLONG_MIN;
            int lastGroup = INT_MIN;
            for (const TCatalogueRow& r : rows) {
                if (r.command == 1) continue;
                ++settings;
                seen << r.type;
                if (r.group != lastGroup) {
                    // A fall means a group's first id is below the previous group's first id, for
                    // example a group starting at -5 after one that started at 60.
                    idsFallWithGroup |= lastGroup != INT_MIN && r.id < lastGroupFirstId;
                    lastGroup = r.group;
                    lastGroupFirstId = r.id;
                }
                // The key is "group_register". A repeat means two setting rows of one model share
                // a group and a register.
                const QString key = QStringLiteral("%1_%2").arg(r.group).arg(r.registerNo);
                repeatedKey |= keys.contains(key);
                keys << key;
                alarmUpper |= r.groupCaption.contains(QLatin1String("ALARM"));
                nullCaption |= r.groupCaptionNull;
                readonlyNull |= !r.readonly.has_value();
                writecmd6 |= r.writecmd == 6;
                nocopy |= r.nocopy == 1;
                negativeId |= r.id < 0;
                password |= model == QLatin1String("RX-B2") && r.type == QLatin1String("string") &&
                            r.caption.contains(QStringLiteral("Şifre"));
                // A text type with min equal to max is a fixed-length text.
                minEqMax |= r.type.startsWith(QLatin1String("string")) && r.min == r.max;
                oddWritableText |=
                    r.type == QLatin1String("stringswap") && r.max % 2 == 1 && r.readonly == 0;
                trailingChoice |= r.combo.trimmed().endsWith(u';');
                colonChoice |= r.combo.contains(QLatin1String(":Mod: "));
                // A lone choice is a combo whose last piece is non-blank text without a colon.
                loneChoice |= r.type == QLatin1String("combo") &&
                              r.combo.split(u';').last().indexOf(u':') < 0 &&
                              !r.combo.split(u';').last().trimmed().isEmpty();
            }
            // A model that has rows but no settings has only commands.
            commandsOnly |= settings == 0 && !rows.isEmpty();
        }
        // Exactly the seven types must appear, none missing and none extra.
        QCOMPARE(seen, QSet<QString>(types.begin(), types.end()));
        QVERIFY(alarmUpper && nullCaption && readonlyNull && writecmd6 && nocopy);
        QVERIFY(password && minEqMax && oddWritableText);
        QVERIFY(negativeId && idsFallWithGroup && repeatedKey && commandsOnly);
        QVERIFY(trailingChoice && colonChoice && loneChoice);
    }

    // The model list is sorted without regard to letter case and holds models that have only
    // commands.
    void modelList() {
        // A case-sensitive sort would give AA-1, Ac-3, ab-2; ignoring case gives AA-1, ab-2, Ac-3.
        // ab-2 has two rows but is listed once, and Ac-3, which has only a command, is still
        // listed.
        const QByteArray csv = kHeader + "1,ab-2,0,1,G,A,10,integer,0,9,,0,,1,,\n"
                                         "2,AA-1,0,1,G,A,10,integer,0,9,,0,,1,,\n"
                                         "3,Ac-3,1,9,K,K,10,integer,0,9,,0,,1,,\n"
                                         "4,ab-2,0,1,G,B,11,integer,0,9,,0,,1,,\n";
        const QString path = Build(QStringLiteral("models.sqlite"), csv);
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(path);
        const QStringList expected = {"AA-1", "ab-2", "Ac-3"};
        QCOMPARE(ModelList(), expected);
        QCOMPARE(ReadModels(path), expected);
        QVERIFY(host.messages.isEmpty());
    }

    // A model name matches its rows whatever its letter case, in every row query.
    void modelNameCase() {
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(sample);
        const QList<TCatalogueRow> rows = ReadModelRows(sample, QStringLiteral("RX-B2"));
        QVERIFY(!rows.isEmpty());
        for (const QString& typed : {QStringLiteral("rx-b2"), QStringLiteral("Rx-B2")}) {
            QCOMPARE(ReadModelRows(sample, typed).size(), rows.size());
            for (const TSqlText& query :
                 {sql::SettingRows(typed, false), sql::SettingRows(typed, true),
                  sql::WritableRows(typed, false), sql::WritableRows(typed, true),
                  sql::CommandRows(typed)}) {
                QVERIFY2(OpenT4(query), qPrintable(query.sql));
                QCOMPARE(module.t4.FieldText(QStringLiteral("device")), QStringLiteral("RX-B2"));
            }
        }
        // A prefix of the name matches nothing, so the match ignores letter case but is neither a
        // prefix nor a pattern match.
        QVERIFY(!OpenT4(sql::SettingRows(QStringLiteral("rx-b"), false)));
        QVERIFY(host.messages.isEmpty());
    }

    // The order group, then id, where ids do not rise with the group and are negative.
    void rowOrder() {
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(sample);
        QVERIFY(OpenT4(sql::SettingRows(QStringLiteral("FX-SIRA"), false)));
        // Rows are ordered by group first, then by id within the group: the ids fall between
        // groups and are negative within one.
        QCOMPARE(Ids(module.t4), (QList<qint64>{60, 61, -5, -4, -3, -2, -1, 4, 40, 41, 42}));
        QVERIFY(OpenT4(sql::WritableRows(QStringLiteral("FX-SIRA"), false)));
        QCOMPARE(Ids(module.t4), (QList<qint64>{60, 61, -5, -4, -3, -2, -1, 4, 40, 41, 42}));
        QVERIFY(OpenT4(sql::CommandRows(QStringLiteral("FX-SIRA"))));
        QCOMPARE(Ids(module.t4), QList<qint64>{70});
        // A model with commands only: no setting rows, its commands in order.
        QVERIFY(!OpenT4(sql::SettingRows(QStringLiteral("FX-KOMUT"), false)));
        // OpenT4 returned false for the commands-only model's settings while host.messages stayed
        // empty, so false also means an empty result and not only a failing statement.
        QVERIFY(OpenT4(sql::CommandRows(QStringLiteral("FX-KOMUT"))));
        QCOMPARE(Ids(module.t4), (QList<qint64>{80, 81}));
        QVERIFY(host.messages.isEmpty());
    }

    // Queries 3..8 against an independent filter of the rows read by the tool reader.
    void rowQueries_data() {
        QTest::addColumn<QString>("model");
        for (const QString& m : models)
            QTest::newRow(qPrintable(m)) << m;
    }
    void rowQueries() {
        QFETCH(QString, model);
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(sample);
        const QList<TCatalogueRow> rows = ReadModelRows(sample, model);
        // Each query's expected ids come from filtering the rows the tool reader returns, in that
        // reader's order, so both the row set and its order are checked against the module's SQL.
        auto expect = [&](std::function<bool(const TCatalogueRow&)> keep) {
            QList<qint64> ids;
            for (const TCatalogueRow& r : rows)
                if (keep(r)) ids << r.id;
            return ids;
        };
        auto setting = [](const TCatalogueRow& r) { return r.command == 0; };
        // A shown row is a setting whose group caption is neither NULL nor contains "alarm" in any
        // letter case.
        auto shown = [](const TCatalogueRow& r) {
            return r.command == 0 && !ContainsAlarm(r) && !r.groupCaptionNull;
        };
        auto writable = [](const TCatalogueRow& r) { return r.command == 0 && r.readonly == 0; };

        // OpenT4's result says whether any row came back.
        QCOMPARE(OpenT4(sql::SettingRows(model, false)), !expect(setting).isEmpty());
        // RecordCount is taken before Ids walks the query, so the count is checked independently
        // of the walk.
        const int count = module.t4.RecordCount();
        QCOMPARE(Ids(module.t4), expect(setting));
        QCOMPARE(count, int(expect(setting).size()));

        OpenT4(sql::SettingRows(model, true));
        QCOMPARE(Ids(module.t4), expect(shown));

        OpenT4(sql::WritableRows(model, false));
        QCOMPARE(Ids(module.t4), expect(writable));
        OpenT4(sql::WritableRows(model, true));
        QCOMPARE(Ids(module.t4),
                 expect([&](const TCatalogueRow& r) { return writable(r) && shown(r); }));

        QVERIFY(OpenT4(sql::CommandRows(model)));
        QCOMPARE(Ids(module.t4), expect([](const TCatalogueRow& r) { return r.command == 1; }));

        // Queries 9 and 10: a command's register and value by id.
        for (const TCatalogueRow& r : rows) {
            if (r.command != 1) continue;
            // A command's register is stored enciphered with its row's register key, so
            // deciphering the selected text must give the register number the reader decoded.
            QCOMPARE(DecryptField(SelectText(sql::CommandRegister(r.id)), RegisterKey(r.id)),
                     QString::number(r.registerNo));
            QCOMPARE(SelectInt(sql::CommandDefault(r.id)), r.defaultValue.toInt());
        }
        QVERIFY(host.messages.isEmpty());
    }

    // Rows come ordered by group, then id; the walk reads columns by the component's rules.
    void walkAndColumns() {
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(sample);
        QVERIFY(OpenT4(sql::SettingRows(QStringLiteral("RX-B2"), false)));
        TQuery& q = module.t4;
        // A freshly opened query stands at its beginning.
        QVERIFY(q.Bof());
        int lastGroup = -1;
        qint64 lastId = -1;
        bool sawNullReadonly = false;
        for (q.First(); !q.Eof(); q.Next()) {
            const int group = q.FieldInt(QStringLiteral("group"));
            const qint64 id = q.FieldInt(QStringLiteral("id"));
            QVERIFY(group > lastGroup || (group == lastGroup && id > lastId));
            lastGroup = group;
            lastId = id;
            // A NULL readonly reads as 0 through FieldInt and as empty text through FieldText. The
            // loop fails if the fixture has no such row.
            if (q.FieldIsNull(QStringLiteral("readonly"))) {
                sawNullReadonly = true;
                QCOMPARE(q.FieldInt(QStringLiteral("readonly")), 0);
                QCOMPARE(q.FieldText(QStringLiteral("readonly")), QString());
            }
        }
        QVERIFY(sawNullReadonly);
        q.First();
        // Text through FieldInt throws EConvertError. An unknown column throws Error, and so does
        // any read once the query is past its last row.
        QVERIFY_THROWS_EXCEPTION(EConvertError, q.FieldInt(QStringLiteral("device")));
        QVERIFY_THROWS_EXCEPTION(Error, q.FieldText(QStringLiteral("nosuchcolumn")));
        q.Next();
        // RecNo counts from 0, so after First and one Next it is 1.
        QCOMPARE(q.RecNo(), 1);
        while (!q.Eof())
            q.Next();
        QVERIFY_THROWS_EXCEPTION(Error, q.FieldText(QStringLiteral("device")));
    }

    // The model text is bound, never pasted into SQL.
    void hostileModelText_data() {
        // Each text would change the statement if it were pasted in. Because it is bound, it is
        // only an unknown model: nothing matches and nothing is reported.
        QTest::addColumn<QString>("model");
        QTest::newRow("quote") << "RX-B2'";
        QTest::newRow("or true") << "x' OR '1'='1";
        QTest::newRow("statement") << "x'; DROP TABLE settings; --";
        QTest::newRow("percent") << "%";
    }
    void hostileModelText() {
        QFETCH(QString, model);
        test::FakeHost host;
        Tfm module(&host);
        // A copy is used so that even a statement that did run could not harm the shared fixture.
        // The final RX-B2 query shows the table is still there.
        module.DBBaglan(Copy(QStringLiteral("hostile.sqlite")));
        QVERIFY(!OpenT4(sql::SettingRows(model, false)));
        QVERIFY(!OpenT4(sql::CommandRows(model)));
        QVERIFY(host.messages.isEmpty());
        QVERIFY(OpenT4(sql::SettingRows(QStringLiteral("RX-B2"), false)));
    }

    void emptyResults() {
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(sample);
        QVERIFY(!OpenT4(sql::SettingRows(QStringLiteral("YOK"), false)));
        QCOMPARE(module.t4.RecordCount(), 0);
        QVERIFY(module.t4.Eof());
        // An unknown id reads as 0 or empty text, without a message.
        QCOMPARE(SelectInt(sql::CommandDefault(987654)), 0);
        QCOMPARE(SelectText(sql::CommandRegister(987654)), QString());
        QVERIFY(host.messages.isEmpty());
    }

    // A failing statement shows its text (each line + CR LF), a CR and the engine's message.
    void sqlErrors_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("show");
        QTest::addColumn<int>("helper"); // 0 OpenT4, 1 ExecSQL, 2 SelectInt, 3 SelectText
        // "FORM" is a syntax error. The second statement spans two lines and names a table that
        // does not exist, which checks the line-by-line layout of the message.
        const QString one = QStringLiteral("SELECT * FORM settings");
        const QString two = QStringLiteral("SELECT *\nFROM nowhere");
        for (bool show : {true, false}) {
            const char* s = show ? "shown" : "silent";
            QTest::addRow("OpenT4 %s", s) << one << show << 0;
            QTest::addRow("ExecSQL two lines %s", s) << two << show << 1;
            QTest::addRow("SelectInt %s", s) << one << show << 2;
            QTest::addRow("SelectText two lines %s", s) << two << show << 3;
        }
    }
    void sqlErrors() {
        QFETCH(QString, sql);
        QFETCH(bool, show);
        QFETCH(int, helper);
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(sample);
        module.ShowSqlErrors = show;
        switch (helper) {
        case 0:
            QVERIFY(!OpenT4(sql));
            break;
        case 1:
            QVERIFY(!ExecSQL(sql));
            break;
        case 2:
            QCOMPARE(SelectInt(sql), 0);
            break;
        default:
            QCOMPARE(SelectText(sql), QString());
            break;
        }
        if (!show) {
            QVERIFY(host.messages.isEmpty());
            return;
        }
        // The expected box text is every statement line followed by CR LF, then a lone CR, then
        // the engine's own message. For "SELECT *\nFROM nowhere" that is "SELECT *\r\nFROM
        // nowhere\r\n\r" and then the engine's text.
        QString lines;
        for (const QString& line : sql.split(u'\n'))
            lines += line + QStringLiteral("\r\n");
        // The engine's message is taken from a separate connection, so the expectation does not
        // depend on the module's own error handling.
        const QString engine = EngineMessage(sample, sql);
        QVERIFY(!engine.isEmpty());
        QCOMPARE(host.messages, QStringList{lines + u'\r' + engine});
    }

    // The statement in the error box says what was asked: bound values in place of "?".
    void fillParams_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QString>("filled");
        // Text is quoted with its inner quotes doubled, numbers stay bare, and a null becomes
        // NULL. A "?" inside quotes is left alone, and a mark with no value left for it stays "?".
        QTest::newRow("text and number")
            << "SELECT * FROM settings WHERE device=? AND id=?" << QVariantList{"RX-B2", 7}
            << "SELECT * FROM settings WHERE device='RX-B2' AND id=7";
        QTest::newRow("quote doubled")
            << "WHERE device=?" << QVariantList{"x' OR '1"} << "WHERE device='x'' OR ''1'";
        QTest::newRow("null") << "VALUES (?)" << QVariantList{QVariant()} << "VALUES (NULL)";
        QTest::newRow("marks inside quotes stay")
            << "SELECT '?', \"a?\" FROM t WHERE x=?" << QVariantList{5}
            << "SELECT '?', \"a?\" FROM t WHERE x=5";
        QTest::newRow("more marks than values")
            << "x=? AND y=?" << QVariantList{1} << "x=1 AND y=?";
        QTest::newRow("no marks") << "SELECT 1" << QVariantList{1} << "SELECT 1";
    }
    void fillParams() {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(QString, filled);
        QCOMPARE(FillParams(sql, params), filled);
    }

    // A query that fails on a real catalogue shows the model it was asked for.
    void sqlErrorShowsModel() {
        const QString path = Copy(QStringLiteral("noreadonly.sqlite"));
        // Without readonly the writable-rows query fails on an otherwise real catalogue, so the
        // message must show that query.
        QVERIFY(Tamper(path, QStringLiteral("ALTER TABLE settings DROP COLUMN readonly")));
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(path);
        const TSqlText query = sql::WritableRows(QStringLiteral("RX-B2"), false);
        QVERIFY(!OpenT4(query));
        QCOMPARE(host.messages.size(), 1);
        // Only the bound model is filled in. Then come CR LF and a lone CR, as for any failing
        // statement, and the engine's message, which names the missing column.
        const QString expected =
            QString(query.sql).replace(QLatin1String("device=?"), QLatin1String("device='RX-B2'")) +
            QStringLiteral("\r\n\r") + EngineMessage(path, query.sql);
        QCOMPARE(host.messages[0], expected);
        QVERIFY(host.messages[0].contains(QLatin1String("readonly")));
    }

    // ---- opening ----

    void missingCatalogue() {
        test::FakeHost host;
        Tfm module(&host);
        const QString path = tmp.filePath(QStringLiteral("none/db.sqlite"));
        // Opening must throw an Error naming the path in native separators. It must not create the
        // file, which SQLite does by default, and must not leave the module connected.
        try {
            module.DBBaglan(path);
            QFAIL("opened a missing catalogue");
        } catch (const Error& e) {
            QVERIFY(e.text().contains(QDir::toNativeSeparators(path)));
        }
        QVERIFY(!QFile::exists(path));
        QVERIFY(!module.Connected());
    }

    void notACatalogue() {
        const QString path = tmp.filePath(QStringLiteral("junk.sqlite"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a database, just some text\n");
        f.close();
        Tfm module;
        // A text file is no database: opening throws and the module stays disconnected.
        QVERIFY_THROWS_EXCEPTION(Error, module.DBBaglan(path));
        QVERIFY(!module.Connected());
    }

    void password_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("given"); // null: no password file
        QTest::addColumn<bool>("opens");
        QTest::newRow("none, no file") << "" << QString() << true;
        QTest::newRow("required, no file") << "gizli" << QString() << false;
        QTest::newRow("right") << "gizli"
                               << "gizli" << true;
        // The comparison is case-sensitive, so "GIZLI" does not open "gizli".
        QTest::newRow("wrong") << "gizli"
                               << "GIZLI" << false;
        QTest::newRow("with quotes") << "a\"b'c;d"
                                     << "a\"b'c;d" << true;
        QTest::newRow("Turkish") << "şifreİ"
                                 << "şifreİ" << true;
        // A password given where none is stored also refuses to open.
        QTest::newRow("given but none stored") << ""
                                               << "x" << false;
    }
    void password() {
        QFETCH(QString, stored);
        QFETCH(QString, given);
        QFETCH(bool, opens);
        const QString path = Build(QStringLiteral("pw.sqlite"), SampleCsv(), stored);
        // A null `given` means no password file is written at all; an empty `stored` means a
        // catalogue without a password.
        if (!given.isNull())
            IniWrite(QStringLiteral("DB"), QStringLiteral("sifre"), given, paths::PasswordFile());
        Tfm module;
        bool opened = true;
        try {
            module.DBBaglan(path);
        } catch (const Error& e) {
            opened = false;
            QVERIFY(e.text().contains(QDir::toNativeSeparators(path)));
        }
        QCOMPARE(opened, opens);
        QCOMPARE(module.Connected(), opens);
        // The password file now holds the key (an empty one when none was there).
        TIniFile file(paths::PasswordFile());
        bool found = false;
        // found separates a key written empty from an absent one. It is true in every row,
        // including those where opening failed.
        QCOMPARE(file.Read(QStringLiteral("DB"), QStringLiteral("sifre"), &found),
                 given.isNull() ? QString() : given);
        QVERIFY(found);
    }

    // ---- migration ----

    void migration_data() {
        QTest::addColumn<bool>("withWritecmd");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("added");
        // Only a writable catalogue that lacks writecmd gets the column added. A read-only one is
        // left as it is, and HasWritecmd then stays false.
        QTest::newRow("lacks the column") << false << false << true;
        QTest::newRow("has the column") << true << false << false;
        QTest::newRow("read-only, lacks the column") << false << true << false;
        QTest::newRow("read-only, has the column") << true << true << false;
    }
    void migration() {
        QFETCH(bool, withWritecmd);
        QFETCH(bool, readOnly);
        QFETCH(bool, added);
        const QString path = Build(QStringLiteral("mig.sqlite"), SampleCsv(), {}, withWritecmd);
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(path, readOnly);
        QCOMPARE(MigrateCatalogue(), added);
        // Migration leaves SQL errors shown and shows none itself.
        QVERIFY(module.ShowSqlErrors);
        QVERIFY(host.messages.isEmpty());
        QCOMPARE(module.HasWritecmd(), withWritecmd || added);
        // writecmd reads as NULL wherever the column is missing or was just added.
        QVERIFY(OpenT4(sql::WritableRows(QStringLiteral("RX-B2"), false)));
        // six becomes true only if some row's writecmd reads 6, which needs the column in the
        // source. Where the column is missing or was just added, every value reads as empty text.
        bool six = false;
        for (module.t4.First(); !module.t4.Eof(); module.t4.Next()) {
            six |= module.t4.FieldInt(QStringLiteral("writecmd")) == 6;
            if (!withWritecmd) QCOMPARE(module.t4.FieldText(QStringLiteral("writecmd")), QString());
        }
        QCOMPARE(six, withWritecmd);
        // A second start finds the column and stays silent.
        if (!readOnly) {
            // The file now has the column, so a second migration adds nothing and returns false.
            QVERIFY(!MigrateCatalogue());
            QVERIFY(host.messages.isEmpty());
        }
    }

    // ---- tool reader and build ----

    void readerErrors() {
        QString error;
        // The reader fails on a missing file, sets an error and does not create the file.
        QVERIFY(ReadModelRows(tmp.filePath(QStringLiteral("absent.sqlite")),
                              QStringLiteral("RX-B2"), &error)
                    .isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("absent.sqlite"))));

        // A register that does not decipher to a whole number is reported, not guessed.
        const QString path = Copy(QStringLiteral("badreg.sqlite"));
        // Row 101's register is replaced with "12a" enciphered under its own key, so it deciphers
        // cleanly to text that is not a number.
        QVERIFY(Tamper(path, QStringLiteral("UPDATE settings SET \"register\"='%1' WHERE id=101")
                                 .arg(EncryptField(QStringLiteral("12a"), RegisterKey(101)))));
        error.clear();
        QVERIFY(ReadModelRows(path, QStringLiteral("RX-B2"), &error).isEmpty());
        // The whole model's read fails and the error names the bad text. A model without that row
        // still reads.
        QVERIFY(error.contains(QLatin1String("12a")));
        QVERIFY(ReadModelRows(path, QStringLiteral("RX-M3"), &error).size() > 0);
    }

    // `secret` marks a value reports mask; it is stored only by a source that has the column,
    // so a catalogue without it is built as before, and reads as 0.
    void secret() {
        const QByteArray head = "id,device,command,group,group_caption,caption,register,type,min,"
                                "max,readonly,default";
        // The two sources differ only in the secret column: row 1 is marked 1 and row 2 is left
        // empty, which reads as 0.
        const QByteArray rows = "1,M,0,1,G,Kilit Kodu,10,integer,0,9999,0,0";
        const QString with =
            Build(QStringLiteral("secret.sqlite"),
                  head + ",secret\n" + rows + ",1\n2,M,0,1,G,B,11,integer,0,9,0,0,\n");
        const QString without = Build(QStringLiteral("nosecret.sqlite"),
                                      head + "\n" + rows + "\n2,M,0,1,G,B,11,integer,0,9,0,0\n");
        QMap<qint64, int> marks;
        for (const TCatalogueRow& r : ReadModelRows(with, QStringLiteral("M")))
            marks.insert(r.id, r.secret);
        // An empty secret cell reads as 0, the same as the column being absent.
        QCOMPARE(marks, (QMap<qint64, int>{{1, 1}, {2, 0}}));
        for (const TCatalogueRow& r : ReadModelRows(without, QStringLiteral("M")))
            QCOMPARE(r.secret, 0);
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sec"));
        db.setDatabaseName(without);
        QVERIFY(db.open());
        // A source without the column builds a table without it.
        QVERIFY(!db.record(QStringLiteral("settings")).contains(QStringLiteral("secret")));
        db.close();
        // The handle is cleared before removeDatabase so that no copy of the connection is still
        // alive.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("sec"));
    }

    // `nocopy` marks the settings that belong to one device; a catalogue built before the
    // column existed reads as 0 everywhere, through the tool reader and the data module.
    void nocopy() {
        auto marks = [](const QString& path) {
            QMap<qint64, int> m;
            for (const TCatalogueRow& r : ReadModelRows(path, QStringLiteral("RX-B2")))
                m.insert(r.id, r.nocopy);
            return m;
        };
        const QMap<qint64, int> fixture = marks(sample);
        QCOMPARE(fixture.value(201), 1); // Modbus Adresi
        QCOMPARE(fixture.value(601), 1); // Seri Numarası
        QCOMPARE(fixture.value(101), 0); // Akım Trafosu Oranı
        QCOMPARE(fixture.value(0), 0);

        const QString old = Copy(QStringLiteral("nocopy-old.sqlite"));
        QVERIFY(Tamper(old, QStringLiteral("ALTER TABLE settings DROP COLUMN nocopy")));
        const QMap<qint64, int> before = marks(old);
        // Dropping the column keeps every row, and each then reads nocopy as 0.
        QCOMPARE(before.keys(), fixture.keys());
        QVERIFY(std::all_of(before.begin(), before.end(), [](int v) { return v == 0; }));
        test::FakeHost host;
        Tfm module(&host);
        module.DBBaglan(old);
        QVERIFY(OpenT4(sql::SettingRows(QStringLiteral("RX-B2"), false)));
        // Through the data module the missing column reads as NULL, FieldInt gives 0, and nothing
        // is reported.
        QVERIFY(module.t4.FieldIsNull(QStringLiteral("nocopy")));
        QCOMPARE(module.t4.FieldInt(QStringLiteral("nocopy")), 0);
        QVERIFY(host.messages.isEmpty());
    }

    // The build records its version and content hash; the data module and the tool read them.
    void catalogueInfo() {
        const QString path =
            Build(QStringLiteral("info.sqlite"), SampleCsv(), {}, true, QStringLiteral("2.4"));
        const TCatalogueInfo info = ReadCatalogueInfo(path);
        QCOMPARE(info.version, QStringLiteral("2.4"));
        // 64 characters is a SHA-256 digest written in hex.
        QCOMPARE(info.contentHash.size(), 64);
        test::FakeHost host;
        {
            Tfm module(&host);
            module.DBBaglan(path);
            QCOMPARE(module.Info().version, info.version);
            QCOMPARE(module.Info().contentHash, info.contentHash);
            // Closing clears the info, so no version remains from the closed file.
            module.Close();
            QVERIFY(module.Info().version.isEmpty());
        }
        // Without a version, the date of the build.
        const TCatalogueInfo dated =
            ReadCatalogueInfo(Build(QStringLiteral("d.sqlite"), SampleCsv()));
        // Without --version the build writes its date in ISO form.
        QVERIFY2(QDate::fromString(dated.version, Qt::ISODate).isValid(),
                 qPrintable(dated.version));
        // The versioned build and the dated build of the same source have the same hash, so the
        // version is not part of the hash.
        QCOMPARE(dated.contentHash, info.contentHash);

        // A catalogue from before the version existed opens and tells nothing.
        const QString old = Copy(QStringLiteral("info-old.sqlite"));
        // The table is replaced by one that has only a password column. Opening still works, and
        // version and hash read as empty.
        QVERIFY(Tamper(old, QStringLiteral("DROP TABLE catalogue_info")));
        QVERIFY(Tamper(old, QStringLiteral("CREATE TABLE catalogue_info (password TEXT)")));
        QVERIFY(Tamper(old, QStringLiteral("INSERT INTO catalogue_info VALUES ('')")));
        Tfm module(&host);
        module.DBBaglan(old);
        QVERIFY(module.Info().version.isEmpty() && module.Info().contentHash.isEmpty());
        QVERIFY(ReadCatalogueInfo(old).version.isEmpty());
    }

    // The hash follows the content, not the way the source is written.
    void contentHash_data() {
        // The hash ignores row order, comments, blank lines, column order, quoting and role
        // columns left empty. It changes with a default, an empty cell where a 0 was, a caption,
        // or a role that is given.
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<bool>("same");
        const QByteArray a = "1,M,0,1,G,A,10,integer,0,9,,0,,1,,\n";
        const QByteArray b = "2,M,0,1,G,B,11,integer,0,9,,0,,2,,\n";
        QTest::newRow("rows swapped") << kHeader + b + a << true;
        QTest::newRow("comments and blank lines")
            << "# x\n\n" + kHeader + a + "\n# y\n" + b << true;
        QTest::newRow("columns reordered")
            << QByteArray(
                   "device,id,command,group,group_caption,caption,register,type,min,max,"
                   "decimal,readonly,hint,default,combo,writecmd\n"
                   "M,1,0,1,G,A,10,integer,0,9,,0,,1,,\nM,2,0,1,G,B,11,integer,0,9,,0,,2,,\n")
            << true;
        QTest::newRow("quoted the same")
            << kHeader + "1,M,0,1,\"G\",A,10,integer,0,9,,0,,1,,\n" + b << true;
        QTest::newRow("a default") << kHeader + a + "2,M,0,1,G,B,11,integer,0,9,,0,,3,,\n" << false;
        // An empty min is NULL, not 0, so it changes the hash.
        QTest::newRow("NULL for 0") << kHeader + "1,M,0,1,G,A,10,integer,,9,,0,,1,,\n" + b << false;
        QTest::newRow("a caption") << kHeader + a + "2,M,0,1,G,C,11,integer,0,9,,0,,2,,\n" << false;
        const QByteArray roles = kHeader.trimmed() + ",nocopy,comm,identity\n";
        // Role columns that are present but empty give the same hash as the base without them.
        QTest::newRow("role columns giving no role")
            << roles +
                   "1,M,0,1,G,A,10,integer,0,9,,0,,1,,,,,\n2,M,0,1,G,B,11,integer,0,9,,0,,2,,,,,\n"
            << true;
        QTest::newRow("a role") << roles + "1,M,0,1,G,A,10,integer,0,9,,0,,1,,,,,\n"
                                           "2,M,0,1,G,B,11,integer,0,9,,0,,2,,,1,address,\n"
                                << false;
    }
    void contentHash() {
        QFETCH(QByteArray, csv);
        QFETCH(bool, same);
        const QByteArray base = kHeader + "1,M,0,1,G,A,10,integer,0,9,,0,,1,,\n"
                                          "2,M,0,1,G,B,11,integer,0,9,,0,,2,,\n";
        const QString hashBase =
            ReadCatalogueInfo(Build(QStringLiteral("h0.sqlite"), base)).contentHash;
        const QString hash = ReadCatalogueInfo(Build(QStringLiteral("h1.sqlite"), csv)).contentHash;
        QVERIFY(!hash.isEmpty());
        // Every variant is compared with the same two-row base built separately.
        QCOMPARE(hash == hashBase, same);
    }

    // dump writes NULL as an empty cell, and building the dump gives the same catalogue.
    void dumpRoundTrip() {
        const QString first =
            Build(QStringLiteral("rt1.sqlite"), SampleCsv(), {}, true, QStringLiteral("rt"));
        QString csv, error;
        QVERIFY2(DumpCatalogue(first, &csv, &error), qPrintable(error));
        // An empty cell stands for NULL: in the row of id 0 the empty decimal sits between max 16
        // and readonly 0.
        QVERIFY(csv.contains(QStringLiteral("\n0,RX-B2,0,1,Genel Ayarlar,Cihaz Adı,5100,string,0,"
                                            "16,,0,")));
        // The roles go along: a communication setting and an identity row of the fixture.
        QVERIFY(csv.section(u'\n', 1, 1).endsWith(QLatin1String(",nocopy,comm,identity")));
        // The dump's second line is the header, ending in the three role columns. The fixture's
        // address role and its model identity row are written at the end of their rows.
        QVERIFY(csv.contains(QStringLiteral(",1,address,\n")));
        QVERIFY(csv.contains(QStringLiteral(",4103,,,0,,model\n")));
        const QString second =
            Build(QStringLiteral("rt2.sqlite"), csv.toUtf8(), {}, true, QStringLiteral("rt"));
        // The rebuilt file must hold the same rows, column for column, as many as the reader finds
        // in the fixture, and the same content hash.
        const QList<QVariantList> rows = StoredRows(first);
        QCOMPARE(rows.size(), ReadAllRows(sample).size());
        QCOMPARE(StoredRows(second), rows);
        QCOMPARE(ReadCatalogueInfo(second).contentHash, ReadCatalogueInfo(first).contentHash);
        // A catalogue without the optional columns dumps without them.
        const QString bare = Build(QStringLiteral("rt3.sqlite"), SampleCsv(), {}, false);
        // This build also lacks writecmd, so once the three role columns are dropped the header
        // ends in default,combo.
        for (const char* column : {"nocopy", "comm", "identity"})
            QVERIFY(Tamper(
                bare,
                QStringLiteral("ALTER TABLE settings DROP COLUMN %1").arg(QLatin1String(column))));
        QVERIFY(DumpCatalogue(bare, &csv, &error));
        QVERIFY(csv.section(u'\n', 1, 1).endsWith(QLatin1String(",default,combo")));
    }

    // One finding per bad cell, with its line and column. Each row of the table is the body
    // of a source (its first row is line 2); `expected` lists "line column E|W" per finding.
    void buildChecks_data() {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("message"); // part of the first finding's text
        const QByteArray ok = "1,M,0,1,G,A,10,integer,0,100,,0,,5,,\n";
        // Builds one row of model M at register 10 with decimal 2, readonly 0, an empty hint and
        // an empty writecmd; only type, min, max, default and combo vary.
        auto row = [](const char* type, const char* min, const char* max, const char* def,
                      const char* combo = "") -> QByteArray {
            return QByteArray("1,M,0,1,G,A,10,") + type + ',' + min + ',' + max + ",2,0,," + def +
                   ',' + combo + ",\n";
        };
        QTest::newRow("clean") << ok << QStringList{} << "";
        QTest::newRow("quoted cells")
            << QByteArray(
                   "1,M,0,1,\"Genel, Ana\",\"Ad \"\"x\"\"\",10,string,0,8,,0,\"iki\nsatır\",,,\n")
            << QStringList{} << "";
        // Defaults, converted by type.
        QTest::newRow("integer default not a number")
            << row("integer", "0", "100", "abc") << QStringList{"2 default E"} << "tam sayı";
        QTest::newRow("integer default empty")
            << row("integer", "0", "100", "") << QStringList{"2 default E"} << "tam sayı";
        QTest::newRow("integer default over max")
            << row("integer", "0", "100", "150") << QStringList{"2 default E"} << "0..100";
        // min equal to max means no bound, so 150 passes. The register's own range still applies,
        // so 70000 in the next row fails with 0..65535.
        QTest::newRow("unbounded: min = max")
            << row("integer", "0", "0", "150") << QStringList{} << "";
        QTest::newRow("integer default beyond the register")
            << row("integer", "0", "0", "70000") << QStringList{"2 default E"} << "0..65535";
        QTest::newRow("signedint default under min")
            << row("signedint", "-10", "10", "-11") << QStringList{"2 default E"} << "-10..10";
        QTest::newRow("signedint bound beyond the register")
            << row("signedint", "-40000", "10", "0") << QStringList{"2 min E"} << "-32768..32767";
        QTest::newRow("long default not a number")
            << row("long", "0", "1000", "1.5") << QStringList{"2 default E"} << "tam sayı";
        QTest::newRow("long default over max")
            << row("long", "0", "1000", "1001") << QStringList{"2 default E"} << "0..1000";
        QTest::newRow("double with point")
            << row("double", "0", "10", "2.5") << QStringList{} << "";
        QTest::newRow("double with comma")
            << row("double", "0", "10", "2,5") << QStringList{} << "";
        QTest::newRow("double not a number")
            << row("double", "0", "10", "2.5.1") << QStringList{"2 default E"} << "sayı değil";
        QTest::newRow("double with exponent")
            << row("double", "0", "10", "1e1") << QStringList{"2 default E"} << "sayı değil";
        QTest::newRow("double grouped") << row("double", "0", "5000", "\"1.000,5\"")
                                        << QStringList{"2 default E"} << "sayı değil";
        QTest::newRow("double default over max")
            << row("double", "0", "10", "10.5") << QStringList{"2 default E"} << "0..10";
        // A 1 followed by 39 zeros is larger than the largest single-precision float, about
        // 3.4e38.
        QTest::newRow("double beyond single precision")
            << row("double", "0", "0", qPrintable(QStringLiteral("1") + QString(39, u'0')))
            << QStringList{"2 default E"} << "sığmıyor";
        QTest::newRow("text too long")
            << row("string", "0", "4", "ABCDE") << QStringList{"2 default E"} << "4 karakter";
        QTest::newRow("fixed length")
            << row("string", "4", "4", "123") << QStringList{"2 default E"} << "tam 4";
        QTest::newRow("fixed length, empty default")
            << row("stringswap", "4", "4", "") << QStringList{} << "";
        QTest::newRow("text outside Windows-1254")
            << row("string", "0", "8", "a\xe2\x9c\x93") << QStringList{"2 default E"} << "1254";
        QTest::newRow("text without length")
            << row("string", "0", "0", "") << QStringList{"2 max E"} << "uzunluğu";
        // Rows the program can never read or write: warnings (--strict refuses them).
        QTest::newRow("long past the last register")
            << QByteArray("1,M,0,1,G,A,65536,long,0,0,,0,,5,,\n") << QStringList{"2 register W"}
            << "registerlar 65536..65537: son register 65536'yı (hattaki adres 65535) geçiyor";
        // A long spans two registers. Starting at 65536 it would need 65537, past the last one;
        // starting at 65535 it ends on 65536 and passes.
        QTest::newRow("long on the last two registers")
            << QByteArray("1,M,0,1,G,A,65535,long,0,0,,0,,5,,\n") << QStringList{} << "";
        QTest::newRow("decimal below 0")
            << QByteArray("1,M,0,1,G,A,10,double,0,10,-1,0,,2.5,,\n") << QStringList{"2 decimal W"}
            << "-1: ondalık basamak sayısı 0'dan küçük olamaz";
        QTest::newRow("min above max") << row("integer", "10", "5", "7") << QStringList{"2 min W"}
                                       << "min (10) max'tan (5) büyük";
        // 300 characters at two per register need 150 registers, more than the 123 one request
        // carries. 246 characters need exactly 123 and pass.
        QTest::newRow("text longer than a request carries")
            << row("stringswap", "0", "300", "") << QStringList{"2 max W"}
            << "300 karakterlik metin 150 register tutar; bir istek en çok 123 register taşır";
        QTest::newRow("text as long as a request carries")
            << row("string", "0", "246", "") << QStringList{} << "";
        // Choices, parsed as the grid parses them.
        QTest::newRow("choices") << row("combo", "0", "65535", "1", "<0:Kapalı>;<1:Açık: tam>; ;")
                                 << QStringList{} << "";
        QTest::newRow("choice value not a number")
            << row("combo", "0", "65535", "0", "0:sıfır;x:bir") << QStringList{"2 combo E"}
            << "'x'";
        // The value is not trimmed, so a blank after it makes "4 " something other than a number.
        QTest::newRow("choice value with a blank after it")
            << row("combo", "0", "65535", "0", "0:sıfır;4 :x") << QStringList{"2 combo E"}
            << "'4 '";
        QTest::newRow("choice value twice") << row("combo", "0", "65535", "0", "0:a;1:b;0:c")
                                            << QStringList{"2 combo E"} << "birden çok";
        QTest::newRow("choice value beyond the register")
            << row("combo", "0", "65535", "0", "0:a;70000:b") << QStringList{"2 combo E"}
            << "0..65535";
        QTest::newRow("no choices")
            << row("combo", "0", "65535", "0", ";") << QStringList{"2 combo E"} << "seçenek yok";
        QTest::newRow("choice without colon") << row("combo", "0", "65535", "0", "0:a;Geçersiz")
                                              << QStringList{"2 combo W"} << "Geçersiz";
        QTest::newRow("default not a choice") << row("combo", "0", "65535", "2", "0:a;1:b")
                                              << QStringList{"2 default E"} << "seçenek";
        // Other cells.
        QTest::newRow("readonly NULL") << QByteArray("1,M,0,1,G,A,10,integer,0,100,,,,5,,\n")
                                       << QStringList{"2 readonly W"} << "hiç yazılmaz";
        QTest::newRow("readonly 2") << QByteArray("1,M,0,1,G,A,10,integer,0,100,,2,,5,,\n")
                                    << QStringList{"2 readonly E"} << "0 (yazılır)";
        QTest::newRow("group caption NULL") << QByteArray("1,M,0,1,,A,10,integer,0,100,,0,,5,,\n")
                                            << QStringList{"2 group_caption W"} << "adsız";
        QTest::newRow("group caption differs within a group")
            << ok + "2,M,0,1,H,B,11,integer,0,100,,0,,5,,\n"
            << QStringList{"3 group_caption W"} << "'G'";
        QTest::newRow("model names differing in case")
            << ok + "2,m,0,1,G,B,11,integer,0,100,,0,,5,,\n"
            << QStringList{"3 device E"} << "harf büyüklüğünde";
        QTest::newRow("caption empty") << QByteArray("1,M,0,1,G,,10,integer,0,100,,0,,5,,\n")
                                       << QStringList{"2 caption E"} << "boş";
        QTest::newRow("nocopy 2")
            << QByteArray("id,device,command,group,group_caption,caption,register,type,min,max,"
                          "readonly,default,nocopy\n1,M,0,1,G,A,10,integer,0,100,0,5,2\n")
            << QStringList{"2 nocopy E"} << "0, 1";
        QTest::newRow("secret 2")
            << QByteArray("id,device,command,group,group_caption,caption,register,type,min,max,"
                          "readonly,default,secret\n1,M,0,1,G,A,10,integer,0,100,0,5,2\n")
            << QStringList{"2 secret E"} << "0, 1";
        QTest::newRow("command value not a number")
            << QByteArray("1,M,1,9,K,Sıfırla,10,integer,,,,0,,x,,\n") << QStringList{"2 default E"}
            << "komut";
        // Registers.
        QTest::newRow("overlap")
            << QByteArray("1,M,0,1,G,A,10,long,0,0,,0,,0,,\n2,M,0,1,G,B,11,integer,0,9,,0,,0,,\n")
            << QStringList{"3 register E"} << "id 1";
        // A 5-character text at 10 needs three registers, 10..12, so an integer at 12 overlaps it.
        // Likewise a long at 10 covers 11.
        QTest::newRow("string span")
            << QByteArray("1,M,0,1,G,A,10,string,0,5,,0,,,,\n2,M,0,1,G,B,12,integer,0,9,,0,,0,,\n")
            << QStringList{"3 register E"} << "10..12";
        QTest::newRow("other model may reuse")
            << QByteArray("1,M,0,1,G,A,10,long,0,0,,0,,0,,\n2,N,0,1,G,B,11,integer,0,9,,0,,0,,\n")
            << QStringList{} << "";
        // A double at 5006 spans 5006..5007 and is refused with 5007 named. A command row at 5007
        // is accepted.
        QTest::newRow("store register") << QByteArray("1,RX-B2,0,1,G,A,5006,double,0,0,,0,,0,,\n")
                                        << QStringList{"2 register E"} << "5007";
        QTest::newRow("command may use it")
            << QByteArray("1,RX-B2,1,9,K,Kaydet,5007,integer,,,,0,,1,,\n") << QStringList{} << "";
        QTest::newRow("register not a number") << QByteArray("1,M,0,1,G,A,x,integer,0,9,,0,,0,,\n")
                                               << QStringList{"2 register E"} << "1..65536";
        QTest::newRow("unknown type")
            << QByteArray("1,M,0,1,G,A,10,text,,,,0,,,,\n") << QStringList{"2 type E"} << "text";
        // The row's identity.
        QTest::newRow("duplicate id") << ok + "1,M,0,1,G,B,11,integer,0,9,,0,,0,,\n"
                                      << QStringList{"3 id E"} << "satır 2";
        QTest::newRow("min not a number") << QByteArray("1,M,0,1,G,A,10,integer,a,9,,0,,0,,\n")
                                          << QStringList{"2 min E"} << "'a'";
        QTest::newRow("command neither 0 nor 1")
            << QByteArray("1,M,2,1,G,A,10,integer,0,9,,0,,0,,\n") << QStringList{"2 command E"}
            << "0 (ayar)";
        // Every bad cell, not only the first.
        QTest::newRow("two cells, two rows")
            << QByteArray("1,M,0,1,G,A,10,integer,0,100,,2,,abc,,\n"
                          "2,M,0,1,G,B,11,combo,0,65535,,0,,0,x:y,\n")
            << QStringList{"2 readonly E", "2 default E", "3 combo E"} << "0 (yazılır)";
        // Roles: what the device says about itself, and how it is reached.
        const QByteArray roles = "id,device,command,group,group_caption,caption,register,type,"
                                 "min,max,readonly,default,combo,nocopy,comm,identity\n";
        // A read-only integer model code of 7 for model M, reused by the role rows below.
        const QByteArray code = "1,M,0,1,G,Kod,10,integer,0,65535,1,7,,0,,model\n";
        QTest::newRow("roles")
            << roles + code +
                   "2,M,0,1,G,Seri,11,stringswap,0,8,1,,,1,,serial\n"
                   "3,M,0,1,G,Sürüm,15,string,0,4,1,,,0,,firmware\n"
                   "4,M,0,2,H,Adres,20,integer,1,247,0,1,,1,address,\n"
                   "5,M,0,2,H,Hız,21,combo,,,0,1,0:9600 bps;1:<19200>,1,baud,\n"
                   "6,M,0,2,H,Çerçeve,22,combo,,,0,0,\"0:Yok (8N1);1:Çift, 2 stop (8E2)\",1,"
                   "frame,\n"
                   "7,M,0,2,H,Parite,23,combo,,,0,0,0:Yok;1:Tek;2:Çift,1,parity,\n"
                   "8,M,0,2,H,Stop,24,combo,,,0,0,0:1 stop biti;1:2 stop biti,1,stopbits,\n"
                   "9,N,0,2,H,Hız,21,long,1200,115200,0,9600,,1,baud,\n"
            << QStringList{} << "";
        QTest::newRow("unknown communication role")
            << roles + "1,M,0,1,G,Hız,10,integer,0,9,0,1,,1,speed,\n"
            << QStringList{"2 comm E"} << "bilinmeyen rol 'speed'";
        QTest::newRow("unknown identity role")
            << roles + "1,M,0,1,G,Kod,10,integer,0,9,1,1,,0,,type\n"
            << QStringList{"2 identity E"} << "bilinmeyen rol 'type'";
        QTest::newRow("role of a command")
            << roles + "1,M,1,9,K,Sıfırla,10,integer,,,0,1,,,address,\n"
            << QStringList{"2 comm E"} << "komutun";
        QTest::newRow("two roles at once")
            << roles + "1,M,0,1,G,Kod,10,integer,0,9,1,1,,1,address,model\n"
            << QStringList{"2 identity E"} << "hem";
        QTest::newRow("a role twice in a model")
            << roles + "1,M,0,1,G,A,10,integer,1,247,0,1,,1,address,\n"
                       "2,M,0,1,G,B,11,integer,1,247,0,1,,1,address,\n"
            << QStringList{"3 comm E"} << "satır 2";
        QTest::newRow("a role in two models")
            << roles + code + "2,N,0,1,G,Kod,10,integer,0,65535,1,8,,0,,model\n"
            << QStringList{} << "";
        QTest::newRow("model code writable")
            << roles + "1,M,0,1,G,Kod,10,integer,0,65535,0,7,,0,,model\n"
            << QStringList{"2 readonly E"} << "salt okunur";
        QTest::newRow("model code a decimal")
            << roles + "1,M,0,1,G,Kod,10,double,0,100,1,7,,0,,model\n"
            << QStringList{"2 type E"} << "double";
        QTest::newRow("model code empty text")
            << roles + "1,M,0,1,G,Kod,10,string,0,4,1,,,0,,model\n"
            << QStringList{"2 default E"} << "her cihazının";
        // Two models with the same code at the same register cannot be told apart; the error lands
        // on the second of them.
        QTest::newRow("two models, one code, one register")
            << roles + code + "2,N,0,1,G,Kod,10,integer,0,65535,1,7,,0,,model\n"
            << QStringList{"3 default E"} << "ayıramaz";
        // The same code at another register is accepted.
        QTest::newRow("two models, one code, other registers")
            << roles + code + "2,N,0,1,G,Kod,12,integer,0,65535,1,7,,0,,model\n"
            << QStringList{} << "";
        QTest::newRow("two models, one text code, one register")
            << roles + "1,M,0,1,G,Kod,10,string,4,4,1,AB12,,0,,model\n"
                       "2,N,0,1,G,Kod,10,string,4,4,1,AB12,,0,,model\n"
            << QStringList{"3 default E"} << "ayıramaz";
        QTest::newRow("serial without a model code")
            << roles + "1,M,0,1,G,Seri,11,stringswap,0,8,1,,,1,,serial\n"
            << QStringList{"2 identity W"} << "model kodu satırı";
        QTest::newRow("serial writable")
            << roles + code + "2,M,0,1,G,Seri,11,stringswap,0,8,0,,,1,,serial\n"
            << QStringList{"3 readonly W"} << "salt okunur";
        QTest::newRow("line setting not a device's own")
            << roles + "1,M,0,1,G,Adres,10,integer,1,247,0,1,,0,address,\n"
            << QStringList{"2 nocopy W"} << "bağlantı kopar";
        QTest::newRow("speed choice without a speed")
            << roles + "1,M,0,1,G,Hız,10,combo,,,0,0,0:9600;1:Hızlı,1,baud,\n"
            << QStringList{"2 comm E"} << "'Hızlı'";
        QTest::newRow("frame choice without a frame")
            << roles + "1,M,0,1,G,Parite,10,combo,,,0,0,0:Yok;1:Tek,1,frame,\n"
            << QStringList{"2 comm E"} << "8N1";
        QTest::newRow("address as text") << roles + "1,M,0,1,G,Adres,10,string,0,4,0,,,1,address,\n"
                                         << QStringList{"2 comm E"} << "bus adresi";
        // The file as a whole.
        QTest::newRow("unclosed quote")
            << QByteArray("1,M,0,1,\"G,A,10,integer,,,,0,,,,\n") << QStringList{"2  E"} << "tırnak";
        QTest::newRow("unknown column")
            << QByteArray("id,device,command,group,caption,register,type,colour\n")
            << QStringList{"1 colour E"} << "bilinmeyen";
        QTest::newRow("missing column")
            << QByteArray("id,device,command,group,caption,type\n1,M,0,1,A,integer\n")
            << QStringList{"1 register E"} << "eksik";
    }
    void buildChecks() {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        const QString out = tmp.filePath(QStringLiteral("check.sqlite"));
        QFile::remove(out);
        // A table row starting with its own header replaces the usual one (line 1 either way).
        const QByteArray csv = rows.startsWith("id,") ? rows : kHeader + rows;
        const TBuildResult result = BuildCatalogue(csv, out, TBuildOptions{});
        QStringList got;
        for (const TCatalogueFinding& f : result.findings)
            got << QStringLiteral("%1 %2 %3").arg(f.line).arg(f.column, f.warning ? "W" : "E");
        QCOMPARE(got, expected);
        const bool errors = std::any_of(expected.begin(), expected.end(),
                                        [](const QString& e) { return e.endsWith(u'E'); });
        // Any error means no file: ok is false and the output does not exist. Warnings alone still
        // write the file.
        QCOMPARE(result.ok, !errors);
        QCOMPARE(QFile::exists(out), !errors);
        if (!message.isEmpty())
            QVERIFY2(result.findings.first().text.contains(message),
                     qPrintable(result.findings.first().text));
        // Quoted commas, doubled quotes and a newline inside quotes must come back as plain text,
        // and the empty writecmd as no value.
        if (QTest::currentDataTag() == QByteArray("quoted cells")) {
            const QList<TCatalogueRow> all = ReadAllRows(out);
            QCOMPARE(all[0].groupCaption, QStringLiteral("Genel, Ana"));
            QCOMPARE(all[0].caption, QStringLiteral("Ad \"x\""));
            QCOMPARE(all[0].hint, QStringLiteral("iki\nsatır"));
            QVERIFY(!all[0].writecmd.has_value());
        }
    }

    // Lenient: faulty content is kept, as warnings; a broken identity still stops the build.
    // Strict: a warning stops it too.
    void buildModes() {
        const QString out = tmp.filePath(QStringLiteral("modes.sqlite"));
        const QByteArray faulty = kHeader + "1,M,0,1,G,A,10,integer,0,100,,,,abc,,\n";
        TBuildOptions lenient;
        lenient.lenient = true;
        TBuildResult r = BuildCatalogue(faulty, out, lenient);
        QVERIFY(r.ok);
        // The faulty row draws two warnings, for the NULL readonly and the bad default, and is
        // stored with "abc" as it stands.
        QCOMPARE(r.Warnings(), 2);
        QCOMPARE(ReadAllRows(out).value(0).defaultValue, QStringLiteral("abc"));
        r = BuildCatalogue(faulty + "1,M,0,1,G,B,11,integer,0,9,,0,,0,,\n", out, lenient);
        QVERIFY(!r.ok);
        // A repeated id is an error even in lenient mode, and it is the only one.
        QCOMPARE(r.Errors(), 1);

        QFile::remove(out);
        TBuildOptions strict;
        strict.strict = true;
        // Strict turns the single readonly warning into a failure and writes no file. The same row
        // with readonly 0 builds with no findings.
        r = BuildCatalogue(kHeader + "1,M,0,1,G,A,10,integer,0,100,,,,5,,\n", out, strict);
        QVERIFY(!r.ok);
        QCOMPARE(r.Warnings(), 1);
        QVERIFY(!QFile::exists(out));
        r = BuildCatalogue(kHeader + "1,M,0,1,G,A,10,integer,0,100,,0,,5,,\n", out, strict);
        QVERIFY(r.ok);
        QVERIFY(r.findings.isEmpty());
    }

    // The maker's tool: one line per finding naming file, line and column; the exit code
    // tells whether the catalogue was written.
    void tool_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // expected in standard error
        QTest::newRow("clean") << QStringList{} << QByteArray("1,M,0,1,G,A,10,integer,0,9,,0,,5,,")
                               << 0 << "";
        QTest::newRow("error") << QStringList{}
                               << QByteArray("1,M,0,1,G,A,10,integer,0,9,,0,,abc,,") << 1
                               << "src.csv:2: hata: default: 'abc': bir tam sayı değil";
        QTest::newRow("warning") << QStringList{} << QByteArray("1,M,0,1,G,A,10,integer,0,9,,,,5,,")
                                 << 0 << "src.csv:2: uyarı: readonly: ";
        QTest::newRow("warning, strict")
            << QStringList{"--strict"} << QByteArray("1,M,0,1,G,A,10,integer,0,9,,,,5,,") << 1
            << "src.csv:2: uyarı: readonly: ";
        QTest::newRow("error, lenient")
            << QStringList{"--lenient"} << QByteArray("1,M,0,1,G,A,10,integer,0,9,,0,,abc,,") << 0
            << "src.csv:2: uyarı: default: ";
        const QByteArray never = "1,M,0,1,G,A,65536,long,0,0,,0,,5,,";
        const QString neverLine = "src.csv:2: uyarı: register: registerlar 65536..65537: son "
                                  "register 65536'yı (hattaki adres 65535) geçiyor; ayar hiç "
                                  "okunamaz ve yazılamaz\n";
        QTest::newRow("never readable") << QStringList{} << never << 0 << neverLine;
        QTest::newRow("never readable, strict")
            << QStringList{"--strict"} << never << 1 << neverLine;
    }
    void tool() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, row);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        // The tool runs in the temporary directory, so its findings name "src.csv" as the expected
        // lines do.
        QDir::setCurrent(tmp.path());
        QFile source(QStringLiteral("src.csv"));
        QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write(kHeader + row + "\n");
        source.close();
        QFile::remove(QStringLiteral("out.sqlite"));
        QProcess tool;
        tool.start(ToolPath(),
                   QStringList{"build", "src.csv", "out.sqlite", "--version", "7"} + options);
        // Each run is given at most 30 seconds.
        QVERIFY(tool.waitForFinished(30000));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), exitCode);
        // The output file exists exactly when the exit code is 0.
        QCOMPARE(QFile::exists(QStringLiteral("out.sqlite")), exitCode == 0);
        if (line.isEmpty())
            QCOMPARE(err, QString());
        else
            QVERIFY2(err.startsWith(line), qPrintable(err));
        // A written catalogue reports the version passed with --version.
        if (exitCode == 0) {
            tool.start(ToolPath(), {"info", "out.sqlite"});
            QVERIFY(tool.waitForFinished(30000));
            QVERIFY(QString::fromUtf8(tool.readAllStandardOutput()).startsWith("version: 7\n"));
        }
    }

    // The catalogue that ships passes every check without a warning, and is what a
    // technician needs: each store-command rule of the program meets a model, every setting
    // is writable or read-only, the serial-line settings are marked as one device's own.
    void shippedCatalogue() {
        QFile file(QStringLiteral(KOLVA_SHIPPED_CATALOGUE_CSV));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString out = tmp.filePath(QStringLiteral("shipped.sqlite"));
        TBuildOptions strict;
        strict.strict = true;
        const TBuildResult result = BuildCatalogue(file.readAll(), out, strict);
        QStringList findings;
        for (const TCatalogueFinding& f : result.findings)
            findings << FindingText(f);
        // On failure the message lists every finding, one per line.
        QVERIFY2(result.ok && findings.isEmpty(), qPrintable(findings.join(u'\n')));

        const QStringList shipped = ReadModels(out);
        QSet<int> storeRegisters;
        QSet<QString> types;
        for (const QString& model : shipped) {
            // SaveCommandFor's register is collected for each shipped model. The set must equal
            // the four values, so no model gets another register and each of the four is used.
            storeRegisters << SaveCommandFor(model).reg;
            int settings = 0, commands = 0;
            for (const TCatalogueRow& r : ReadModelRows(out, model)) {
                if (r.command == 1) {
                    ++commands;
                    continue;
                }
                ++settings;
                types << r.type;
                QVERIFY2(r.readonly == 0 || r.readonly == 1, qPrintable(r.caption));
                QVERIFY2(!r.groupCaptionNull, qPrintable(r.caption));
                // A setting whose caption marks a line or device-own setting must be marked
                // nocopy.
                const bool line = r.caption.contains(QLatin1String("Modbus Adresi")) ||
                                  r.caption.contains(QLatin1String("Baud")) ||
                                  r.caption.contains(QLatin1String("Parite")) ||
                                  r.caption.contains(QLatin1String("Seri Numarası"));
                if (line) QVERIFY2(r.nocopy == 1, qPrintable(model + u' ' + r.caption));
            }
            // Every shipped model needs at least ten settings and one command.
            QVERIFY2(settings >= 10 && commands >= 1, qPrintable(model));
        }
        // The four registers, exactly.
        QCOMPARE(storeRegisters, (QSet<int>{5007, 5201, 1, 65001}));
        QCOMPARE(types.size(), 7);
        QVERIFY(shipped.contains(QStringLiteral("RX-B2")));
        QVERIFY(shipped.contains(QStringLiteral("RX-M3")));
        QVERIFY(std::any_of(shipped.begin(), shipped.end(),
                            [](const QString& m) { return m.contains(QLatin1String("RX-A1")); }));
        // What a technician looks for: "baud" in RX-B2, an alarm group in RX-M3.
        const QList<TCatalogueRow> b2 = ReadModelRows(out, QStringLiteral("RX-B2"));
        QVERIFY(std::any_of(b2.begin(), b2.end(), [](const TCatalogueRow& r) {
            return r.caption.contains(QLatin1String("baud"), Qt::CaseInsensitive);
        }));
        const QList<TCatalogueRow> m3 = ReadModelRows(out, QStringLiteral("RX-M3"));
        QVERIFY(std::any_of(m3.begin(), m3.end(), ContainsAlarm));

        // Every model says what it is: a read-only model code of its own, a serial number and
        // a firmware version; and marks how it is reached: bus address, speed, frame, each
        // value of which the program can turn into line settings.
        const QList<TModelIdentity> identities = IdentitiesFromRows(ReadAllRows(out));
        // There is one identity per model, and the set size checked at the end makes each model's
        // code distinct.
        QCOMPARE(identities.size(), shipped.size());
        QSet<QString> codes;
        for (const TModelIdentity& id : identities) {
            QVERIFY2(id.Known() && id.serial && id.firmware, qPrintable(id.model));
            codes << id.expectedCode;
            const QList<TCommSetting> comm = CommSettingsFromRows(ReadAllRows(out), id.model);
            QSet<TCommRole> roles;
            for (const TCommSetting& c : comm) {
                roles << c.role;
                QList<TChoiceItem> choices;
                QString bad;
                // Choices that do not parse fail only for a combo. Whatever choices do parse are
                // still checked.
                QVERIFY(ParseChoices(c.combo, &choices, &bad) || c.type != u"combo");
                for (const TChoiceItem& choice : choices) {
                    // Every choice must turn into a line value; for example, a speed choice must
                    // name a speed.
                    const TCommValue v =
                        CommValueOf(c.role, c.type, c.combo, QString::number(choice.value));
                    QVERIFY2(v.Ok(), qPrintable(id.model + u' ' + c.caption + u": " + v.error));
                }
            }
            QCOMPARE(roles,
                     (QSet<TCommRole>{TCommRole::Address, TCommRole::Baud, TCommRole::Frame}));
        }
        // Distinct codes, one per model.
        QCOMPARE(codes.size(), identities.size());
    }

    // The generated benchmark model builds (so its registers never overlap) and reads back.
    void benchModel() {
        // A failed build only logs a warning, so the reader's error and the row count are what
        // catch it.
        const QString out = Build(QStringLiteral("bench.sqlite"), GenerateBenchCsv(200));
        QString error;
        const QList<TCatalogueRow> rows = ReadModelRows(out, QStringLiteral("BENCH-200"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 200);
        QSet<QString> types;
        for (const TCatalogueRow& r : rows)
            types << r.type;
        // The generated rows cover all seven types.
        QCOMPARE(types.size(), 7);
    }
};

// Runs under a core application, without widgets.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
