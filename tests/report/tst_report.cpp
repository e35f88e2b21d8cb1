// The commissioning report: what it takes from the grid, the PDF read back with pdftotext
// (poppler-utils), the CSV parsed back, a picture of the first page among the screenshots.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "config/Csv.h"
#include "report/Report.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using namespace kolva;
using namespace kolva::test;

Q_DECLARE_METATYPE(kolva::TReportParty)

namespace {

QString ScreenshotDir() {
    const QString dir = QDir(BinDir()).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

// Runs a poppler tool; its standard output, or empty text with `why` set.
QString Poppler(const QString& tool, const QStringList& args, QString* why) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = tool + QStringLiteral(": ") + p.errorString() + u' ' +
               QString::fromLocal8Bit(p.readAllStandardError());
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The PDF's text, one line per line of text, blank lines dropped.
QStringList PdfLines(const QString& pdf, QString* why) {
    const QString text =
        Poppler(QStringLiteral("pdftotext"),
                {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}, why);
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n\f]+"))))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines;
}

int PdfPages(const QString& pdf, QString* why) {
    const QString info = Poppler(QStringLiteral("pdfinfo"), {pdf}, why);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    // RX-B2 at address 3, read from kolva-sim holding values other than the catalogue's
    // defaults for a few settings; then one setting edited and not written.
    void ReadDevice(TRig& rig, SimProcess& sim) {
        QMap<int, quint16> regs;
        for (const TCatRow& r : env.Rows(QStringLiteral("RX-B2"))) {
            QVariant value;
            if (r.caption == u"Ekran Dili") value = 1;    // English
            if (r.caption == u"Bağlantı Tipi") value = 2; // 1P2W - Tek faz
            if (r.caption == u"Gerilim Trafosu Oranı") value = 34.5;
            if (r.caption == u"Seri Numarası") value = QStringLiteral("KV24-00917");
            if (!value.isValid()) continue;
            const QList<quint16> v = Encode(r, value);
            for (int i = 0; i < v.size(); ++i)
                regs[r.reg + i] = v[i];
        }
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), regs,
                             {QStringLiteral("--address"), QStringLiteral("3")}));
        rig.ops.mnReadClick();
        QVERIFY2(rig.Status().startsWith(QStringLiteral("OK!")), qPrintable(rig.Status()));
        QVERIFY(rig.Edit(QStringLiteral("row_2_5000"), 120)); // Akım Trafosu Oranı
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
    }

    // What the report takes from the grid: the head, every group and setting in grid order,
    // choices as their text, the default, what differs, what was edited and not written.
    void content() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("3"));
        SimProcess sim;
        ReadDevice(rig, sim);
        const TReport report = report::CollectReport(rig.ops);
        const TReport shown = report::CollectReport(rig.ops, {.showPasswords = true});
        QCOMPARE(report.model, QStringLiteral("RX-B2"));
        QCOMPARE(report.address, QStringLiteral("3"));
        QCOMPARE(report.fields.value(0).value, QStringLiteral("RX-B2"));
        QCOMPARE(report.fields.value(1).value, QStringLiteral("3"));
        QStringList labels;
        for (const TReportField& f : report.fields)
            labels << f.label;
        for (const char* label :
             {"Rapor Tarihi", "Seri Port", "Hat Ayarları", "Program", "Katalog Sürümü"})
            QVERIFY2(labels.contains(QString::fromUtf8(label)), label);

        QCOMPARE(report.groups.size(), rig.grid.Categories().size());
        QCOMPARE(report.SettingCount(), rig.grid.EditorRowCount());
        QHash<QString, TReportRow> rows;
        for (int g = 0; g < report.groups.size(); ++g) {
            QCOMPARE(report.groups[g].caption, rig.grid.Categories()[g]->Caption);
            for (qsizetype i = 0; i < report.groups[g].rows.size(); ++i) {
                const TReportRow& r = report.groups[g].rows[i];
                const TGridRow* row = rig.Row(u"row_" + r.key);
                QVERIFY(row);
                QCOMPARE(r.caption, row->Caption);
                // a password is masked, unless "Şifreleri göster" asks for it
                QCOMPARE(r.secret, r.caption.contains(u"Şifre") || r.caption.contains(u"şifre"));
                QCOMPARE(r.value,
                         r.secret ? QString::fromUtf16(report::kMasked) : row->ValueText());
                if (r.secret) QCOMPARE(r.defaultShown, QString::fromUtf16(report::kMasked));
                QCOMPARE(shown.groups[g].rows[i].value, row->ValueText());
                rows.insert(r.caption, r);
            }
        }
        QVERIFY(report.notes.contains(QStringLiteral("Şifreler gizlendi (••••).")));
        QVERIFY(!shown.notes.contains(QStringLiteral("Şifreler gizlendi (••••).")));
        const TReportRow language = rows.value(QStringLiteral("Ekran Dili"));
        QCOMPARE(language.value, QStringLiteral("1"));
        QCOMPARE(language.shown, QStringLiteral("English"));
        QCOMPARE(language.defaultShown, QStringLiteral("Türkçe"));
        QVERIFY(language.differs);
        QVERIFY(!language.changed);
        QCOMPARE(rows.value(QStringLiteral("Bağlantı Tipi")).shown,
                 QStringLiteral("1P2W - Tek faz"));
        const TReportRow ratio = rows.value(QStringLiteral("Gerilim Trafosu Oranı"));
        QCOMPARE(ratio.shown, QStringLiteral("34") + DecimalSeparator() + QStringLiteral("5"));
        QVERIFY(ratio.differs);
        const TReportRow current = rows.value(QStringLiteral("Akım Trafosu Oranı"));
        QVERIFY(current.changed && current.differs);
        QCOMPARE(current.status, QStringLiteral("Yazılmadı"));
        QCOMPARE(report.ChangedCount(), 1);
        const TReportRow serial = rows.value(QStringLiteral("Seri Numarası"));
        QVERIFY(serial.readOnly);
        QCOMPARE(serial.shown, QStringLiteral("KV24-00917")); // the device's padding left out
        QVERIFY(serial.defaultShown.isEmpty());
        QVERIFY(!rows.value(QStringLiteral("Ekran Parlaklığı (%)")).differs);
        QCOMPARE(report::SuggestedFileName(QStringLiteral("RX/B2"), QStringLiteral("3"),
                                           QDateTime(QDate(2024, 6, 1), QTime(14, 3)),
                                           QStringLiteral("pdf")),
                 QStringLiteral("RX_B2_adres3_20240601-1403.pdf"));
    }

    // Reports written without a question get a name no file in their folder has: with the
    // seconds, and a number before the suffix when that name is taken.
    void freeFileName_data() {
        QTest::addColumn<QStringList>("present"); // files already in the folder
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::newRow("an empty folder") << QStringList{} << "pdf"
                                         << "RX_B2_adres3_20240601-140307.pdf";
        QTest::newRow("the suffix with its dot") << QStringList{} << ".pdf"
                                                 << "RX_B2_adres3_20240601-140307.pdf";
        QTest::newRow("a report of the same minute")
            << QStringList{"RX_B2_adres3_20240601-1403.pdf"} << "pdf"
            << "RX_B2_adres3_20240601-140307.pdf";
        QTest::newRow("the name taken") << QStringList{"RX_B2_adres3_20240601-140307.pdf"} << "pdf"
                                        << "RX_B2_adres3_20240601-140307-2.pdf";
        QTest::newRow("the name and the next taken")
            << QStringList{"RX_B2_adres3_20240601-140307.pdf", "RX_B2_adres3_20240601-140307-2.pdf"}
            << "pdf"
            << "RX_B2_adres3_20240601-140307-3.pdf";
    }
    void freeFileName() {
        QFETCH(QStringList, present);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& file : present) {
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(report::FreeFileName(dir.path(), QStringLiteral("RX/B2"), QStringLiteral("3"),
                                      QDateTime(QDate(2024, 6, 1), QTime(14, 3, 7)), suffix),
                 QDir(dir.path()).absoluteFilePath(name));
    }

    // The PDF: A4, model and address, and every setting with its value and default in its
    // place; the first page goes to the screenshots.
    void pdf() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("3"));
        SimProcess sim;
        ReadDevice(rig, sim);
        const TReport report = report::CollectReport(rig.ops);
        const QString pdf = scratch.filePath(QStringLiteral("rapor.pdf"));
        QString error;
        QVERIFY2(report::WritePdf(report, pdf, &error), qPrintable(error));
        QVERIFY(ReadBytes(pdf).startsWith("%PDF-"));

        QString why;
        const QString info = Poppler(QStringLiteral("pdfinfo"), {pdf}, &why);
        QVERIFY2(!info.isEmpty(), qPrintable(why));
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("Devreye Alma Raporu – RX-B2, adres 3")));

        const QStringList lines = PdfLines(pdf, &why);
        QVERIFY2(!lines.isEmpty(), qPrintable(why));
        const qsizetype model = lines.indexOf(QStringLiteral("Cihaz Modeli"));
        QVERIFY(model >= 0);
        QCOMPARE(lines.value(model + 1), QStringLiteral("RX-B2"));
        const qsizetype address = lines.indexOf(QStringLiteral("Cihaz Adresi"));
        QVERIFY(address >= 0);
        QCOMPARE(lines.value(address + 1), QStringLiteral("3"));
        // Every setting, in order: its caption, then its value, then its default.
        qsizetype at = 0;
        for (const TReportGroup& g : report.groups) {
            QVERIFY2(lines.indexOf(g.caption, at) >= 0, qPrintable(g.caption));
            for (const TReportRow& r : g.rows) {
                at = lines.indexOf(r.caption, at);
                QVERIFY2(at >= 0, qPrintable(r.caption));
                const QString value = r.shown.isEmpty() ? QStringLiteral("(boş)") : r.shown;
                QCOMPARE(lines.value(at + 1), value);
                if (!r.defaultShown.isEmpty()) QCOMPARE(lines.value(at + 2), r.defaultShown);
            }
        }
        QVERIFY(lines.contains(QStringLiteral("Yazılmadı")));
        QVERIFY(lines.contains(QStringLiteral("Sayfa 1 / %1").arg(PdfPages(pdf, &why))));

        const QString shot = ScreenshotDir() + QStringLiteral("/report-page1");
        QFile::remove(shot + QStringLiteral(".png"));
        Poppler(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"),
                 QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                 QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, shot},
                &why);
        QVERIFY2(QFile::exists(shot + QStringLiteral(".png")), qPrintable(why));
    }

    // A long model goes over several pages: each page is numbered, and a group continued on
    // a new page shows its caption and column names again.
    void pages() {
        TRig rig(*env.fm, QStringLiteral("BENCH-120"));
        rig.ops.mnNewClick();
        QCOMPARE(rig.grid.EditorRowCount(), 120);
        const TReport report = report::CollectReport(rig.ops);
        const QString pdf = scratch.filePath(QStringLiteral("uzun.pdf"));
        QString error;
        QVERIFY2(report::WritePdf(report, pdf, &error), qPrintable(error));
        QString why;
        const int pages = PdfPages(pdf, &why);
        QVERIFY2(pages >= 3, qPrintable(why));
        const QStringList lines = PdfLines(pdf, &why);
        for (int p = 1; p <= pages; ++p)
            QVERIFY(lines.contains(QStringLiteral("Sayfa %1 / %2").arg(p).arg(pages)));
        QCOMPARE(lines.count(QStringLiteral("BENCH-120 · Adres 1")), pages - 1);
        QVERIFY(lines.count(QStringLiteral("Varsayılan")) > report.groups.size());
        for (const TReportGroup& g : report.groups)
            for (const TReportRow& r : g.rows)
                QVERIFY2(lines.contains(r.caption), qPrintable(r.caption));
    }

    // The CSV reads back to the report: the head's fields, then one row per setting.
    void csvParsesBack() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("3"));
        SimProcess sim;
        ReadDevice(rig, sim);
        rig.grid.SetValue(rig.Row(QStringLiteral("row_1_5100")),
                          QStringLiteral("Pano; \"A\" \r\n1")); // separator, quotes, line break
        const TReport report = report::CollectReport(rig.ops);
        const QString file = scratch.filePath(QStringLiteral("rapor.csv"));
        QString error;
        QVERIFY2(report::WriteReport(report, file, &error), qPrintable(error));
        const QByteArray bytes = ReadBytes(file);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes, report::CsvBytes(report));

        QStringList lines = csv::Lines(QString::fromUtf8(bytes));
        QStringList fields;
        QVERIFY(csv::ParseLine(lines.takeFirst(), &fields));
        QCOMPARE(fields, QStringList{report::Title()});
        for (const TReportField& f : report.fields) {
            QVERIFY(csv::ParseLine(lines.takeFirst(), &fields));
            QCOMPARE(fields, (QStringList{f.label, f.value}));
        }
        for (const QString& note : report.notes) {
            QVERIFY(csv::ParseLine(lines.takeFirst(), &fields));
            QCOMPARE(fields, (QStringList{QStringLiteral("Not"), note}));
        }
        QCOMPARE(lines.takeFirst(), QString());
        QVERIFY(csv::ParseLine(lines.takeFirst(), &fields));
        QCOMPARE(fields, report::CsvColumns());
        QStringList expected;
        for (const TReportGroup& g : report.groups)
            for (const TReportRow& r : g.rows) {
                QVERIFY(csv::ParseLine(lines.takeFirst(), &fields));
                QCOMPARE(fields,
                         (QStringList{g.caption, r.key, r.caption, r.value, r.shown, r.defaultValue,
                                      r.differs ? QStringLiteral("Evet") : QString(), r.status}));
                QCOMPARE(fields[3], r.secret ? QString::fromUtf16(report::kMasked)
                                             : rig.Row(u"row_" + r.key)->ValueText());
            }
        QVERIFY(lines.isEmpty());
    }

    // A setting the device did not answer for is reported as not read, in the PDF and the
    // CSV (the grid holds no value for it); once the user types a value it is theirs.
    // The head says where the values came from.
    void notRead() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("3"));
        rig.ops.mnNewClick();
        QCOMPARE(report::CollectReport(rig.ops).fields.value(3).value,
                 QStringLiteral("Cihazdan okunmadı (yeni liste veya kaynağı bilinmeyen dosya)"));
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {},
                             {QStringLiteral("--address"), QStringLiteral("3"),
                              QStringLiteral("--no-reply"), QStringLiteral("5109")}));
        rig.ops.mnReadClick();
        QVERIFY2(rig.Status().startsWith(QStringLiteral("Hata!")), qPrintable(rig.Status()));
        QVERIFY(!rig.Row(QStringLiteral("row_1_5109"))->HasValue()); // no "0" in its place
        rig.ops.SetAddressText(QStringLiteral("8")); // the values are still address 3's
        const TReport report = report::CollectReport(rig.ops);
        QCOMPARE(report.address, QStringLiteral("3"));
        QCOMPARE(report.fields.value(3).label, QStringLiteral("Değerlerin Kaynağı"));
        QVERIFY(
            report.fields.value(3).value.startsWith(QStringLiteral("Cihazdan okundu (adres 3, ")));
        QCOMPARE(report.NotReadCount(), 1);
        const TReportRow* missing = nullptr;
        for (const TReportGroup& g : report.groups)
            for (const TReportRow& r : g.rows)
                if (r.key == u"1_5109") missing = &r;
        QVERIFY(missing);
        QVERIFY(missing->notRead && !missing->differs);
        QVERIFY(missing->value.isEmpty() && missing->shown.isEmpty());
        QCOMPARE(missing->status, QStringLiteral("Okunamadı"));

        const QString pdf = scratch.filePath(QStringLiteral("eksik.pdf"));
        const QString csvFile = scratch.filePath(QStringLiteral("eksik.csv"));
        QString error, why;
        QVERIFY2(report::WritePdf(report, pdf, &error), qPrintable(error));
        QVERIFY2(report::WriteCsv(report, csvFile, &error), qPrintable(error));
        const QStringList lines = PdfLines(pdf, &why);
        const qsizetype at = lines.indexOf(QStringLiteral("Ekran Parlaklığı (%)"));
        QVERIFY2(at >= 0, qPrintable(why));
        QCOMPARE(lines.value(at + 1), QStringLiteral("(okunamadı)"));
        QVERIFY(lines.join(u' ').contains(QStringLiteral("1 ayarın değeri okunamadı")));
        QVERIFY(QString::fromUtf8(ReadBytes(csvFile))
                    .contains(QStringLiteral(";1_5109;Ekran Parlaklığı (%);;;80;;Okunamadı\r\n")));

        QVERIFY(rig.Edit(QStringLiteral("row_1_5109"), 40));
        for (const TReportGroup& g : report::CollectReport(rig.ops).groups)
            for (const TReportRow& r : g.rows)
                if (r.key == u"1_5109") QVERIFY(!r.notRead && r.shown == u"40" && r.changed);
    }

    // Whom the report is for goes into its head, right after the device: in the PDF and the
    // CSV, each field with its label; a field left empty is left out. What was typed is kept
    // in the configuration's own section for the next report.
    void party_data() {
        QTest::addColumn<TReportParty>("party");
        QTest::addColumn<QStringList>("labels"); // in the head, after model and address
        QTest::newRow("all three")
            << TReportParty{QStringLiteral("Çağlar Enerji A.Ş."),
                            QStringLiteral("İzmir, Kemalpaşa OSB"), QStringLiteral("ADP-3 (şalt)")}
            << QStringList{"Müşteri", "Tesis", "Pano"};
        QTest::newRow("site left empty")
            << TReportParty{QStringLiteral("Öz Gıda"), QString(), QStringLiteral("P1")}
            << QStringList{"Müşteri", "Pano"};
        QTest::newRow("none") << TReportParty{} << QStringList{};
    }
    void party() {
        QFETCH(TReportParty, party);
        QFETCH(QStringList, labels);
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("3"));
        rig.ops.mnNewClick();
        const TReport plain = report::CollectReport(rig.ops);
        // Through "Rapor", as the window runs it: the party is read once the file is chosen.
        const QString csvFile = scratch.filePath(QStringLiteral("taraf.csv"));
        TReportParty typed;
        const QString written = report::mnReportClick(
            rig.ops,
            [&] {
                typed = party;
                return csvFile;
            },
            &typed);
        QCOMPARE(written, csvFile);
        TReport report = plain;
        report::AddParty(report, party);
        QCOMPARE(report.fields.size(), plain.fields.size() + labels.size());
        QStringList head;
        for (qsizetype i = 2; i < 2 + labels.size(); ++i)
            head << report.fields[i].label;
        QCOMPARE(head, labels);
        QCOMPARE(report.fields.mid(2 + labels.size()).size(), plain.fields.mid(2).size());

        const QString csvText = QString::fromUtf8(ReadBytes(csvFile));
        const QString pdf = scratch.filePath(QStringLiteral("taraf.pdf"));
        QString error, why;
        QVERIFY2(report::WritePdf(report, pdf, &error), qPrintable(error));
        const QStringList lines = PdfLines(pdf, &why);
        QVERIFY2(!lines.isEmpty(), qPrintable(why));
        const QList<std::pair<QString, QString>> fields{{QStringLiteral("Müşteri"), party.customer},
                                                        {QStringLiteral("Tesis"), party.site},
                                                        {QStringLiteral("Pano"), party.panel}};
        for (const auto& [label, value] : fields) {
            const bool shown = labels.contains(label);
            QCOMPARE(lines.contains(label), shown);
            QCOMPARE(csvText.contains(u"\r\n" + label + u';'), shown);
            if (!shown) continue;
            QCOMPARE(lines.value(lines.indexOf(label) + 1), value);
            QStringList cells;
            QVERIFY(csv::ParseLine(csv::Lines(csvText).filter(label + u';').value(0), &cells));
            QCOMPARE(cells, (QStringList{label, value}));
        }
    }

    // What was typed is offered again: kept under the program's own section, read back the
    // same, letters of Turkish and beyond included.
    void partyRemembered() {
        QFile::remove(paths::ConfigFile());
        QCOMPARE(report::StoredParty().customer, QString());
        const TReportParty party{QStringLiteral("Şişecam; \"Ölçüm\""), QStringLiteral("Gebze"),
                                 QStringLiteral("Pano Ж-2")};
        report::StoreParty(party);
        const TReportParty back = report::StoredParty();
        QCOMPARE(back.customer, party.customer);
        QCOMPARE(back.site, party.site);
        QCOMPARE(back.panel, party.panel);
        QCOMPARE(IniRead(QStringLiteral("KOLVA"), QStringLiteral("reportsite"), QString()),
                 QStringLiteral("Gebze"));
    }

    // "Okunamadı" is one word in the PDF wherever the table puts it, never split over two
    // lines: every setting the device did not answer shows it whole, and no piece of it stands
    // on a line of its own.
    void notReadStaysWhole() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("3"));
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {},
                             {QStringLiteral("--address"), QStringLiteral("3"),
                              QStringLiteral("--unmapped"), QStringLiteral("5000-5112")}));
        rig.ops.mnReadClick();
        QVERIFY2(rig.Status().startsWith(QStringLiteral("Hata!")), qPrintable(rig.Status()));
        const TReport report = report::CollectReport(rig.ops);
        QVERIFY(report.NotReadCount() >= 20);
        const QString pdf = scratch.filePath(QStringLiteral("okunamadi.pdf"));
        QString error, why;
        QVERIFY2(report::WritePdf(report, pdf, &error), qPrintable(error));
        const QStringList lines = PdfLines(pdf, &why);
        QVERIFY2(!lines.isEmpty(), qPrintable(why));
        QVERIFY2(lines.count(QStringLiteral("Okunamadı")) == report.NotReadCount(),
                 qPrintable(lines.filter(QStringLiteral("kun"), Qt::CaseInsensitive)
                                .mid(0, 8)
                                .join(QStringLiteral(" | "))));
        QCOMPARE(lines.count(QStringLiteral("(okunamadı)")), report.NotReadCount());
        for (const QString& word : {QStringLiteral("Okunamadı"), QStringLiteral("(okunamadı)")})
            for (const QString& line : lines)
                QVERIFY2(line == word || line.size() < 2 ||
                             !(word.startsWith(line) || word.endsWith(line)),
                         qPrintable(line));
    }

    // A file that cannot be written: false, the reason names it, nothing is left behind.
    void unwritable() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        const TReport report = report::CollectReport(rig.ops);
        for (const QString& name : {QStringLiteral("yok/rapor.pdf"), QStringLiteral("yok/r.csv")}) {
            QString error;
            QVERIFY(!report::WriteReport(report, scratch.filePath(name), &error));
            QVERIFY2(error.contains(QStringLiteral("yok")), qPrintable(error));
        }
        QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("yok"))));
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
