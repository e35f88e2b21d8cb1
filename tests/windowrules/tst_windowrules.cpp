// The window's promises, each a table of cases, driven through the main window (a scripted
// Host answers its questions) against kolva-sim and its journal of every write it received:
//
// - a row without a value (a failed, cancelled or wrong-address read; a file without it) is
//   never written, and the write says so, never "OK!";
// - a device-specific setting goes to another device only when the user ticks it;
// - an editor keeps exactly what was typed, or refuses it where it was typed;
// - a settings file reads the same under every locale;
// - Iptal is never "OK!", and no store command follows a cancelled write unless chosen;
// - a report says where its values came from and hides passwords;
// - a command is asked about; unwritten edits are asked about; a silent device is asked
//   about.

#include "../operations/OpsRig.h"
#include "Screenshots.h"
#include "SimProcess.h"
#include "WindowRig.h"

#include "config/Csv.h"
#include "report/Report.h"
#include "shell/ChoiceConfirm.h"
#include "shell/Main.h"
#include "shell/Translations.h"
#include "shell/grid/GridSearchBar.h"
#include "shell/grid/GridView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kModel = QStringLiteral("RX-B2");
const QString kWriteOk = QStringLiteral("OK! Ayar kaydetme işlemi tamamlandı.");

// One write the device received: "16 5040 0 0" (one device) or "17: 6 5020 1" (a bus).
struct TWrite {
    int address = 0; // 0: the only device
    int reg = 0;
    int count = 0;
};

QList<TWrite> Writes(const QStringList& journal) {
    QList<TWrite> writes;
    for (QString line : journal) {
        TWrite w;
        if (const qsizetype colon = line.indexOf(u':'); colon > 0) {
            w.address = line.left(colon).toInt();
            line = line.mid(colon + 1).trimmed();
        }
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() < 3 || (parts[0] != u"6" && parts[0] != u"16")) continue;
        w.reg = parts[1].toInt();
        w.count = int(parts.size()) - 2;
        writes << w;
    }
    return writes;
}

// Whether a write of the journal touched register `reg` (of the device at `address`, 0: any).
bool Wrote(const QStringList& journal, int reg, int address = 0) {
    for (const TWrite& w : Writes(journal))
        if ((address == 0 || w.address == address) && reg >= w.reg && reg < w.reg + w.count)
            return true;
    return false;
}

QString ReadText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The report's CSV: the head's fields, and per setting its columns (by caption).
struct TCsv {
    QHash<QString, QString> head;
    QHash<QString, QStringList> rows; // caption -> Grup, Anahtar, Ayar, Değer, ... Durum
};
TCsv ParseCsv(const QString& file) {
    TCsv out;
    bool table = false;
    for (const QString& line : csv::Lines(ReadText(file).remove(QChar(0xFEFF)))) {
        QStringList fields;
        if (!csv::ParseLine(line, &fields)) continue;
        if (fields == report::CsvColumns()) {
            table = true;
            continue;
        }
        if (table && fields.size() >= 8) out.rows.insert(fields[2], fields);
        if (!table && fields.size() == 2) out.head.insert(fields[0], fields[1]);
    }
    return out;
}

} // namespace

class TestWindowRules : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    struct Window : TWindowRig {
        Window() : TWindowRig(kModel) {}
        bool Show() {
            main->show();
            main->activateWindow();
            return QTest::qWaitForWindowActive(main.get());
        }
        TSettingsGrid& grid() { return main->gridModel(); }
        TGridRow* Row(const QString& caption) {
            for (TGridRow* row : grid().EditorRows())
                if (row->Caption == caption) return row;
            return nullptr;
        }
        QString Status() { return main->log().StatusText(); }
        // A user edit of the row's value, as the view makes it.
        bool Edit(const QString& caption, const QVariant& value) {
            TGridRow* row = Row(caption);
            return row && grid().setData(grid().IndexOf(row, 1), value, Qt::EditRole);
        }
        // Types `text` into the row's editor (opened with F2, its text selected first) and
        // presses Enter; the editor, if it is still open.
        QWidget* Type(const QString& caption, const QString& text) {
            const QModelIndex value = grid().IndexOf(Row(caption), 1);
            main->VG1->setFocus();
            main->VG1->scrollTo(value);
            main->VG1->setCurrentIndex(value);
            QTest::keyClick(main->VG1, Qt::Key_F2);
            QWidget* editor = main->VG1->indexWidget(value);
            if (!editor) return nullptr;
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
            QApplication::processEvents();
            return main->VG1->indexWidget(value);
        }
        // The refusal note shown under an editor ("" when none shows).
        QString Refusal() {
            for (QLabel* note : main->VG1->findChildren<QLabel*>(QStringLiteral("lblRefusal")))
                if (note->isVisible()) return note->text();
            return {};
        }
    };

    // kolva-sim for RX-B2 with the catalogue defaults, then `regs`, pointed at by the
    // configuration.
    bool StartSim(SimProcess& sim, const QMap<int, quint16>& regs = {},
                  const QStringList& extra = {}) {
        return env.StartSim(sim, kModel, scratch.path(), regs, extra);
    }
    TCatRow Cat(const QString& caption) const {
        for (const TCatRow& r : env.Rows(kModel))
            if (r.caption == caption) return r;
        return {};
    }
    QString File(const QString& name) const { return scratch.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
        PrepareWindowSuite(env.catalogue, QDir(scratch.path()));
        // As the program does at start: Qt's own texts (the boxes' buttons) in Turkish.
        LoadToolkitTranslations(*qApp);
    }

    void init() {
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        env.Configure(QStringLiteral("/dev/null-kolva"));
    }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // --- Rows without a value are never written ---------------------------------------------

    // A read that leaves rows without a value - failed replies, Iptal, a wrong address - then
    // an edit and "Yaz": the rows show no value (never "0" or a default), the status bar
    // counts them, the question says they will not be written, the device receives no write
    // of their registers, and the closing message is a "Hata!" that counts them.
    void unreadRowsNeverWritten_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("sim");
        QTest::newRow("failed replies")
            << "fail" << QStringList{"--no-reply", "5021,5040", "--fault-limit", "6"};
        QTest::newRow("Iptal during Oku") << "cancel" << QStringList{};
        QTest::newRow("wrong address") << "address" << QStringList{};
    }
    void unreadRowsNeverWritten() {
        QFETCH(QString, how);
        QFETCH(QStringList, sim);
        SimProcess device;
        QVERIFY(StartSim(device, {}, sim));
        Window w;
        QVERIFY(w.Show());
        if (how == u"address") {
            w->mnAddress->setEditText(QStringLiteral("17")); // nobody there
            w.host.confirmAnswers = {false};                 // "Cihaz cevap vermiyor": stop
        }
        if (how == u"cancel")
            OnLogLine(w->log(), QStringLiteral("Okunacak olan ayar: Nominal Frekans"),
                      [&] { QTest::keyClick(w.main.get(), Qt::Key_Escape); });
        QTest::keyClick(w.main.get(), Qt::Key_F5); // Oku
        QVERIFY2(!w.Status().startsWith(u"OK!"), qPrintable(w.Status()));

        QStringList unread;
        for (TGridRow* row : w.grid().EditorRows())
            if (!row->HasValue()) {
                unread << row->Caption;
                QCOMPARE(row->DisplayText(), QString()); // an empty cell, never "0"
                QVERIFY(row->ToolTip().contains(QStringLiteral("okun")));
            }
        // the result the window reads counts every setting once
        const TRunCounts read = w->ops().LastResult().counts;
        QCOMPARE(read.done + read.failed + read.notDone, int(env.Rows(kModel).size()));
        QCOMPARE(read.failed + read.notDone, int(unread.size()));
        QCOMPARE(read.failed, how == u"fail" ? 2 : how == u"address" ? 3 : 0);
        if (how == u"fail")
            QCOMPARE(unread, (QStringList{"Baud Hızı", "Yüksek Gerilim Alarmı (V)"}));
        // Iptal reaches the link at once: "Nominal Frekans", the 8th, is not asked
        if (how == u"cancel") QCOMPARE(unread.size(), int(env.Rows(kModel).size()) - 7);
        if (how == u"address") QCOMPARE(unread.size(), int(env.Rows(kModel).size()));
        w->UpdateNoValueCount();
        QVERIFY(w->lblNoValue->isVisible());
        QVERIFY(w->lblNoValue->text().contains(
            QStringLiteral("%1 ayarın değeri yok").arg(unread.size())));
        if (how == u"fail")
            QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/unread-rows.png")));
        if (how == u"cancel") {
            QVERIFY2(w.Status().startsWith(
                         QStringLiteral("İptal edildi: %1 ayar okunmadı").arg(unread.size())),
                     qPrintable(w.Status()));
            QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/cancelled-read.png")));
        }

        // the device is then written to where it is (address 1), one setting edited
        w->mnAddress->setEditText(QStringLiteral("1"));
        QVERIFY(w.Edit(QStringLiteral("Ekran Parlaklığı (%)"), 33)); // now it has a value
        unread.removeAll(QStringLiteral("Ekran Parlaklığı (%)"));
        const qsizetype before = device.journalLines().size();
        w.host.confirmAnswers = {};
        w->mnWrite->trigger();
        const QStringList written = device.journalLines().mid(before);
        int writable = 0;
        for (const QString& caption : unread) {
            const TCatRow r = Cat(caption);
            if (!r.Writable()) continue;
            ++writable;
            for (int i = 0; i < r.Count(); ++i)
                QVERIFY2(!Wrote(written, r.reg + i),
                         qPrintable(caption + u": " + written.join(u'|')));
        }
        QVERIFY(w.host.confirms.last().contains(
            QStringLiteral("%1 ayarın değeri yok; yazılmayacak.").arg(writable)));
        QVERIFY(Wrote(written, Cat(QStringLiteral("Ekran Parlaklığı (%)")).reg));
        QVERIFY2(w.Status().startsWith(u"Hata!") &&
                     w.Status().contains(
                         QStringLiteral("%1 ayar değeri olmadığı için yazılmadı").arg(writable)),
                 qPrintable(w.Status()));
        QCOMPARE(OfKind(w->ops().LastResult().outcomes, TOutcomeKind::SkippedNoValue).size(),
                 writable);
        // the result the window reads: left out, not failed (nothing sent failed)
        const TRunCounts counts = w->ops().LastResult().counts;
        QCOMPARE(counts.skipped, writable);
        QCOMPARE(counts.failed, 0);
        QCOMPARE(w->ops().LastResult().status, TRunStatus::Failed);
        // the change history says it too
        const QString history = ReadText(w->History().FileName());
        QVERIFY(history.contains(QStringLiteral("Atlandı;değeri yok")));
    }

    // A settings file cut short, or one that lacks entries: the settings it does not give
    // are never written (they were written as 0 before).
    void missingInFileNeverWritten_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("file cut at 300 bytes") << "cut";
        QTest::newRow("entries missing or no number") << "holes";
    }
    void missingInFileNeverWritten() {
        QFETCH(QString, how);
        SimProcess device;
        QVERIFY(StartSim(device, {{Cat(QStringLiteral("Baud Hızı")).reg, 3}}));
        Window w;
        QVERIFY(w.Show());
        QTest::keyClick(w.main.get(), Qt::Key_F5);
        QCOMPARE(w.Status(), QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        w.answer = File(QStringLiteral("saved.ini"));
        w->mnSaveClick();
        QByteArray bytes;
        {
            QFile f(w.answer);
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        if (how == u"cut") {
            bytes = bytes.left(300);
        } else {
            bytes.replace(QByteArrayLiteral("Setting_2_5000=5\r\n"), QByteArray());
            bytes.replace(QByteArrayLiteral("Setting_2_5003=1000"),
                          QByteArrayLiteral("Setting_2_5003=bin"));
        }
        const QString cut = File(QStringLiteral("cut.ini"));
        {
            QFile f(cut);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        w->mnNewClick();
        w.answer = cut;
        w->mnOpenClick();
        // what the file gives, and what it does not
        QStringList present;
        for (const TCatRow& r : env.Rows(kModel))
            if (bytes.contains(QStringLiteral("Setting_%1_%2=").arg(r.group).arg(r.reg).toUtf8()) &&
                !(how == u"holes" && r.reg == 5003))
                present << r.caption;
        for (TGridRow* row : w.grid().EditorRows())
            QCOMPARE(row->HasValue(), present.contains(row->Caption));

        const qsizetype before = device.journalLines().size();
        w->mnWrite->trigger();
        const QStringList written = device.journalLines().mid(before);
        int missing = 0;
        for (const TCatRow& r : env.Rows(kModel)) {
            if (!r.Writable()) continue;
            const bool sent = Wrote(written, r.reg);
            if (!present.contains(r.caption)) {
                ++missing;
                QVERIFY2(!sent, qPrintable(r.caption));
            }
        }
        QVERIFY(missing > 0);
        QVERIFY(Wrote(written, 5007)); // the store command for what was written
        QVERIFY2(w.Status().contains(
                     QStringLiteral("%1 ayar değeri olmadığı için yazılmadı").arg(missing)),
                 qPrintable(w.Status()));
        QVERIFY(w.Status().startsWith(u"Hata!"));
    }

    // A value the setting cannot take, loaded from a file (outside its limits, none of its
    // choices): Aç names it, the row is marked and its tooltip says why, the write's question
    // counts it as not sent with the reason, the device never receives it, and the closing
    // message counts it with its own reason. Read from the device, the same value goes back
    // as the device holds it, unmarked.
    void refusedValuesNamed_data() {
        QTest::addColumn<QString>("source"); // file | device
        QTest::addColumn<QString>("entry");  // the file's entry changed, "" for none
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("caption"); // the setting refused ("" for none)
        QTest::addColumn<QString>("closing");
        QTest::newRow("outside its limits, from a file")
            << "file" << QString() << QString() << "Ekran Parlaklığı (%)"
            << "Hata! Ayar kaydetme işleminde hatalar oluştu, 1 ayar değeri geçersiz olduğu için "
               "yazılmadı: 1 Hata";
        QTest::newRow("outside its limits, and an entry missing")
            << "file"
            << "Setting_2_5000=5\r\n"
            << QString() << "Ekran Parlaklığı (%)"
            << "Hata! Ayar kaydetme işleminde hatalar oluştu, 1 ayar değeri olmadığı için ve 1 "
               "ayar değeri geçersiz olduğu için yazılmadı: 2 Hata";
        QTest::newRow("none of its choices, from a file")
            << "file"
            << "Setting_2_5005=0"
            << "Setting_2_5005=7"
            << "Bağlantı Tipi"
            << "Hata! Ayar kaydetme işleminde hatalar oluştu, 2 ayar değeri geçersiz olduğu için "
               "yazılmadı: 2 Hata";
        QTest::newRow("outside its limits, read from the device")
            << "device" << QString() << QString() << QString() << kWriteOk;
    }
    void refusedValuesNamed() {
        QFETCH(QString, source);
        QFETCH(QString, entry);
        QFETCH(QString, changed);
        QFETCH(QString, caption);
        QFETCH(QString, closing);
        const QString bright = QStringLiteral("Ekran Parlaklığı (%)");
        SimProcess device;
        QVERIFY(StartSim(device, {{Cat(bright).reg, 5}})); // the limits are 10..100
        Window w;
        QVERIFY(w.Show());
        w->mnReadClick();
        QCOMPARE(w.Row(bright)->ValueText(), QStringLiteral("5"));
        QCOMPARE(w.Row(bright)->RefusedValue(), QString()); // the device holds it
        QStringList refused;
        if (source == u"file") {
            w.answer = File(QStringLiteral("refused.ini"));
            w->mnSaveClick();
            QByteArray bytes;
            {
                QFile f(w.answer);
                QVERIFY(f.open(QIODevice::ReadOnly));
                bytes = f.readAll();
            }
            if (!entry.isEmpty()) {
                QVERIFY(bytes.contains(entry.toUtf8()));
                bytes.replace(entry.toUtf8(), changed.toUtf8());
            }
            {
                QFile f(w.answer);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(bytes);
            }
            w->mnNewClick();
            w->mnOpenClick();
            // Aç names each, the status bar counts them, the rows are marked with the reason
            refused = QStringList{bright};
            if (caption != bright) refused << caption;
            const QStringList lines = w->log().Lines();
            for (const QString& c : refused) {
                QVERIFY2(!lines.filter(u"Dosyadaki değeri geçersiz ayar: " + c).isEmpty(),
                         qPrintable(c));
                TGridRow* row = w.Row(c);
                QVERIFY(!row->RefusedValue().isEmpty());
                QVERIFY(w.grid().data(w.grid().IndexOf(row, 1), RefusedValueRole).toBool());
                QVERIFY2(
                    row->ToolTip().contains(u"Cihaza yazılmaz: değer '" + row->ValueText() + u"' "),
                    qPrintable(row->ToolTip()));
            }
            QVERIFY2(w.Status().contains(
                         QStringLiteral("değeri geçersiz olduğu için yazılmayacak %1 ayar")
                             .arg(refused.size())),
                     qPrintable(w.Status()));
            QVERIFY(w.Row(bright)->ToolTip().contains(QStringLiteral("10..100")));
            if (entry.isEmpty()) {
                w->VG1->scrollTo(w.grid().IndexOf(w.Row(bright), 1));
                QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/refused-value.png")));
            }
        }
        for (TGridRow* row : w.grid().EditorRows())
            QCOMPARE(row->RefusedValue().isEmpty(), !refused.contains(row->Caption));

        const qsizetype before = device.journalLines().size();
        w.host.confirmAnswers = {};
        w->mnWrite->trigger();
        const QStringList written = device.journalLines().mid(before);
        const QString question = w.host.confirms.last();
        for (const QString& c : refused) {
            QVERIFY2(!Wrote(written, Cat(c).reg), qPrintable(c));
            QVERIFY2(question.contains(u"\n- " + c + u": değer '"), qPrintable(question));
        }
        if (!refused.isEmpty()) {
            QVERIFY(question.contains(
                QStringLiteral("%1 ayarın değeri geçersiz; yazılmayacak:").arg(refused.size())));
            QVERIFY(question.contains(QStringLiteral("ayarın sınırları olan 10..100 aralığının "
                                                     "dışında")));
            QCOMPARE(OfKind(w->ops().LastResult().outcomes, TOutcomeKind::Refused).size(),
                     refused.size());
        } else {
            QVERIFY(written.contains(QStringLiteral("6 5109 5")) ||
                    written.contains(QStringLiteral("16 5109 5")));
            QVERIFY(!question.contains(QStringLiteral("geçersiz")));
        }
        // what the question said goes out is what went out
        int settings = 0;
        for (const TWrite& x : Writes(written))
            settings += x.reg != 5007;
        QVERIFY2(question.contains(QStringLiteral(": %1 ayar gönderilecek").arg(settings)),
                 qPrintable(question));
        QVERIFY(Wrote(written, 5007));
        QCOMPARE(w.Status(), closing);
    }

    // --- A device's own settings stay its own -------------------------------------------

    // Values from a file, or read at another address, go to a device without its
    // device-specific settings (bus address, speed, parity) unless the user ticks them in
    // the write's question; read at that very address, they go back. A reset of every
    // setting leaves them alone.
    void deviceSettingsStayTheirs_data() {
        QTest::addColumn<QString>("source"); // file | other | own | reset
        QTest::addColumn<QStringList>("tick");
        QTest::addColumn<QList<int>>("sent"); // device-specific registers written to 17
        QTest::newRow("file of address 1") << "file" << QStringList{} << QList<int>{};
        QTest::newRow("file of address 1, speed ticked")
            << "file" << QStringList{"Baud Hızı"} << QList<int>{5021};
        QTest::newRow("read at address 1") << "other" << QStringList{} << QList<int>{};
        QTest::newRow("read at address 17 itself")
            << "own" << QStringList{} << QList<int>{5020, 5021, 5022};
        QTest::newRow("every setting reset to its default")
            << "reset" << QStringList{} << QList<int>{};
    }
    void deviceSettingsStayTheirs() {
        QFETCH(QString, source);
        QFETCH(QStringList, tick);
        QFETCH(QList<int>, sent);
        SimProcess bus; // two devices on one line
        QVERIFY(StartSim(bus, {{5021, 3}, {5022, 1}},
                         {QStringLiteral("--address"), QStringLiteral("1,17")}));
        Window w;
        QVERIFY(w.Show());
        w->mnAddress->setEditText(source == u"own" || source == u"reset" ? QStringLiteral("17")
                                                                         : QStringLiteral("1"));
        w->mnReadClick();
        if (source == u"file") {
            w.answer = File(QStringLiteral("pano1.ini"));
            w->mnSaveClick();
            w->mnNewClick();
            w->mnOpenClick();
        }
        if (source == u"reset") {
            QVERIFY(w.Edit(QStringLiteral("Ekran Parlaklığı (%)"), 40));
            // the pop-up menu's "Tüm ayarları varsayılana döndür": the baud rate and parity
            // the device holds differ from their defaults, and stay
            w->pmResetAllClick();
            QCOMPARE(w.Row(QStringLiteral("Baud Hızı"))->ValueText(), QStringLiteral("3"));
            QCOMPARE(w.Row(QStringLiteral("Parite"))->ValueText(), QStringLiteral("1"));
            QVERIFY(!w.Row(QStringLiteral("Parite"))->Edited());
            QCOMPARE(w.Row(QStringLiteral("Ekran Parlaklığı (%)"))->ValueText(),
                     Cat(QStringLiteral("Ekran Parlaklığı (%)")).def);
        }
        w->mnAddress->setEditText(QStringLiteral("17"));
        w.host.tick = tick;
        const qsizetype before = bus.journalLines().size();
        const qsizetype asked = w.host.confirms.size();
        if (source == u"reset")
            w->mnWriteAll->trigger();
        else
            w->mnWrite->trigger();
        const QStringList written = bus.journalLines().mid(before);
        QVERIFY2(!written.isEmpty(), qPrintable(w.Status()));
        for (const TWrite& x : Writes(written))
            QCOMPARE(x.address, 17);
        QList<int> device;
        for (int reg : {5020, 5021, 5022})
            if (Wrote(written, reg, 17)) device << reg;
        QCOMPARE(device, sent);
        // the question names the model, the address and how many settings go out, and lists
        // the device-specific settings that are not this device's, to be ticked
        const QString question = w.host.confirms.value(asked);
        QVERIFY2(question.contains(QStringLiteral("Model RX-B2, adres 17: ")),
                 qPrintable(question));
        if (source == u"file" || source == u"other") {
            QCOMPARE(w.host.choicesShown.size(), 1);
            QStringList lines;
            for (const THostChoice& c : w.host.choicesShown.last())
                lines << c.caption + u": " + c.current + u" -> " + c.value;
            QCOMPARE(lines, (QStringList{"Modbus Adresi: bilinmiyor -> 1",
                                         "Baud Hızı: bilinmiyor -> 3. 19200",
                                         "Parite: bilinmiyor -> 1. Tek"}));
            QVERIFY(question.contains(QStringLiteral("3 cihaza özel ayarın")));
        } else {
            QVERIFY(w.host.choicesShown.isEmpty());
        }
        QVERIFY2(!w.Status().startsWith(u"Hata!"), qPrintable(w.Status()));
    }

    // A write with no setting to send - the only edit a device-specific setting left
    // unticked, or every row without a value - sends nothing, not even the store command,
    // records no store command, and says so: never "OK!". Closing the window with such an
    // edit does not close it as if the edit were written: the question comes again with the
    // write's closing message, and only Hayır drops the edit.
    void nothingToSendNothingStored_data() {
        QTest::addColumn<QString>("source"); // file | unread
        QTest::addColumn<QString>("how");    // write | writeAll | close
        QTest::newRow("file of address 1 at 17, bus address edited: Degisiklikleri Yaz")
            << "file"
            << "writeAll";
        QTest::newRow("file of address 1 at 17, bus address edited: closing, Evet") << "file"
                                                                                    << "close";
        QTest::newRow("wrong address, every row without a value: Yaz") << "unread"
                                                                       << "write";
    }
    void nothingToSendNothingStored() {
        QFETCH(QString, source);
        QFETCH(QString, how);
        SimProcess bus;
        QVERIFY(StartSim(bus, {}, {QStringLiteral("--address"), QStringLiteral("1,17")}));
        Window w;
        QVERIFY(w.Show());
        const QString caption = QStringLiteral("Modbus Adresi");
        if (source == u"file") {
            w->mnReadClick();
            w.answer = File(QStringLiteral("nothing-to-send.ini"));
            w->mnSaveClick();
            w->mnNewClick();
            w->mnOpenClick();
            w->mnAddress->setEditText(QStringLiteral("17"));
            QVERIFY(w.Edit(caption, 5));
        } else {
            w->mnAddress->setEditText(QStringLiteral("5")); // nobody there
            w.host.confirmAnswers = {false};                // "Cihaz cevap vermiyor": stop
            w->mnReadClick();
            QCOMPARE(w.grid().RowsWithoutValue().size(), w.grid().EditorRows().size());
        }
        const QString historyFile = w->History().FileName();
        const qsizetype historyBefore = ReadText(historyFile).size();
        const qsizetype before = bus.journalLines().size();
        w.host.confirmAnswers = {};
        w.host.tick = {}; // the device-specific setting is left unticked
        if (how == u"close") {
            w.host.answers = {TAnswer::Yes, TAnswer::Cancel};
            QVERIFY(!w->close());
            QVERIFY(w->isVisible());
        } else {
            (how == u"write" ? w->mnWrite : w->mnWriteAll)->trigger();
        }
        QCOMPARE(bus.journalLines().mid(before), QStringList{}); // no store command either
        QVERIFY(!ReadText(historyFile).mid(historyBefore).contains(QStringLiteral("Kaydetme")));
        const TRunResult& result = w->ops().LastResult();
        QVERIFY(!result.store.sent);
        QVERIFY2(!w.Status().startsWith(u"OK!"), qPrintable(w.Status()));
        QVERIFY2(w.Status().contains(QStringLiteral("Hiçbir ayar yazılmadı")),
                 qPrintable(w.Status()));
        QVERIFY(w.Status().contains(QStringLiteral("kaydetme komutu gönderilmedi")));
        if (source == u"unread") {
            QCOMPARE(result.status, TRunStatus::Failed);
            QVERIFY2(w.Status().startsWith(u"Hata!") &&
                         w.Status().contains(u"ayar değeri olmadığı için yazılmadı"),
                     qPrintable(w.Status()));
            return;
        }
        QCOMPARE(result.status, TRunStatus::NothingDone);
        QCOMPARE(w.host.confirms.last().contains(
                     QStringLiteral("Model RX-B2, adres 17: 0 ayar gönderilecek")),
                 true);
        TGridRow* row = w.Row(caption);
        QCOMPARE(row->ValueText(), QStringLiteral("5"));
        QCOMPARE(row->Origin.kind, TOrigin::Edited); // still the user's, still unwritten
        if (how != u"close") return;
        // asked again, with what the write did; İptal keeps the window, Hayır closes it
        QCOMPARE(w.host.asked.size(), 2);
        QVERIFY2(w.host.asked.last().startsWith(u"Hiçbir ayar yazılmadı"),
                 qPrintable(w.host.asked.last()));
        QVERIFY(w.host.asked.last().contains(QStringLiteral("Listede cihaza yazılmamış 1 "
                                                            "değişiklik var (Modbus Adresi)")));
        w.host.answers = {TAnswer::No};
        QVERIFY(w->close());
        QCOMPARE(bus.journalLines().mid(before), QStringList{});
    }

    // --- Editors keep what was typed -------------------------------------------------------

    // Typed into the real window's editors, under the users' locale and under C: a value of
    // the setting is stored exactly as typed ("," and "." both decimal separators); anything
    // else is refused where it was typed - the editor stays open, says why, and nothing is
    // stored or marked.
    void typedValues_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // the value text stored ("" when refused)
        QTest::addColumn<QString>("refusal"); // the note shown ("" when stored)
        for (const char* l : {"tr_TR", "C"}) {
            const QString locale = QString::fromLatin1(l);
            const QString sep = locale == u"C" ? QStringLiteral(".") : QStringLiteral(",");
            const auto row = [&](const char* name, const QString& caption, const QString& typed,
                                 const QString& stored, const QString& refusal) {
                QTest::newRow(qPrintable(locale + u": " + QString::fromUtf8(name)))
                    << locale << caption << typed << stored << refusal;
            };
            row("2500 within 1..5000", QStringLiteral("Akım Trafosu Oranı"), QStringLiteral("2500"),
                QStringLiteral("2500"), QString());
            row("2500 outside 10..100", QStringLiteral("Ekran Parlaklığı (%)"),
                QStringLiteral("2500"), QString(), QStringLiteral("10 … 100 arasında olmalı"));
            row("150 outside 10..100", QStringLiteral("Ekran Parlaklığı (%)"),
                QStringLiteral("150"), QString(), QStringLiteral("10 … 100 arasında olmalı"));
            row("1.5 is one and a half", QStringLiteral("Gerilim Trafosu Oranı"),
                QStringLiteral("1.5"), u"1"_qs + sep + u"5", QString());
            row("1,5 is one and a half", QStringLiteral("Gerilim Trafosu Oranı"),
                QStringLiteral("1,5"), u"1"_qs + sep + u"5", QString());
            row("more places than shown", QStringLiteral("Gerilim Trafosu Oranı"),
                QStringLiteral("1,25"), QString(),
                QStringLiteral("En çok 1 ondalık basamak girilebilir"));
            row("abc", QStringLiteral("Ekran Parlaklığı (%)"), QStringLiteral("abc"), QString(),
                QStringLiteral("«abc» bir sayı değil; 10 … 100 arasında olmalı"));
            row("a fraction for a whole number", QStringLiteral("Ekran Parlaklığı (%)"),
                QStringLiteral("50,5"), QString(),
                QStringLiteral("«50,5» bir tam sayı değil; 10 … 100 arasında olmalı"));
            row("a text longer than 16", QStringLiteral("Cihaz Adı"),
                QStringLiteral("Pano 12 Kompanzasyon"), QString(),
                QStringLiteral("En çok 16 karakter olabilir (20 yazıldı)"));
        }
    }
    void typedValues() {
        QFETCH(QString, locale);
        QFETCH(QString, caption);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        QLocale::setDefault(QLocale(locale));
        Window w;
        QVERIFY(w.Show());
        w->mnNewClick();
        TGridRow* row = w.Row(caption);
        QVERIFY(row);
        const QString before = row->ValueText();
        QWidget* open = w.Type(caption, typed);
        if (refusal.isEmpty()) {
            QVERIFY2(!open, qPrintable(w.Refusal()));
            QCOMPARE(row->ValueText(), stored);
            QVERIFY(row->Edited());
            QCOMPARE(row->Origin.kind, TOrigin::Edited);
            return;
        }
        QVERIFY(open); // still open, with what was typed
        QCOMPARE(TGridDelegate::EditorValue(open).toString(), typed);
        QCOMPARE(w.Refusal(), refusal);
        QCOMPARE(row->ValueText(), before);
        QVERIFY(!row->Edited());
        if (locale == u"tr_TR" && typed == u"150")
            QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/refusal-tooltip.png")));
        // Esc leaves it as it was
        QTest::keyClick(open, Qt::Key_Escape);
        QTRY_VERIFY(!w->VG1->indexWidget(w.grid().IndexOf(row, 1)));
        QCOMPARE(row->ValueText(), before);
    }

    // --- Files travel between locales -------------------------------------------------------

    // A file saved under one locale ("1.0" or "1,0") opens under the other with every value,
    // and saved again there and opened back, every value is the same.
    void filesTravelBetweenLocales_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("reader");
        QTest::newRow("C file, Turkish window") << "C"
                                                << "tr_TR";
        QTest::newRow("Turkish file, C window") << "tr_TR"
                                                << "C";
    }
    void filesTravelBetweenLocales() {
        QFETCH(QString, writer);
        QFETCH(QString, reader);
        SimProcess device;
        QVERIFY(StartSim(device, {{5001, 0}, {5002, 0x420A}, {5040, 0}, {5041, 0x437D}}));
        const auto values = [](Window& w) {
            QStringList list;
            for (TGridRow* row : w.grid().EditorRows()) {
                QString v = row->HasValue() ? row->ValueText() : QStringLiteral("(yok)");
                // compared as the device holds them: the separator is the locale's, and a
                // device's NUL padding is the blanks a settings file holds instead
                list << row->Name + u'=' + v.replace(u',', u'.').replace(QChar(0), u' ');
            }
            return list;
        };
        QLocale::setDefault(QLocale(writer));
        QStringList original;
        const QString first = File(QStringLiteral("locale-1.ini"));
        {
            Window w;
            w->mnReadClick();
            original = values(w);
            w.answer = first;
            w->mnSaveClick();
        }
        QVERIFY(original.contains(QStringLiteral("row_2_5001=34.5")));
        QVERIFY(original.contains(QStringLiteral("row_5_5040=253.0")));
        QVERIFY(ReadText(first).contains(writer == u"C" ? QStringLiteral("Setting_2_5001=34.5")
                                                        : QStringLiteral("Setting_2_5001=34,5")));
        QLocale::setDefault(QLocale(reader));
        const QString second = File(QStringLiteral("locale-2.ini"));
        {
            Window w;
            w.answer = first;
            w->mnOpenClick();
            QCOMPARE(values(w), original);
            w.answer = second;
            w->mnSaveClick();
        }
        QLocale::setDefault(QLocale(writer));
        Window back;
        back.answer = second;
        back->mnOpenClick();
        QCOMPARE(values(back), original);
    }

    // --- Iptal is never "OK!" ----------------------------------------------------------------

    // Esc during Oku and Yaz: the closing texts, the rows, and the journal - the setting about
    // to go out is not sent, and no store command after a cancelled write unless the user asks
    // for it. The progress bar, full after a run that ended, is empty after one that was stopped.
    void escIsNeverOk_data() {
        QTest::addColumn<QString>("run");
        QTest::addColumn<bool>("store");
        QTest::newRow("Oku") << "read" << false;
        QTest::newRow("Yaz, store command declined") << "write" << false;
        QTest::newRow("Yaz, store command chosen") << "write" << true;
    }
    void escIsNeverOk() {
        QFETCH(QString, run);
        QFETCH(bool, store);
        SimProcess device;
        QVERIFY(StartSim(device));
        Window w;
        QVERIFY(w.Show());
        if (run == u"write") {
            w->mnReadClick();
            QVERIFY(w.host.progressMax > 0);
            QCOMPARE(w.host.progressPos, w.host.progressMax);
        }
        const QList<TCatRow> rows = env.Rows(kModel);
        const QString at = run == u"read" ? QStringLiteral("Okunacak olan ayar: Nominal Frekans")
                                          : QStringLiteral("Yazılacak olan ayar: Nominal Frekans");
        OnLogLine(w->log(), at, [&] { QTest::keyClick(w.main.get(), Qt::Key_Escape); });
        const qsizetype before = device.journalLines().size();
        w.host.confirmAnswers = {true, store}; // the write; the store command after Iptal
        run == u"read" ? w->mnRead->trigger() : w->mnWrite->trigger();
        QVERIFY(!w->state().Busy());
        QCOMPARE(w->ops().LastResult().status, TRunStatus::Cancelled);
        QVERIFY(!w.Status().startsWith(u"OK!"));
        QCOMPARE(w.host.progressPos, 0);
        if (run == u"read") {
            QCOMPARE(w.Status(),
                     QStringLiteral("İptal edildi: %1 ayar okunmadı").arg(rows.size() - 7));
            QCOMPARE(w.grid().RowsWithoutValue().size(), rows.size() - 7);
            return;
        }
        const QStringList written = device.journalLines().mid(before);
        int count = 0; // the settings before "Nominal Frekans" (5004)
        for (const TCatRow& r : rows) {
            if (r.reg == 5004) break;
            count += r.Writable();
        }
        QCOMPARE(Wrote(written, 5007), store);
        QCOMPARE(int(written.size()), count + (store ? 1 : 0));
        QCOMPARE(w.Status(),
                 store ? QStringLiteral("İptal edildi: %1 ayar yazıldı ve kaydetme komutu "
                                        "gönderildi.")
                             .arg(count)
                       : QStringLiteral("İptal edildi: %1 ayar yazıldı, kaydetme komutu "
                                        "gönderilmedi; cihazın enerjisi kesildiğinde bu "
                                        "değerler kaybolabilir.")
                             .arg(count));
    }

    // --- Reports say where their values came from ------------------------------------------

    // Oku, an edit, Kaydet without writing, Yeni, Aç, Rapor: the head names the file, the
    // edited setting says it was never written (the device holds another value), and the
    // passwords are masked unless asked for.
    void reportOfAFile_data() {
        QTest::addColumn<bool>("showPasswords");
        QTest::newRow("passwords hidden") << false;
        QTest::newRow("Şifreleri göster") << true;
    }
    void reportOfAFile() {
        QFETCH(bool, showPasswords);
        SimProcess device;
        QVERIFY(StartSim(device, {{5109, 55}}, {QStringLiteral("--address"), QStringLiteral("1")}));
        Window w;
        QVERIFY(w.Show());
        w->mnReadClick();
        QVERIFY(w.Edit(QStringLiteral("Ekran Parlaklığı (%)"), 33));
        w.answer = File(QStringLiteral("edited.ini"));
        w->mnSaveClick();
        QVERIFY(ReadText(w.answer).contains(QStringLiteral("edited=1_5109")));
        w.host.answers = {TAnswer::No}; // Yeni: the edit is in the file, go on
        w->mnNewClick();
        w->mnOpenClick();
        w.answer = File(QStringLiteral("rapor.csv"));
        w.report.showPasswords = showPasswords;
        w.host.confirmAnswers = {false}; // not opened when written
        w->mnReportClick();
        const TCsv csv = ParseCsv(w.answer);
        const QString origin = csv.head.value(QStringLiteral("Değerlerin Kaynağı"));
        QVERIFY2(origin.startsWith(QStringLiteral("Dosyadan yüklendi: edited.ini")),
                 qPrintable(origin));
        QVERIFY(!origin.startsWith(QStringLiteral("Cihazdan okundu")));
        const QStringList bright = csv.rows.value(QStringLiteral("Ekran Parlaklığı (%)"));
        QCOMPARE(bright.value(3), QStringLiteral("33"));
        QCOMPARE(bright.value(7), QStringLiteral("Yazılmadı (dosyada değiştirilmiş)"));
        const QStringList password = csv.rows.value(QStringLiteral("Kullanıcı Şifre"));
        const QStringList admin = csv.rows.value(QStringLiteral("Yönetici şifre"));
        QCOMPARE(password.value(3), showPasswords ? QStringLiteral("0000") : u"••••"_qs);
        QCOMPARE(admin.value(3), showPasswords ? QStringLiteral("123456") : u"••••"_qs);
        QCOMPARE(admin.value(5), showPasswords ? QStringLiteral("123456") : u"••••"_qs);
    }

    // --- Questions -------------------------------------------------------------------------

    // The command list opens on no command; a command is sent only after its question is
    // answered Evet.
    void commandsAskFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Evet") << true;
        QTest::newRow("Hayır") << false;
    }
    void commandsAskFirst() {
        QFETCH(bool, yes);
        SimProcess device;
        QVERIFY(StartSim(device));
        Window w;
        QVERIFY(w.Show());
        w->mnAddress->setEditText(QStringLiteral("1"));
        w->mnNewClick();
        QCOMPARE(w->mnCommand->currentIndex(), -1);
        QCOMPARE(w->ops().Commands().CurrentValue(), 0);
        w->mnRunCommand->trigger();
        QVERIFY(device.journalLines().isEmpty());
        const int index = w->mnCommand->findText(QStringLiteral("Fabrika Ayarlarına Dön"));
        QVERIFY(index >= 0);
        w->mnCommand->setCurrentIndex(index);
        w.host.confirmAnswers = {yes};
        w->mnRunCommand->trigger();
        QCOMPARE(w.host.confirms,
                 QStringList{QStringLiteral("«Fabrika Ayarlarına Dön» komutu adres 1 cihaza "
                                            "gönderilsin mi?")});
        QCOMPARE(device.journalLines(), yes ? QStringList{"6 5202 165"} : QStringList{});
    }

    // Every command's question, through the window's own box, has Hayır as its default:
    // Enter (the key a user presses without reading) and Esc both answer Hayır, and nothing
    // goes to the device.
    void commandQuestionDefaultsToNo_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("key");
        for (const char* c : {"Fabrika Ayarlarına Dön", "Cihazı Yeniden Başlat",
                              "Enerji Sayaçlarını Sıfırla", "Alarmları Temizle"}) {
            const QString command = QString::fromUtf8(c);
            QTest::newRow(qPrintable(command + u", Enter")) << command << int(Qt::Key_Return);
            QTest::newRow(qPrintable(command + u", Esc")) << command << int(Qt::Key_Escape);
        }
    }
    void commandQuestionDefaultsToNo() {
        QFETCH(QString, command);
        QFETCH(int, key);
        SimProcess device;
        QVERIFY(StartSim(device));
        Tfm fm;
        TfMain m(fm); // its own boxes
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.mnDevice->setEditText(kModel);
        m.mnAddress->setEditText(QStringLiteral("1"));
        m.mnNew->trigger();
        const int index = m.mnCommand->findText(command);
        QVERIFY(index >= 0);
        m.mnCommand->setCurrentIndex(index);
        QString question;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
        auto* timer = new QTimer(&m);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, timer, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            timer->stop();
            question = box->text();
            defaultButton = box->standardButton(box->defaultButton());
            escapeButton = box->standardButton(box->escapeButton());
            // the key goes where the user's key would: the box's focus
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(focus, Qt::Key(key));
        });
        timer->start();
        m.mnRunCommand->trigger();
        QCOMPARE(question, u"«" + command + u"» komutu adres 1 cihaza gönderilsin mi?");
        QCOMPARE(defaultButton, QMessageBox::No);
        QCOMPARE(escapeButton, QMessageBox::No);
        QVERIFY(!m.ops().LastResult().started);
        QCOMPARE(device.journalLines(), QStringList{});
    }

    // Unwritten edits before something that would lose them: İptal does nothing, Hayır goes
    // on without writing, Evet writes them first ("Degisiklikleri Yaz") and goes on.
    void unwrittenEditsAsked_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer"); // TAnswer
        for (const char* a : {"Yeni", "Oku", "Aç", "Adres"}) {
            const QString action = QString::fromUtf8(a);
            QTest::newRow(qPrintable(action + u", İptal")) << action << int(TAnswer::Cancel);
            QTest::newRow(qPrintable(action + u", Hayır")) << action << int(TAnswer::No);
            QTest::newRow(qPrintable(action + u", Evet")) << action << int(TAnswer::Yes);
        }
    }
    void unwrittenEditsAsked() {
        QFETCH(QString, action);
        QFETCH(int, answer);
        SimProcess device;
        QVERIFY(StartSim(device, {}, {QStringLiteral("--address"), QStringLiteral("1,2")}));
        Window w;
        QVERIFY(w.Show());
        w->mnReadClick();
        w.answer = File(QStringLiteral("plain.ini"));
        w->mnSaveClick();
        QVERIFY(w.Edit(QStringLiteral("Ekran Parlaklığı (%)"), 44));
        const qsizetype before = device.journalLines().size();
        w.host.answers = {TAnswer(answer)};
        if (action == u"Yeni") w->mnNew->trigger();
        if (action == u"Oku") w->mnRead->trigger();
        if (action == u"Aç") w->mnOpen->trigger();
        if (action == u"Adres") {
            w->mnAddress->lineEdit()->setFocus();
            w->mnAddress->lineEdit()->selectAll();
            QTest::keyClicks(w->mnAddress->lineEdit(), QStringLiteral("2"));
            QTest::keyClick(w->mnAddress->lineEdit(), Qt::Key_Return);
        }
        QCOMPARE(w.host.asked.size(), 1);
        QVERIFY(w.host.asked.first().startsWith(
            QStringLiteral("Listede cihaza yazılmamış 1 değişiklik var (Ekran Parlaklığı (%)).")));
        const QStringList written = device.journalLines().mid(before);
        TGridRow* row = w.Row(QStringLiteral("Ekran Parlaklığı (%)"));
        switch (TAnswer(answer)) {
        case TAnswer::Cancel: // nothing happened
            QVERIFY(written.isEmpty());
            QCOMPARE(row->ValueText(), QStringLiteral("44"));
            QCOMPARE(row->Origin.kind, TOrigin::Edited);
            if (action == u"Adres") QCOMPARE(w->ops().AddressText(), QStringLiteral("1"));
            break;
        case TAnswer::No: // went on without writing
            QVERIFY(written.isEmpty());
            if (action == u"Adres") {
                QCOMPARE(w->ops().AddressText(), QStringLiteral("2"));
                QCOMPARE(row->Origin.kind, TOrigin::Edited); // still there, not lost
            } else {
                QVERIFY(row->Origin.kind != TOrigin::Edited);
            }
            break;
        case TAnswer::Yes: // written first (to address 1), then went on
            QVERIFY2(written.contains(QStringLiteral("1: 16 5109 44")),
                     qPrintable(written.join(u'|')));
            QVERIFY(written.contains(QStringLiteral("1: 6 5007 1")));
            QVERIFY(!Wrote(written, 5109, 2));
            if (action == u"Adres") QCOMPARE(w->ops().AddressText(), QStringLiteral("2"));
            break;
        }
    }

    // Closing the window with unwritten edits: İptal keeps it open; Hayır closes it.
    void closingAsks() {
        Window w;
        QVERIFY(w.Show());
        w->mnNewClick();
        QVERIFY(w.Edit(QStringLiteral("Ekran Parlaklığı (%)"), 44));
        w.host.answers = {TAnswer::Cancel};
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QCOMPARE(w.host.asked.size(), 1);
        QVERIFY(w.host.asked.first().contains(QStringLiteral("Program kapatılmadan önce")));
        w.host.answers = {TAnswer::No};
        QVERIFY(w->close());
    }

    // A device that answers nothing at all for the first three settings (nobody at that
    // address): the read asks; Hayır ends it at once, honestly counted; Evet goes on.
    void silentDeviceAsked_data() {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("Hayır: the read ends") << false;
        QTest::newRow("Evet: the read goes on") << true;
    }
    void silentDeviceAsked() {
        QFETCH(bool, goOn);
        SimProcess device;
        QVERIFY(StartSim(device));
        Window w;
        QVERIFY(w.Show());
        w->mnAddress->setEditText(QStringLiteral("17"));
        w.host.confirmAnswers = {goOn};
        const QList<TCatRow> rows = env.Rows(kModel);
        if (goOn) // seen going on to the fifth setting; then Iptal, to keep the test short
            OnLogLine(w->log(), u"Okunacak olan ayar: " + rows[4].caption,
                      [&] { w->mnCancelClick(); });
        w->mnRead->trigger();
        QCOMPARE(w.host.confirms,
                 QStringList{QStringLiteral("Cihaz cevap vermiyor (adres 17, 9600 bit/s). Adresi "
                                            "ve hızı kontrol edin ya da Cihaz Bul'u kullanın. "
                                            "Okumaya devam edilsin mi?")});
        const int asked = int(w->log().Lines().filter(QStringLiteral("Okunacak olan ayar")).size());
        if (!goOn) {
            QCOMPARE(asked, 3);
            QCOMPARE(w.Status(), QStringLiteral("Hata! Cihaz cevap vermiyor (adres 17, 9600 "
                                                "bit/s), okuma durduruldu: %1 ayar okunmadı: "
                                                "%1 Hata")
                                     .arg(rows.size()));
            QCOMPARE(w->ops().LastResult().status, TRunStatus::Failed);
            QCOMPARE(w.host.progressPos, 0); // stopped: no bar left part-way
        } else {
            QCOMPARE(asked, 5);
        }
        QCOMPARE(w.grid().RowsWithoutValue().size(), rows.size());
    }

    // --- The boxes as the user sees them ----------------------------------------------------

    // The write's question with the device-specific settings to tick, and a command's
    // question, through the window's own Qt boxes.
    void confirmationsAsSeen() {
        Tfm fm;
        TfMain m(fm);
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.mnDevice->setEditText(kModel);
        m.mnAddress->setEditText(QStringLiteral("17"));
        m.mnNew->trigger();
        QString question;
        QStringList choices;
        auto* timer = new QTimer(&m);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, timer, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            timer->stop();
            if (auto* dialog = qobject_cast<TfChoiceConfirm*>(modal)) {
                question = dialog->lblQuestion->text();
                for (int i = 0; i < dialog->tblChoices->rowCount(); ++i)
                    choices << dialog->tblChoices->item(i, 0)->text();
                dialog->tblChoices->item(0, 0)->setCheckState(Qt::Checked);
                QVERIFY(
                    dialog->grab().save(ScreenshotDir() + QStringLiteral("/write-confirm.png")));
                dialog->reject();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                question = box->text();
                QVERIFY(box->grab().save(ScreenshotDir() + QStringLiteral("/command-confirm.png")));
                box->reject();
            }
        });
        timer->start();
        m.mnWrite->trigger();
        QVERIFY2(question.startsWith(QStringLiteral("Tüm ayarların cihaza gönderilmesini "
                                                    "istiyormusunuz?\n\nModel RX-B2, adres 17: ")),
                 qPrintable(question));
        QCOMPARE(choices, (QStringList{"Modbus Adresi", "Baud Hızı", "Parite"}));
        QVERIFY(!m.link().Connected());

        question.clear();
        m.mnCommand->setCurrentIndex(
            m.mnCommand->findText(QStringLiteral("Fabrika Ayarlarına Dön")));
        timer->start();
        m.mnRunCommand->trigger();
        QCOMPARE(question, QStringLiteral("«Fabrika Ayarlarına Dön» komutu adres 17 cihaza "
                                          "gönderilsin mi?"));
        QVERIFY(!m.link().Connected());
    }
};

QTEST_MAIN(TestWindowRules)
#include "tst_windowrules.moc"
