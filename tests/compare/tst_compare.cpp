// "Karşılaştır", "Seçilenleri Yaz" and the read-back after a write, end to end against
// kolva-sim: the states and counts of known differences, the journal of a ticked write, a
// device that ignores writes, the backup file, Iptal and the busy refusal. The comparison
// core's value rule (SameOnDevice) is checked with a table of its own.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "history/History.h"
#include "operations/SnapshotOps.h"

using namespace kolva;
using namespace kolva::test;
using namespace Qt::StringLiterals;

namespace {

const QString kModel = QStringLiteral("RX-B2");
const QString kBusy = QString::fromUtf16(kBusyText);
const QString kWriteOk = QStringLiteral("OK! Ayar kaydetme işlemi tamamlandı.");

// Each row's value and mark, to see that the comparison leaves the grid as it was.
QStringList GridState(const TSettingsGrid& grid) {
    QStringList state;
    for (const TGridRow* row : grid.EditorRows())
        state << row->Name + u'=' + row->ValueText() + u'/' + QString::number(row->Tag()) + u'/' +
                     QString::number(int(row->HeaderStyle()));
    return state;
}

QHash<QString, TCompareState> States(const TComparison& cmp) {
    QHash<QString, TCompareState> states;
    for (const TCompareRow& r : cmp.rows)
        states.insert(r.key, r.state);
    return states;
}

} // namespace

class TestCompare : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    bool StartSim(SimProcess& sim, const QMap<int, quint16>& regs = {},
                  const QStringList& extra = {}) {
        return env.StartSim(sim, kModel, scratch.path(), regs, extra);
    }

    static QStringList Reads(const QStringList& journal) {
        QStringList reads;
        for (const QString& line : journal)
            if (line.startsWith(u"3 ")) reads << line;
        return reads;
    }
    static QStringList Writes(const QStringList& journal) {
        QStringList writes;
        for (const QString& line : journal)
            if (!line.startsWith(u"3 ")) writes << line;
        return writes;
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
        paths::SetUserDataDirOverride(scratch.filePath(QStringLiteral("userdata")));
    }

    // Values by meaning: each value as the device would hold it, then by the type.
    void sameOnDevice_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("integer") << "integer" << 100 << 0 << "80"
                                 << "80" << true;
        QTest::newRow("integer differs") << "integer" << 100 << 0 << "55"
                                         << "80" << false;
        QTest::newRow("past the register is not wrapped") << "integer" << 0 << 0 << "65616"
                                                          << "80" << false;
        QTest::newRow("double, places") << "double" << 500 << 1 << "1.5"
                                        << "1.50" << true;
        QTest::newRow("double, single precision") << "double" << 500 << 2 << "0.1"
                                                  << "0.10" << true;
        QTest::newRow("double differs") << "double" << 500 << 1 << "1.5"
                                        << "1.6" << false;
        QTest::newRow("long") << "long" << 0 << 0 << "-70001"
                              << "-70001" << true;
        QTest::newRow("text exact") << "string" << 4 << 0 << "0000"
                                    << "0000" << true;
        QTest::newRow("text case") << "string" << 4 << 0 << "abc"
                                   << "ABC" << false;
        QTest::newRow("string trailing blank is not held") << "string" << 8 << 0 << "abc "
                                                           << "abc" << true;
        QTest::newRow("stringswap NUL padding")
            << "stringswap" << 4 << 0 << "ab" << QStringLiteral("ab") + QString(2, QChar(0))
            << true;
        QTest::newRow("stringswap NUL as blank")
            << "stringswap" << 2 << 0 << "  " << QString(2, QChar(0)) << true;
        QTest::newRow("stringswap differs") << "stringswap" << 4 << 0 << "ab"
                                            << "abc" << false;
        QTest::newRow("number vs letters") << "combo" << 0 << 0 << "1"
                                           << "x" << false;
        QTest::newRow("empty vs zero") << "integer" << 0 << 0 << ""
                                       << "0" << false;
    }
    void sameOnDevice() {
        QFETCH(QString, type);
        QFETCH(int, max);
        QFETCH(int, decimals);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const QLocale before;
        for (const char* name : {"en_US", "tr_TR"}) {
            QLocale::setDefault(QLocale(QString::fromLatin1(name)));
            const QChar sep = DecimalSeparator();
            const QString x = type == u"double" ? QString(a).replace(u'.', sep) : a;
            const QString y = type == u"double" ? QString(b).replace(u'.', sep) : b;
            const TSettingType t(type);
            const bool got = SameOnDevice(t, max, decimals, x, y);
            const bool back = SameOnDevice(t, max, decimals, y, x);
            QLocale::setDefault(before);
            QVERIFY2(got == same, name);
            QVERIFY2(back == same, name);
        }
    }

    // Known differences: every state with its count, the plain differences ticked, the
    // grid left exactly as it was, and nothing written.
    void statesAndCounts() {
        SimProcess sim;
        QVERIFY(StartSim(sim, {{5109, 55}, {5020, 7}, {5070, 3}},
                         {QStringLiteral("--no-reply"), QStringLiteral("5003")}));
        TRig rig(*env.fm, kModel);
        rig.ops.mnNewClick();
        QVERIFY(rig.Edit(QStringLiteral("row_2_5000"), 10)); // the device holds 5
        // A value of no one (a file lacked it) and one the setting cannot take.
        rig.grid.SetNoValue(rig.Row(QStringLiteral("row_2_5006")), QStringLiteral("dosyada yok"));
        rig.grid.SetValue(rig.Row(QStringLiteral("row_1_5110")), QStringLiteral("700"));
        // A choice outside the setting's list (0, 1): as unsendable as a number out of range.
        rig.grid.SetValue(rig.Row(QStringLiteral("row_1_5108")), QStringLiteral("77"));
        const QStringList before = GridState(rig.grid);

        rig.ops.mnCompareClick();
        QVERIFY(rig.Released());
        const TComparison& cmp = rig.ops.LastComparison();
        QCOMPARE(cmp.model, kModel);
        QCOMPARE(cmp.address, 1);
        QCOMPARE(cmp.rows.size(), env.Rows(kModel).size());
        const QHash<QString, TCompareState> states = States(cmp);
        const QList<QPair<QString, TCompareState>> expected = {
            {"1_5109", TCompareState::Different},      {"2_5000", TCompareState::Different},
            {"3_5020", TCompareState::DeviceSpecific}, {"7_5070", TCompareState::ReadOnly},
            {"2_5003", TCompareState::NotRead},        {"2_5006", TCompareState::NotWritable},
            {"1_5110", TCompareState::NotWritable},    {"1_5108", TCompareState::NotWritable},
        };
        for (const auto& [key, state] : expected)
            QVERIFY2(states.value(key) == state, qPrintable(key));
        QCOMPARE(cmp.Count(TCompareState::Different), 2);
        QCOMPARE(cmp.Count(TCompareState::DeviceSpecific), 1);
        QCOMPARE(cmp.Count(TCompareState::ReadOnly), 1);
        QCOMPARE(cmp.Count(TCompareState::NotRead), 1);
        QCOMPARE(cmp.Count(TCompareState::NotWritable), 3);
        QCOMPARE(cmp.Count(TCompareState::Same), int(cmp.rows.size()) - 8);

        // An unread value is never a value; a choice shows "value. text".
        const TCompareRow* unread = cmp.Find(QStringLiteral("2_5003"));
        QVERIFY(!unread->deviceRead);
        QVERIFY(unread->deviceValue.isEmpty());
        const TCompareRow* baud = cmp.Find(QStringLiteral("3_5021"));
        QCOMPARE(baud->Shown(baud->deviceValue), QStringLiteral("2. 9600"));
        // Only the plain differences are ticked; read-only and unsendable ones cannot be.
        QStringList ticked;
        for (const TCompareRow& r : cmp.rows)
            if (r.TickedByDefault()) ticked << r.key;
        QCOMPARE(ticked, (QStringList{"1_5109", "2_5000"}));
        QVERIFY(cmp.Find(QStringLiteral("3_5020"))->writable);
        QVERIFY(!cmp.Find(QStringLiteral("3_5020"))->reason.isEmpty());
        QVERIFY(!cmp.Find(QStringLiteral("7_5070"))->writable);
        QVERIFY(!cmp.Find(QStringLiteral("1_5110"))->writable);
        QVERIFY(cmp.Find(QStringLiteral("1_5110"))->reason.contains(u"700"));
        QVERIFY(!cmp.Find(QStringLiteral("1_5108"))->writable);
        QVERIFY2(cmp.Find(QStringLiteral("1_5108"))
                     ->reason.contains(u"'77' ayarın seçeneklerinden biri değil (0, 1)"),
                 qPrintable(cmp.Find(QStringLiteral("1_5108"))->reason));

        QCOMPARE(GridState(rig.grid), before);
        QVERIFY(sim.journalLines().isEmpty());
        QVERIFY(rig.Logged(QStringLiteral("Okunacak olan ayar: Ekran Parlaklığı (%)")));
        QVERIFY(rig.Logged(QStringLiteral("Okunan değer:  55")));
        QCOMPARE(rig.Status(),
                 QStringLiteral("Hata! Karşılaştırmada okunamayan ayarlar var: 1 Hata"));
    }

    // The ticked settings are written and nothing else, then the store command; each is
    // read back and verified; the device's values were saved first and load with Aç.
    void writeSelected() {
        SimProcess sim;
        QVERIFY(StartSim(sim, {{5109, 55}, {5000, 3}, {5110, 100}}));
        TRig rig(*env.fm, kModel);
        rig.ops.mnNewClick();
        rig.ops.mnCompareClick();
        QCOMPARE(rig.ops.LastComparison().Count(TCompareState::Different), 3);
        // 1_5110 unticked: it stays 100 on the device.
        const QSet<QString> keys{QStringLiteral("1_5109"), QStringLiteral("2_5000")};
        rig.ops.WriteSelected(keys);

        QCOMPARE(rig.host.confirms.last(),
                 QStringLiteral("Seçilen 2 ayarın cihaza gönderilmesini istiyormusunuz?\n\n"
                                "Model RX-B2, adres 1: 2 ayar gönderilecek."));
        QCOMPARE(Writes(sim.journalLines()), (QStringList{"16 5109 80", "16 5000 5", "6 5007 1"}));
        const TRunResult& result = rig.ops.LastResult();
        QCOMPARE(result.errors, 0);
        QCOMPARE(result.message, kWriteOk);
        QVERIFY(result.verified);
        QCOMPARE(result.outcomes.size(), 2);
        for (const TSettingOutcome& o : result.outcomes) {
            QCOMPARE(o.kind, TOutcomeKind::Written);
            QCOMPARE(o.verify, TVerifyKind::Verified);
        }
        QCOMPARE(sim.dumpRegisters().value(5110), quint16(100));
        QVERIFY(rig.Released());

        // The backup: a dated file in the user's data folder, named in the log, holding what
        // the device held before the write; Aç loads it as that device's values.
        QVERIFY(QFileInfo::exists(result.backupFile));
        QVERIFY(result.backupFile.startsWith(TDeviceOperations::BackupDir()));
        QVERIFY(rig.Logged(QDir::toNativeSeparators(result.backupFile)));
        TRig other(*env.fm, kModel);
        mnOpenClick(other.ops, [&] { return result.backupFile; });
        QCOMPARE(other.Row(QStringLiteral("row_1_5109"))->ValueText(), QStringLiteral("55"));
        QCOMPARE(other.Row(QStringLiteral("row_2_5000"))->ValueText(), QStringLiteral("3"));
        QCOMPARE(other.Row(QStringLiteral("row_1_5110"))->ValueText(), QStringLiteral("100"));
        QCOMPARE(other.ops.Source().address, 1);
        QVERIFY(other.ops.Source().failed.isEmpty());

        // The comparison now knows what the write read back; a second write of it backs up
        // the device as it stands now, in a file of its own.
        const TCompareRow* written = rig.ops.LastComparison().Find(QStringLiteral("1_5109"));
        QCOMPARE(written->state, TCompareState::Same);
        QCOMPARE(written->deviceValue, QStringLiteral("80"));
        const QString first = result.backupFile;
        rig.ops.WriteSelected({QStringLiteral("1_5110")});
        QCOMPARE(rig.ops.LastResult().message, kWriteOk);
        const QString second = rig.ops.LastResult().backupFile;
        QVERIFY(second != first && QFileInfo::exists(first));
        QCOMPARE(IniRead(QStringLiteral("Group_1"), QStringLiteral("Setting_1_5109"), {}, second),
                 QStringLiteral("80"));
        QCOMPARE(IniRead(QStringLiteral("Group_1"), QStringLiteral("Setting_1_5110"), {}, second),
                 QStringLiteral("100"));
        QCOMPARE(Writes(sim.journalLines()).mid(3), (QStringList{"16 5110 60", "6 5007 1"}));
    }

    // A device that answers writes but keeps its values: the read-back finds it, counts it
    // as an error, logs it at level 2 and marks the row changed again - through
    // "Seçilenleri Yaz" and through "Degisiklikleri Yaz" with the program setting on. With
    // the setting off nothing is read back (the described traffic).
    void verificationCatchesIgnoredWrites_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Seçilenleri Yaz") << "selected";
        QTest::newRow("Degisiklikleri Yaz, doğrulama açık") << "on";
        QTest::newRow("Degisiklikleri Yaz, doğrulama kapalı") << "off";
    }
    void verificationCatchesIgnoredWrites() {
        QFETCH(QString, how);
        SimProcess sim;
        QVERIFY(StartSim(sim, {},
                         {QStringLiteral("--ignore-writes"), QStringLiteral("5109"),
                          QStringLiteral("--journal-reads")}));
        if (how != u"selected")
            IniWrite(QStringLiteral("KOLVA"), QStringLiteral("verifywrite"),
                     how == u"on" ? QStringLiteral("1") : QStringLiteral("0"));
        TRig rig(*env.fm, kModel);
        const THistory history(scratch.filePath(how + QStringLiteral("-gecmis.csv")));
        rig.ops.SetHistory(&history);
        rig.ops.mnNewClick();
        QVERIFY(rig.Edit(QStringLiteral("row_1_5109"), 50));
        QVERIFY(rig.Edit(QStringLiteral("row_2_5000"), 9));
        if (how == u"selected") {
            rig.ops.mnCompareClick();
            rig.ops.WriteSelected({QStringLiteral("1_5109"), QStringLiteral("2_5000")});
        } else {
            rig.ops.mnWriteAllClick();
        }
        const QStringList journal = sim.journalLines();
        const qsizetype store = journal.indexOf(QStringLiteral("6 5007 1"));
        QVERIFY(store > 0);
        const TRunResult& result = rig.ops.LastResult();
        const TSettingOutcome* ignored = nullptr;
        const TSettingOutcome* taken = nullptr;
        for (const TSettingOutcome& o : result.outcomes)
            (o.key == u"1_5109" ? ignored : taken) = &o;
        QVERIFY(ignored && taken);
        TGridRow* row = rig.Row(QStringLiteral("row_1_5109"));
        if (how == u"off") {
            QCOMPARE(journal.mid(store + 1), QStringList());
            QCOMPARE(ignored->verify, TVerifyKind::NotChecked);
            QCOMPARE(result.message, kWriteOk);
            QVERIFY(!row->Changed());
            return;
        }
        QCOMPARE(journal.mid(store + 1), (QStringList{"3 5109 1", "3 5000 1"}));
        QCOMPARE(ignored->verify, TVerifyKind::Mismatch);
        QCOMPARE(ignored->deviceValue, QStringLiteral("80"));
        QCOMPARE(taken->verify, TVerifyKind::Verified);
        QCOMPARE(result.errors, 1);
        QCOMPARE(result.message,
                 QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu: 1 Hata"));
        QVERIFY(rig.Logged(QStringLiteral("ERROR")));
        bool levelTwo = false;
        for (const QString& line : rig.log.Lines())
            levelTwo |= line.contains(u"ERROR") && line.contains(u"doğrulanamadı") &&
                        line.contains(u"'50'") && line.contains(u"'80'");
        QVERIFY(levelTwo);
        QVERIFY(row->Changed());
        QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeaderChanged);
        QVERIFY(!rig.Row(QStringLiteral("row_2_5000"))->Changed());

        // The history: the write's lines under its name, then the read-back's.
        QList<THistoryRecord> records;
        QVERIFY(history.Read(&records));
        QStringList lines;
        for (const THistoryRecord& r : records)
            lines << QStringList{r.operation, r.key, r.value, THistory::ResultText(r.result),
                                 r.note}
                         .join(u'|');
        const QString op = how == u"selected" ? QStringLiteral("Seçilenleri Yaz")
                                              : QStringLiteral("Degisiklikleri Yaz");
        QCOMPARE(lines.mid(0, 2),
                 (QStringList{op + u"|1_5109|50|Yazıldı|", op + u"|2_5000|9|Yazıldı|"}));
        QCOMPARE(lines.mid(3), (QStringList{u"Doğrulama|1_5109|50|Farklı|cihazdaki değer: 80"_s,
                                            u"Doğrulama|2_5000|9|Doğrulandı|"_s}));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("verifywrite"), QStringLiteral("0"));
    }

    // With "Hızlı okuma" on, the comparison and the read-back read through block requests
    // and find exactly what one request per setting finds.
    void blockReads() {
        QHash<QString, QString> seen[2];
        int reads[2] = {0, 0};
        for (int fast = 0; fast < 2; ++fast) {
            SimProcess sim;
            QVERIFY(StartSim(sim, {{5109, 55}, {5110, 100}}, {QStringLiteral("--journal-reads")}));
            IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"), QString::number(fast));
            TRig rig(*env.fm, kModel);
            rig.ops.mnNewClick();
            rig.ops.mnCompareClick();
            for (const TCompareRow& r : rig.ops.LastComparison().rows)
                seen[fast].insert(r.key, CompareStateText(r.state) + u'|' + r.deviceValue);
            reads[fast] = int(Reads(sim.journalLines()).size());
            rig.ops.WriteSelected({QStringLiteral("1_5109"), QStringLiteral("1_5110")});
            QCOMPARE(rig.ops.LastResult().message, kWriteOk);
            const QStringList journal = sim.journalLines();
            const QStringList readBack =
                journal.mid(journal.indexOf(QStringLiteral("6 5007 1")) + 1);
            const QStringList expected =
                fast ? QStringList{"3 5109 2"} : QStringList{"3 5109 1", "3 5110 1"};
            QCOMPARE(readBack, expected);
        }
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(reads[0], int(seen[0].size()));
        QVERIFY2(reads[1] < reads[0] / 2, qPrintable(QString::number(reads[1])));
    }

    // Iptal during the comparison's read: it reaches the link at once, so the setting about
    // to be asked is not sent, nothing else is read, no comparison is offered, and the guard
    // and the link are released.
    void cancelDuringComparison() {
        SimProcess sim;
        QVERIFY(StartSim(sim, {}, {QStringLiteral("--journal-reads")}));
        TRig rig(*env.fm, kModel);
        rig.ops.mnNewClick();
        OnLogLine(rig.log, QStringLiteral("Okunacak olan ayar: Nominal Frekans"),
                  [&] { rig.ops.mnCancelClick(); });
        rig.ops.mnCompareClick();
        const QStringList journal = sim.journalLines();
        QVERIFY(!journal.isEmpty());
        QCOMPARE(journal.last(), QStringLiteral("3 5003 1"));
        QVERIFY(rig.ops.LastComparison().Empty());
        QVERIFY(rig.ops.LastResult().cancelled);
        QCOMPARE(rig.Status(), QStringLiteral("Karşılaştırma iptal edildi."));
        QVERIFY(rig.Released());
        // And a write of the (missing) comparison is refused, sending nothing.
        rig.ops.WriteSelected({QStringLiteral("1_5109")});
        QCOMPARE(Writes(sim.journalLines()), QStringList());
    }

    // While a comparison runs every other command is refused with the busy text, and the
    // comparison is refused while a read runs; the one running goes on unchanged.
    void busyRefusal() {
        SimProcess sim;
        QVERIFY(StartSim(sim));
        TRig rig(*env.fm, kModel);
        rig.ops.mnNewClick();
        OnLogLine(rig.log, QStringLiteral("Okunacak olan ayar: Nominal Frekans"), [&] {
            rig.ops.mnReadClick();
            rig.ops.mnWriteClick();
            rig.ops.mnCompareClick();
            rig.ops.WriteSelected({QStringLiteral("1_5109")});
        });
        rig.ops.mnCompareClick();
        int refusals = 0;
        for (const QString& line : rig.log.Lines())
            refusals += line.contains(kBusy);
        QCOMPARE(refusals, 4);
        QVERIFY(rig.host.confirms.isEmpty());
        QVERIFY(!rig.ops.LastComparison().Empty());
        QVERIFY(sim.journalLines().isEmpty());

        OnLogLine(rig.log, QStringLiteral("Okunacak olan ayar: Bağlantı Tipi"),
                  [&] { rig.ops.mnCompareClick(); });
        rig.ops.mnReadClick();
        refusals = 0;
        for (const QString& line : rig.log.Lines())
            refusals += line.contains(kBusy);
        QCOMPARE(refusals, 5);
        QCOMPARE(rig.Status(), QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
    }

    // Refused like the write when the grid does not show the selected model: nothing is
    // read, the link is not opened.
    void refusedWithoutTheGrid() {
        SimProcess sim;
        QVERIFY(StartSim(sim, {}, {QStringLiteral("--journal-reads")}));
        TRig rig(*env.fm, kModel);
        rig.ops.mnCompareClick();
        QCOMPARE(rig.host.messages, QStringList{QString::fromUtf16(snapshot_texts::kNotBuilt)});
        QVERIFY(rig.ops.LastComparison().Empty());
        QVERIFY(sim.journalLines().isEmpty());
        QVERIFY(rig.Released());
    }
};

QTEST_GUILESS_MAIN(TestCompare)
#include "tst_compare.moc"
