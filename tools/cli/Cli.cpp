#include "Cli.h"

#include "ConsoleHost.h"
#include "StopSignals.h"

#include "catalogue/Module.h"
#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/PortSettings.h"
#include "editor/SettingsGrid.h"
#include "history/History.h"
#include "link/Link.h"
#include "link/Log.h"
#include "link/Modbus.h"
#include "link/SettingType.h"
#include "operations/BatchWrite.h"
#include "operations/BusScan.h"
#include "operations/CatalogueRows.h"
#include "operations/HistoryRecords.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"
#include "operations/SettingsWalk.h"
#include "operations/SnapshotOps.h"
#include "report/Report.h"
#include "snapshot/Snapshot.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace kolva::cli {

// ---------------------------------------------------------------------------------------
// Pure helpers

bool ParseAddressList(const QString& text, QList<int>* addresses, QString* error) {
    return kolva::ParseAddressList(text, addresses, error);
}

// ---------------------------------------------------------------------------------------
// Program

namespace {

// One field of an output line: control characters (a value read from a device may hold
// any) and the backslash are written as escapes, so every setting stays on one line.
QString Field(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c.unicode() < 32 || c.unicode() == 127)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString Line(const QStringList& fields) {
    QStringList escaped;
    for (const QString& f : fields)
        escaped << Field(f);
    return escaped.join(u'\t');
}

const char* const kUsage =
    "Kullanım: kolva-ayar-cli KOMUT [SEÇENEKLER]\n"
    "\n"
    "Komutlar:\n"
    "  models                                 katalogdaki cihaz modelleri\n"
    "  settings MODEL                         modelin ayarları (katalog sırasıyla)\n"
    "  read --model M --address N [--out F [--partial]]\n"
    "                                         cihazdan tüm ayarları okur (\"Oku\")\n"
    "  write FILE --address LISTE [--verify] [--include-device-settings] [--backup]\n"
    "        [--report-dir DIR]               dosyadaki ayarları yazar (\"Aç\" + \"Yaz\";\n"
    "                                         birden çok adrese \"Toplu Yaz\")\n"
    "  diff FILE --address N                  dosya ile cihaz arasındaki farklar\n"
    "  command --model M --address N KOMUT    komut gönderir (\"Komut Gönder\")\n"
    "  report --model M (--address N | --file F) --out X.pdf|X.csv [--show-passwords]\n"
    "         [--customer C] [--site S] [--panel P]\n"
    "                                         devreye alma raporu (\"Rapor\")\n"
    "  history [--model M] [--address N]      değişiklik geçmişi (\"Geçmiş\")\n"
    "  scan [--address LISTE] [--bauds LISTE] hattaki cihazları arar (\"Cihaz Bul\")\n"
    "\n"
    "\n"
    "read, write, diff, command ve report --address cihazla çalışmadan önce cihazın modelini\n"
    "(katalogdaki model kodu) denetler; başka bir model 2 çıkış koduyla reddedilir\n"
    "(--no-identity-check denetimi atlar).\n"
    "\n"
    "Her komut için: kolva-ayar-cli KOMUT --help\n";

struct TSpec {
    QString name;
    QString summary;
    QStringList positional = {}; // names of the positional arguments
    bool device = false;         // opens the serial line
    bool model = false;          // --model, required
    bool fileModel = false;      // --model, optional: the model the file must be of
    bool address = false;        // --address
    bool out = false;            // --out, --partial
    bool verify = false;         // --verify
    bool copy = false;           // --include-device-settings
    bool file = false;           // --file and --out of a report
};

QList<TSpec> Specs() {
    return {
        {.name = "models", .summary = "Katalogdaki cihaz modellerini satır satır yazar."},
        {.name = "settings",
         .summary = "Modelin ayarlarını katalog sırasıyla yazar: grup, satır anahtarı, başlık, "
                    "tip, min, max, ondalık, salt okunur, varsayılan (sekme ile ayrılmış).",
         .positional = {"MODEL"}},
        {.name = "read",
         .summary = "Cihazdan her ayarı \"Oku\" gibi okur ve her ayar için bir satır yazar: "
                    "satır anahtarı, başlık, değer. --out ile okunanları \"Kaydet\" gibi "
                    "dosyaya kaydeder; okunamayan ayar varsa dosya yazılmaz (--partial: "
                    "okunamayanlar dışarıda bırakılıp dosyada listelenir).",
         .device = true,
         .model = true,
         .address = true,
         .out = true},
        {.name = "write",
         .summary = "Dosyayı \"Aç\" gibi yükler ve LISTE'deki her adrese \"Yaz\" gibi yazar "
                    "(ardından kaydetme komutu). Cihaza özel ayarlar (adres, hız, seri numarası, "
                    "sayaçlar) yalnız dosyanın okunduğu adrese yazılır. --verify yazılan her "
                    "ayarı geri okur ve farkları bildirir.",
         .positional = {"FILE"},
         .device = true,
         .fileModel = true,
         .address = true,
         .verify = true,
         .copy = true},
        {.name = "diff",
         .summary = "Cihazı okur ve değeri dosyadakinden farklı olan ayarları yazar: satır "
                    "anahtarı, başlık, dosyadaki değer, cihazdaki değer.",
         .positional = {"FILE"},
         .device = true,
         .fileModel = true,
         .address = true},
        {.name = "command",
         .summary = "Modelin komut listesinden id'si veya başlığı verilen komutu gönderir.",
         .positional = {"KOMUT"},
         .device = true,
         .model = true,
         .address = true},
        {.name = "report",
         .summary = "Devreye alma raporu hazırlar (\"Rapor\"): --address ile cihazı \"Oku\" "
                    "gibi okur, --file ile dosyayı \"Aç\" gibi yükler; --out dosyasının "
                    "uzantısına göre PDF veya CSV yazar.",
         .device = true,
         .model = true,
         .address = true,
         .file = true},
        {.name = "history",
         .summary = "Değişiklik geçmişini eskiden yeniye yazar: tarih, model, adres, satır "
                    "anahtarı, başlık, gönderilen değer, sonuç, açıklama, işlem (sekme ile "
                    "ayrılmış).",
         .model = true,
         .address = true},
        {.name = "scan",
         .summary = "Hattaki cihazları \"Cihaz Bul\" gibi arar: her adrese (ve her hıza) bir "
                    "okuma isteği, tekrarsız ve kısa zaman aşımıyla. Yanıt veren her cihaz için "
                    "bir satır yazar: adres, hız, yanıt, model, seri numarası (katalog cihazın "
                    "modelini tanıtmıyorsa son ikisi boş).",
         .device = true,
         .model = true},
    };
}

// The assembled core, as the window assembles it.
struct TCore {
    TConsoleHost host;
    TLog log;
    TLink link;
    Tfm fm;
    TSettingsGrid grid;
    TOperationState state;
    TDeviceOperations ops;

    THistory history; // the window's, in the user's data folder

    explicit TCore(bool yes)
        : host(yes), link(log, host), fm(&host), ops(host, log, link, fm, grid, state) {
        ops.SetHistory(&history, QStringLiteral("kolva-ayar-cli"));
        // `command` names its command on the line: nothing to ask.
        ops.SetAskBeforeCommand(false);
    }
};

class TRun {
public:
    explicit TRun(const QStringList& args) : args_(args) {}
    int Exec();

private:
    int Usage(const QString& message) {
        // One line, also for a message with a line break in it (a catalogue error: the
        // database's own words after the file's name).
        QString line = message;
        line.replace(QStringLiteral("\r\n"), QStringLiteral(": "));
        line.replace(u'\r', QStringLiteral(": ")).replace(u'\n', QStringLiteral(": "));
        ErrLine(u"kolva-ayar-cli: " + line);
        return kExitUsage;
    }
    int Prepare();
    // A line setting not used as written, on stderr once a run (with --log the log says it).
    void NoteOnce(const QString& text) {
        if (parser_.isSet(QStringLiteral("log")) || noted_.contains(text)) return;
        noted_.insert(text);
        ErrLine(u"kolva-ayar-cli: " + text);
    }
    bool OpenCatalogue();
    bool CheckModel(const QString& model);
    bool CheckAddress(const QString& text);
    // True when the last device operation failed to open the port or raised an error.
    bool LinkFailed(int messagesBefore) const;

    int Models();
    int Settings();
    int Read();
    int Write();
    int Diff();
    int Command();
    int Report();
    int History();
    int Scan();
    // The options of block reads (read, write, diff) and of the scan.
    void AddFastReadOptions();
    void AddScanOptions();
    // --fast, --no-fast, --fast-gap, --fast-max into the configuration copy; false (with the
    // usage message) on a bad value.
    bool ApplyFastReadOptions();

    struct TExpected {
        QString key, caption;
        TSettingType type;
        QString value;
        int decimals = 0;
    };
    // The grid's values of the rows of `kind` for the grid's model.
    QList<TExpected> GridValues(catalogue_rows::TQueryKind kind);
    void Restore(const QList<TExpected>& values);

    // A settings file given to write or diff, checked and loaded into the grid.
    struct TFile {
        QString path;         // as given
        TSnapshotInfo info;   // its section (no source without one)
        QSet<QString> failed; // row keys the file lists as not read
    };
    // Checks `path` (a settings snapshot of a catalogue model, of --model when given, with a
    // value for every setting of `kind` that is not listed as failed, a number for every
    // number in either notation), then loads it into the grid without changing the file.
    // False, with every problem named, when it cannot be used (nothing was sent).
    bool LoadFile(const QString& path, catalogue_rows::TQueryKind kind, TFile* file);

    // The private folder of the run, and the lock that tells a later start it is in use
    // (destroyed first: the folder goes with everything in it).
    bool MakeWorkFolder();
    // Whether a signal stopped the run (the run then ends as after Iptal).
    static bool Stopped() { return StopSignal() != 0; }

    QStringList args_;
    TSpec spec_;
    QCommandLineParser parser_;
    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<QLockFile> workLock_;
    QString cataloguePassword_;
    QSet<QString> noted_;
    std::unique_ptr<TCore> core_;
};

// ---------------------------------------------------------------------------------------
// The private folders of runs: "kolva-ayar-cli-XXXXXX" in the system's temporary folder,
// holding the copy of the configuration and "kolva-ayar-cli.lock" while the run lives.

const QString kWorkLock = QStringLiteral("kolva-ayar-cli.lock");

// Whether `name` may be in a run's folder: what the core writes there (the configuration
// copy, Log.TXT, their durable writes' temporary files), the lock, and the password file
// an older companion copied.
bool OwnFileName(const QString& name, const QString& config) {
    return name == config || name == kWorkLock || name == u"Log.TXT" || name == u"DB" ||
           ((name.startsWith(config + u'.') || name.startsWith(QStringLiteral("Log.TXT.")) ||
             name.startsWith(QStringLiteral("DB."))) &&
            name.endsWith(QStringLiteral(".kolva-tmp"))) ||
           (name.startsWith(kWorkLock + u'.') && name.endsWith(QStringLiteral(".rmlock")));
}

// Removes the folders earlier runs left behind when they were killed: only folders of the
// exact form, owned by this user, holding nothing but a run's files, and whose run is gone
// (its lock is free). A folder without a lock (an older companion's, or one being made at
// this moment) is taken only when it has not changed for an hour.
void RemoveLeftWorkFolders(const QString& config) {
    static const QRegularExpression form(QStringLiteral("^kolva-ayar-cli-[A-Za-z0-9]{6}$"));
    const QDir temp(QDir::tempPath());
    const QFileInfoList found =
        temp.entryInfoList({QStringLiteral("kolva-ayar-cli-*")},
                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& folder : found) {
        if (!form.match(folder.fileName()).hasMatch() || folder.isSymLink()) continue;
#ifndef Q_OS_WIN
        if (folder.ownerId() != ::getuid()) continue;
#endif
        const QDir dir(folder.absoluteFilePath());
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (!std::all_of(names.begin(), names.end(),
                         [&](const QString& n) { return OwnFileName(n, config); }))
            continue;
        bool own = false;
        for (const QString& n : names)
            own = own || QFileInfo(dir.filePath(n)).isDir();
        if (own) continue; // a folder inside: not one of ours
        QLockFile lock(dir.filePath(kWorkLock));
        if (names.contains(kWorkLock)) {
            lock.setStaleLockTime(0); // only a run that is gone frees it
            if (!lock.tryLock(0)) continue;
        } else if (folder.lastModified().secsTo(QDateTime::currentDateTime()) < 3600) {
            continue;
        }
        for (const QString& n : names)
            if (n != kWorkLock) QFile::remove(dir.filePath(n));
        lock.unlock();
        QDir().rmdir(dir.absolutePath());
    }
}

bool TRun::MakeWorkFolder() {
    work_ = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("kolva-ayar-cli-XXXXXX")));
    if (!work_->isValid()) return false;
    workLock_ = std::make_unique<QLockFile>(QDir(work_->path()).filePath(kWorkLock));
    workLock_->setStaleLockTime(0);
    return workLock_->tryLock(0);
}

int TRun::Exec() {
    if (args_.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const QString name = args_.at(1);
    if (name == u"--help" || name == u"-h" || name == u"help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    bool found = false;
    for (const TSpec& s : Specs())
        if (s.name == name) {
            spec_ = s;
            found = true;
        }
    if (!found) return Usage(u"bilinmeyen komut '" + name + u"' (kolva-ayar-cli --help)");

    parser_.setApplicationDescription(spec_.summary);
    parser_.addHelpOption();
    for (const QString& p : spec_.positional)
        parser_.addPositionalArgument(p, QString());
    parser_.addOption({"config-dir", "Yapılandırma, DB ve Log dosyalarının klasörü.", "DIR"});
    parser_.addOption({"catalogue", "Katalog dosyası (db.sqlite).", "PATH"});
    if (spec_.model) parser_.addOption({"model", "Cihaz modeli.", "MODEL"});
    if (spec_.fileModel)
        parser_.addOption({"model", "Dosyanın bu modele ait olması beklenir.", "MODEL"});
    if (spec_.address)
        parser_.addOption(
            {"address",
             spec_.name == u"write" ? "Cihaz adresleri, ör. 1,4,10-12." : "Cihaz adresi (1..255).",
             spec_.name == u"write" ? "LISTE" : "N"});
    if (spec_.out) {
        parser_.addOption({"out", "Okunanları bu dosyaya kaydeder.", "FILE"});
        parser_.addOption({"partial", "Okunamayan ayarlar olsa da dosyayı yazar; onları "
                                      "dışarıda bırakır ve dosyada listeler."});
    }
    if (spec_.file) {
        parser_.addOption({"out", "Raporun yazılacağı dosya (.pdf veya .csv).", "FILE"});
        parser_.addOption({"file", "Raporu bu ayar dosyasından hazırlar.", "FILE"});
        parser_.addOption(
            {"show-passwords", "Şifre ayarlarının değerlerini de yazar (yoksa •••• görünür)."});
    }
    if (spec_.file) {
        parser_.addOption({"customer", "Raporun müşteri alanı (\"Müşteri\").", "METIN"});
        parser_.addOption({"site", "Raporun tesis alanı (\"Tesis\").", "METIN"});
        parser_.addOption({"panel", "Raporun pano alanı (\"Pano\").", "METIN"});
    }
    if (spec_.verify) parser_.addOption({"verify", "Yazılanları geri okuyup karşılaştırır."});
    if (spec_.copy) {
        parser_.addOption({"backup", "Yazmadan önce her cihazın değerlerini okuyup yedek "
                                     "klasörüne kaydeder (\"Toplu Yaz\" gibi)."});
        parser_.addOption({"report-dir",
                           "Yazılan her cihaz için bu klasöre bir devreye alma "
                           "raporu (PDF) kaydeder.",
                           "DIR"});
    }
    if (spec_.copy)
        parser_.addOption({"include-device-settings",
                           "Cihaza özel ayarları (adres, hız, seri numarası, sayaçlar) "
                           "dosyanın okunduğu cihazdan başka adreslere de yazar."});
    if (spec_.device) {
        parser_.addOption({"port",
                           "Seri port (ör. /dev/ttyUSB0, COM3) ya da ağdaki sunucu: "
                           "socket://SUNUCU:PORT (TCP üzerinden RTU), "
                           "modbus-tcp://SUNUCU[:PORT] (Modbus TCP, port varsayılan 502).",
                           "PORT"});
        parser_.addOption({"connect-timeout", "Ağ bağlantısı kurma zaman aşımı (ms).", "MS"});
        parser_.addOption({"baud", "Hız (bit/s).", "BAUD"});
        parser_.addOption({"data-bits", "Veri bitleri.", "N"});
        parser_.addOption(
            {"parity", u"Parite: " + ChoiceTexts(ParityChoices()) + u".", QStringLiteral("P")});
        parser_.addOption({"stop-bits", u"Dur bitleri: " + ChoiceTexts(StopBitChoices()) + u".",
                           QStringLiteral("S")});
        parser_.addOption({"timeout", "Cevap zaman aşımı (ms).", "MS"});
        parser_.addOption({"log", "Haberleşme kayıtlarını stderr'e yazar."});
        parser_.addOption({"yes", "Onay sorularını Evet olarak cevaplar."});
        if (spec_.name != u"scan")
            parser_.addOption({"no-identity-check",
                               "Cihazın modelini (katalogdaki model kodu) denetlemeden çalışır."});
    }
    AddFastReadOptions();
    AddScanOptions();
    QStringList parseArgs = args_.mid(2);
    parseArgs.prepend(QStringLiteral("kolva-ayar-cli ") + spec_.name);
    if (!parser_.parse(parseArgs)) return Usage(parser_.errorText());
    if (parser_.isSet(QStringLiteral("help"))) {
        // The first line names the program as it is called, with the sub-command.
        QString help = parser_.helpText();
        help = help.mid(help.indexOf(u'\n') + 1);
        QString usage = u"Kullanım: kolva-ayar-cli " + spec_.name + u" [seçenekler]";
        for (const QString& p : spec_.positional)
            usage += u' ' + p;
        std::fputs((usage + u'\n' + help).toUtf8().constData(), stdout);
        return kExitOk;
    }
    if (parser_.positionalArguments().size() != spec_.positional.size())
        return Usage(QStringLiteral("'%1' için %2 bekleniyor (kolva-ayar-cli %1 --help)")
                         .arg(spec_.name, spec_.positional.isEmpty()
                                              ? QStringLiteral("argüman verilmemesi")
                                              : spec_.positional.join(u' ')));

    if (spec_.out && parser_.isSet(QStringLiteral("partial")) &&
        !parser_.isSet(QStringLiteral("out")))
        return Usage(QStringLiteral("--partial yalnız --out ile kullanılır"));

    // Whatever escapes (a catalogue row that does not convert, a file that cannot be read)
    // ends the run with one line naming it, never with an abort.
    int status = kExitOk;
    try {
        status = Prepare();
        if (status != kExitOk)
            ;
        else if (spec_.name == u"models")
            status = Models();
        else if (spec_.name == u"settings")
            status = Settings();
        else if (spec_.name == u"read")
            status = Read();
        else if (spec_.name == u"write")
            status = Write();
        else if (spec_.name == u"diff")
            status = Diff();
        else if (spec_.name == u"report")
            status = Report();
        else if (spec_.name == u"history")
            status = History();
        else if (spec_.name == u"scan")
            status = Scan();
        else
            status = Command();
    } catch (const Error& e) {
        status = Usage(e.text());
    } catch (const std::exception& e) {
        status = Usage(QString::fromLocal8Bit(e.what()));
    }
    // A run a signal stopped says so, whatever it got done before.
    if (Stopped()) {
        ErrLine(QStringLiteral("kolva-ayar-cli: %1 ile durduruldu; sürmekte olan ayar "
                               "tamamlandı, sonrası gönderilmedi")
                    .arg(QString::fromLatin1(StopSignalName(StopSignal()))));
        return StopSignalStatus();
    }
    return status;
}

// The files: the window's configuration file and password file (or those of --config-dir)
// are copied into a private folder and the line options are applied to the copy, so the
// operations read exactly what the window would, with the overrides, and the user's files
// are never rewritten.
int TRun::Prepare() {
    const QString program = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("kolva-ayar")
#ifdef Q_OS_WIN
                                          + QStringLiteral(".exe")
#endif
                                );
    paths::SetExecutableOverride(program);
    if (parser_.isSet(QStringLiteral("config-dir"))) {
        const QString dir = parser_.value(QStringLiteral("config-dir"));
        if (!QFileInfo(dir).isDir()) return Usage(u"klasör bulunamadı: " + dir);
        paths::SetDataDirOverride(QFileInfo(dir).absoluteFilePath());
    }
    if (parser_.isSet(QStringLiteral("catalogue")))
        paths::SetCatalogueOverride(
            QFileInfo(parser_.value(QStringLiteral("catalogue"))).absoluteFilePath());

    const QString config = paths::ConfigFile();
    const QString password = paths::PasswordFile();
    RemoveLeftWorkFolders(QFileInfo(config).fileName());
    if (!MakeWorkFolder()) return Usage(QStringLiteral("geçici klasör oluşturulamadı"));
    paths::SetDataDirOverride(work_->path());
    // Messages name the user's own files, not the private copies.
    const QString own = QDir::toNativeSeparators(QFileInfo(config).absolutePath());
    const QString copies = QDir::toNativeSeparators(work_->path());
    const QString copiesPlain = work_->path();
    SetErrFilter([own, copies, copiesPlain](const QString& text) {
        return QString(text).replace(copies, own).replace(copiesPlain, own);
    });
    if (QFileInfo(config).isFile() &&
        !QFile::copy(config, QDir(work_->path()).filePath(QFileInfo(config).fileName())))
        return Usage(u"dosya okunamadı: " + QDir::toNativeSeparators(config));
    // The password file stays where it is: its password is read from there, nothing of it
    // is copied or written back.
    {
        const TIniFile passwordFile(password);
        cataloguePassword_ = passwordFile.Read(QStringLiteral("DB"), QStringLiteral("sifre"));
    }

    if (spec_.device) {
        struct Override {
            const char* option;
            keys::Key key;
        };
        // --port names a serial port or a server (a URL); either way it says which kind of
        // connection the run uses, whatever the configuration holds.
        if (parser_.isSet(QStringLiteral("port"))) {
            TPortSettings line;
            QString error;
            if (!ParseConnection(parser_.value(QStringLiteral("port")), &line, &error))
                return Usage(u"geçersiz --port değeri: " + error);
            IniWrite(keys::link.Section(), keys::link.Name(), LinkKindText(line.kind));
            if (line.Network()) {
                IniWrite(keys::host.Section(), keys::host.Name(), line.host);
                IniWrite(keys::tcpport.Section(), keys::tcpport.Name(),
                         QString::number(line.tcpPort));
            } else {
                // A path with a folder in it is taken as given, from the working folder (a
                // bare name is a device: ttyUSB0, COM3).
                if (line.port.contains(u'/') && QDir::isRelativePath(line.port))
                    line.port = QFileInfo(line.port).absoluteFilePath();
                IniWrite(keys::comport.Section(), keys::comport.Name(), line.port);
            }
        }
        const Override overrides[] = {
            {"baud", keys::baudrate},   {"data-bits", keys::databits},
            {"parity", keys::parity},   {"stop-bits", keys::stopbit},
            {"timeout", keys::timeout}, {"connect-timeout", keys::connecttimeout}};
        for (const Override& o : overrides) {
            const QString option = QString::fromLatin1(o.option);
            if (!parser_.isSet(option)) continue;
            const QString value = parser_.value(option);
            int v = 0;
            const bool whole = TryStrToInt(value, &v);
            // Values the line cannot have are refused with what it can have.
            QString allowed;
            if (option == u"baud" && (!whole || !BaudInRange(v)))
                allowed = u"hız " + BaudRangeText();
            else if (option == u"data-bits" && (!whole || v < 5 || v > 8))
                allowed = QStringLiteral("veri biti 5 ile 8 arasında olmalı");
            else if ((option == u"timeout" || option == u"connect-timeout") &&
                     (!whole || v <= 0 || v > kMaxTimeoutMs))
                allowed = u"zaman aşımı " + TimeoutRangeText();
            else if (option == u"parity" && !IsChoice(ParityChoices(), value))
                allowed = u"parite: " + ChoiceTexts(ParityChoices());
            else if (option == u"stop-bits" && !IsChoice(StopBitChoices(), value))
                allowed = u"dur biti: " + ChoiceTexts(StopBitChoices());
            if (!allowed.isEmpty())
                return Usage(
                    QStringLiteral("geçersiz --%1 değeri '%2': %3").arg(option, value, allowed));
            IniWrite(o.key.Section(), o.key.Name(), value);
        }
    }

    if (!ApplyFastReadOptions()) return kExitUsage;

    core_ = std::make_unique<TCore>(spec_.device && parser_.isSet(QStringLiteral("yes")));
    // Ctrl+C and SIGTERM press Iptal: the operation under way stops before its next setting
    // (the handler's flag is read there), and one that would start later starts stopped.
    if (spec_.device && spec_.name != u"scan" && parser_.isSet(QStringLiteral("no-identity-check")))
        core_->ops.SetIdentityCheckOverride(false);
    core_->state.SetOuterCancel(StopSignalFlag());
    OnStopSignal(&core_->state, [state = &core_->state] { state->mnCancelClick(); });
    // Unlike the window's Iptal, a stop signal does not cut the link's wait short: the
    // request in flight gets its answer or its time-outs, so that its outcome is known and
    // the companion, which ends right after, leaves no reply owed that a later run on the
    // line could meet. A second signal ends it at once.
    core_->link.SetCancelCheck({});
    if (spec_.device && parser_.isSet(QStringLiteral("log"))) {
        core_->log.chLog = true;
        core_->log.chLogAll = true;
        // One line each, whatever a device's bytes hold.
        QObject::connect(&core_->log, &TLog::LineAdded,
                         [](const QString& line) { ErrLine(Field(line)); });
    } else if (spec_.device) {
        // A line setting not used as written (a configuration value, a setting the port
        // refused) is named once a run, whatever the number of connections.
        QObject::connect(&core_->link, &TLink::SettingNote,
                         [this](const QString& text) { NoteOnce(text); });
    }
    return OpenCatalogue() ? kExitOk : kExitUsage;
}

bool TRun::OpenCatalogue() {
    const QString path = paths::CatalogueFile();
    if (!QFileInfo(path).isFile()) {
        ErrLine(u"kolva-ayar-cli: katalog bulunamadı: " + QDir::toNativeSeparators(path));
        return false;
    }
    try {
        // The companion never changes the catalogue (no migration: a missing writecmd
        // column reads as NULL).
        core_->fm.DBBaglan(path, true, cataloguePassword_);
    } catch (const Error& e) {
        Usage(e.text());
        return false;
    }
    core_->ops.FillModelList();
    return true;
}

bool TRun::CheckModel(const QString& model) {
    if (model.isEmpty()) {
        Usage(QStringLiteral("--model gerekli"));
        return false;
    }
    if (!core_->ops.ModelList().contains(model, Qt::CaseInsensitive)) {
        Usage(u"model katalogda yok: " + model);
        return false;
    }
    return true;
}

bool TRun::CheckAddress(const QString& text) {
    int v = 0;
    if (text.isEmpty()) {
        Usage(QStringLiteral("--address gerekli"));
        return false;
    }
    QList<int> list;
    QString error;
    if (!ParseAddressList(text, &list, &error) || list.size() != 1 || !TryStrToInt(text, &v)) {
        Usage(u"geçersiz adres '" + text + u"' (1..255)");
        return false;
    }
    return true;
}

bool TRun::LinkFailed(int messagesBefore) const {
    const TRunResult& r = core_->ops.LastResult();
    if (r.failed) return true;
    // Another model's device (or one not recognised as the model): refused, the message
    // already on stderr.
    if (r.status == TRunStatus::WrongDevice) return true;
    // The box's text, on stderr already, says why and what to do.
    for (int i = messagesBefore; i < core_->host.Messages().size(); ++i)
        if (core_->host.Messages().at(i).startsWith(TLink::OpenFailedMessage())) return true;
    return r.message == u"Bağlantı Sağlanamadı";
}

int TRun::Models() {
    for (const QString& m : core_->ops.ModelList())
        OutLine(m);
    return kExitOk;
}

int TRun::Settings() {
    const QString model = parser_.positionalArguments().at(0);
    if (!CheckModel(model)) return kExitUsage;
    // Every row is read before anything is printed: a row that does not convert ends the
    // listing with its message alone.
    QStringList lines;
    catalogue_rows::TCursor rows(core_->fm, catalogue_rows::qkGrid, model, false);
    if (rows.Open())
        for (; !rows.Eof(); rows.Next()) {
            const catalogue_rows::TSettingRow s = rows.Row();
            const QString key =
                QString::number(s.group) + u'_' + (s.regOk ? QString::number(s.reg) : s.regText);
            lines << Line({QString::number(s.group), key, s.caption, s.type.Name(), s.minText,
                           s.maxText, s.decimalText, QString::number(s.readonly), s.def});
        }
    for (const QString& line : lines)
        OutLine(line);
    return kExitOk;
}

QList<TRun::TExpected> TRun::GridValues(catalogue_rows::TQueryKind kind) {
    QList<TExpected> out;
    // A report of what the grid holds: no progress, no log lines, the settings the grid does
    // not show (or shows for another row of the same key) left out.
    TSettingsWalk walk(core_->ops.Context(), {.query = kind,
                                              .model = core_->grid.ModelName(),
                                              .lookup = TGridLookup::PassOver,
                                              .guarded = false});
    walk.Run([&](TSetting& s) {
        out.append(
            {s.meta->key, s.meta->caption, s.meta->type, s.gridRow->ValueText(), s.meta->decimal});
    });
    return out;
}

void TRun::Restore(const QList<TExpected>& values) {
    for (const TExpected& e : values)
        if (TGridRow* row = core_->grid.FindRow(u"row_" + e.key))
            core_->grid.SetValue(row, e.value);
}

bool TRun::LoadFile(const QString& path, catalogue_rows::TQueryKind kind, TFile* file) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        Usage(u"dosya bulunamadı: " + shown);
        return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    std::optional<TSnapshotReader> reader;
    try {
        reader.emplace(absolute);
    } catch (const SnapshotError& e) {
        Usage(e.text());
        return false;
    }
    QString why;
    if (!reader->IsSnapshot(&why)) {
        Usage(QStringLiteral("bir ayar dosyası değil: %1 (%2)").arg(shown, why));
        return false;
    }
    // A section or an entry written twice leaves open which value is meant: nothing is
    // chosen without a word.
    if (const QList<TIniRepeat>& repeats = reader->Repeats(); !repeats.isEmpty()) {
        for (const TIniRepeat& r : repeats)
            ErrLine(QStringLiteral("kolva-ayar-cli: %1: %2 iki kez yazılmış: satır %3 ve satır %4")
                        .arg(shown, r.key.isEmpty() ? QString(u"[" + r.section + u"] bölümü")
                                                    : QString(u"[" + r.section + u"] " + r.key))
                        .arg(r.firstLine)
                        .arg(r.line));
        Usage(QStringLiteral("dosya kullanılamaz, cihaza hiçbir şey gönderilmedi: %1 (%2 yerde "
                             "iki kez yazılmış bölüm ya da kayıt; hangi değerin geçerli olduğu "
                             "belli değil)")
                  .arg(shown)
                  .arg(repeats.size()));
        return false;
    }
    // The file's model, in the catalogue's spelling.
    const QString named = reader->Ini().Read(snapshot::DeviceSection(), snapshot::DeviceKey());
    QString model;
    for (const QString& m : core_->ops.ModelList())
        if (m.compare(named, Qt::CaseInsensitive) == 0) model = m;
    if (model.isEmpty()) {
        Usage(QStringLiteral("dosyadaki model katalogda yok: %1 (%2)").arg(named, shown));
        return false;
    }
    if (parser_.isSet(QStringLiteral("model"))) {
        const QString wanted = parser_.value(QStringLiteral("model"));
        if (!CheckModel(wanted)) return false;
        if (wanted.compare(model, Qt::CaseInsensitive) != 0) {
            Usage(QStringLiteral("dosya %1 modeline ait, --model %2 verildi: %3")
                      .arg(model, wanted, shown));
            return false;
        }
    }
    file->path = path;
    QStringList problems;
    reader->Info(&file->info, &problems);
    for (const QString& problem : problems)
        ErrLine(QStringLiteral("kolva-ayar-cli: uyarı: %1: [%2] bölümünde okunamayan değer: %3 "
                               "(değerlerin okunduğu cihaz bilinmiyor sayılır)")
                    .arg(shown, snapshot_info::Section(), problem));
    file->failed = QSet<QString>(file->info.source.failed.begin(), file->info.source.failed.end());

    // Every value the run would send or compare is in the file: a missing entry, or a number
    // that is no number in either notation, would reach the device as an invented 0 or "".
    QHash<QString, QString> values;
    QStringList bad;
    TSettingsWalk walk(
        core_->ops.Context(),
        {.query = kind, .model = model, .lookup = TGridLookup::None, .guarded = false});
    walk.Run([&](TSetting& s) {
        if (file->failed.contains(s.meta->key)) return;
        const QString group = QString::number(s.meta->group);
        bool found = false;
        const QString entry = reader->Entry(group, s.meta->key, &found);
        const QString where =
            u"[" + snapshot::SectionName(group) + u"] " + snapshot::KeyName(s.meta->key);
        if (!found) {
            bad << where + u": yok";
            return;
        }
        QString value = entry;
        if (s.meta->type.Known() && !s.meta->type.IsText() &&
            !TryStrToFloatAnySeparator(entry, nullptr, &value)) {
            bad << where + u": '" + Field(entry) + u"' bir sayı değil";
            return;
        }
        values.insert(s.meta->key, value);
    });
    if (!bad.isEmpty()) {
        for (const QString& line : bad)
            ErrLine(QStringLiteral("kolva-ayar-cli: %1: %2").arg(shown, line));
        Usage(QStringLiteral("dosya kullanılamaz, cihaza hiçbir şey gönderilmedi: %1 (%2 hatalı "
                             "ayar)")
                  .arg(shown)
                  .arg(bad.size()));
        return false;
    }

    // Loaded as Aç loads it (the file's model wins), the file left as it is; then each
    // number in the user's notation.
    const int before = int(core_->host.Messages().size());
    mnOpenClick(
        core_->ops, [&] { return absolute; }, TOpenOptions{.writeBack = false});
    core_->host.EndProgress();
    // A catalogue error is shown by the operation itself and names the row.
    if (core_->ops.LastResult().failed || core_->host.Messages().size() > before) return false;
    return true;
}

int TRun::Read() {
    const QString model = parser_.value(QStringLiteral("model"));
    const QString address = parser_.value(QStringLiteral("address"));
    if (!CheckModel(model) || !CheckAddress(address)) return kExitUsage;
    TDeviceOperations& ops = core_->ops;
    ops.SetDeviceText(model);
    ops.SetAddressText(address);
    const int before = int(core_->host.Messages().size());
    ops.mnReadClick();
    core_->host.EndProgress();
    if (LinkFailed(before)) return kExitUsage;
    // The settings that were read, on stdout; those that were not, on stderr: a value the
    // device did not give is never printed as one.
    const QStringList failed = ops.Source().failed;
    for (const TExpected& e : GridValues(catalogue_rows::qkRead))
        if (failed.contains(e.key))
            ErrLine(u"okunamadı: " + Line({e.key, e.caption}));
        else
            OutLine(Line({e.key, e.caption, e.value}));
    const TRunResult result = ops.LastResult();
    ErrLine(result.message);
    const bool complete = result.errors == 0 && !result.cancelled && failed.isEmpty();
    if (parser_.isSet(QStringLiteral("out"))) {
        const QString out = QFileInfo(parser_.value(QStringLiteral("out"))).absoluteFilePath();
        const bool partial = parser_.isSet(QStringLiteral("partial"));
        if (!complete && !partial) {
            ErrLine(QStringLiteral("kolva-ayar-cli: okunamayan ayarlar var, dosya yazılmadı: %1 "
                                   "(--partial ile okunanlar kaydedilir)")
                        .arg(QDir::toNativeSeparators(out)));
            return kExitFailed;
        }
        mnSaveClick(ops, [&] { return out; });
        core_->host.EndProgress();
        if (ops.LastResult().failed) return kExitUsage;
    }
    return complete ? kExitOk : kExitFailed;
}

int TRun::Write() {
    QList<int> addresses;
    QString error;
    const QString list = parser_.value(QStringLiteral("address"));
    if (list.isEmpty()) return Usage(QStringLiteral("--address gerekli"));
    if (!ParseAddressList(list, &addresses, &error)) return Usage(error);
    if (!parser_.isSet(QStringLiteral("yes")) && !TConsoleHost::StdinIsTerminal())
        return Usage(QStringLiteral("onay gerekiyor: terminal yok, --yes verin"));
    const QString reportDir = parser_.value(QStringLiteral("report-dir"));
    if (!reportDir.isEmpty() && !QFileInfo(reportDir).isDir())
        return Usage(u"klasör bulunamadı: " + reportDir);
    TFile source;
    if (!LoadFile(parser_.positionalArguments().at(0), catalogue_rows::qkWrite, &source))
        return kExitUsage;

    TDeviceOperations& ops = core_->ops;
    const bool verify = parser_.isSet(QStringLiteral("verify"));
    // The window's "Toplu Yaz" and this write are one core: each address in turn, its model
    // checked, (with --backup) its values saved, the file's values written, stored, (with
    // --verify) read back. Device-specific settings go only back to the device the file was
    // read from (never anywhere when that is not known), unless asked for; so do the settings
    // that change how a device is reached, which then go last.
    TBatchOptions options{.operation = QString(),
                          .backup = parser_.isSet(QStringLiteral("backup")),
                          .verify = verify,
                          .home = source.info.source.address,
                          .everywhere = parser_.isSet(QStringLiteral("include-device-settings")),
                          .leaveOutComm = false,
                          .failedInSource = source.failed,
                          .confirmEach = true};
    if (!reportDir.isEmpty())
        options.report = [&](const TBatchDevice& device, QString* why) {
            const TReport report = report::CollectBatchReport(ops, device);
            // Never over another report (two runs in one minute, one of the same device).
            const QString path = report::FreeFileName(reportDir, report.model, report.address,
                                                      report.created, QStringLiteral("pdf"));
            return report::WriteReport(report, path, why) ? path : QString();
        };
    QList<TBatchTarget> targets;
    for (int address : addresses)
        targets.append({address, 0});

    int failures = 0;
    bool refused = false, declined = false, noLine = false;
    const int before = int(core_->host.Messages().size());
    const auto printed = [&](const TBatchDevice& device) {
        core_->host.EndProgress();
        const int address = device.target.address;
        const QString prefix = QStringLiteral("Adres %1: ").arg(address);
        const TRunResult& result = device.run;
        switch (device.state) {
        case TBatchDevice::TState::Refused:
            // The message is on stderr already (the refusal of another model).
            refused = true;
            ErrLine(prefix + device.message);
            return;
        case TBatchDevice::TState::Declined:
            declined = true;
            return;
        case TBatchDevice::TState::NoConnection:
            noLine = true;
            return;
        case TBatchDevice::TState::BackupFailed:
            ++failures;
            ErrLine(prefix + device.message);
            return;
        default:
            break;
        }
        if (!device.backupFile.isEmpty())
            ErrLine(prefix + u"yedek: " + QDir::toNativeSeparators(device.backupFile));
        // Ended before anything was written to it (its model check or its backup): its own
        // message, and a failure unless Iptal ended it.
        if ((device.state == TBatchDevice::TState::Cancelled ||
             device.state == TBatchDevice::TState::LineLost ||
             device.state == TBatchDevice::TState::NotReached) &&
            result.outcomes.isEmpty() && !result.store.sent) {
            if (device.state != TBatchDevice::TState::Cancelled) ++failures;
            ErrLine(prefix + device.message);
            return;
        }

        // Every setting not written, one line each.
        int ruleSkips = 0;
        for (const TSettingOutcome& o : result.outcomes) {
            QString what;
            switch (o.kind) {
            case TOutcomeKind::Written:
                continue;
            case TOutcomeKind::Failed:
                what = QStringLiteral("yazılamadı");
                break;
            case TOutcomeKind::Refused:
                what = QStringLiteral("reddedildi");
                break;
            case TOutcomeKind::SkippedRule:
                ++ruleSkips;
                what = QStringLiteral("yazılmadı (kural)");
                break;
            case TOutcomeKind::SkippedReadOnly:
                what = QStringLiteral("yazılmadı (salt okunur)");
                break;
            case TOutcomeKind::SkippedDeviceSetting:
                what = QStringLiteral("yazılmadı (cihaza özel ayar)");
                break;
            case TOutcomeKind::SkippedFailedInSource:
                what = QStringLiteral("yazılmadı (dosyada değeri yok, kaynakta okunamamıştı)");
                break;
            case TOutcomeKind::SkippedNoValue:
                what = QStringLiteral("yazılmadı (değeri yok)");
                break;
            case TOutcomeKind::NotReached:
                what = QStringLiteral("yazılmadı (hat kesildi)");
                break;
            }
            ErrLine(prefix + what + u": " + Line({o.key, o.caption, o.reason}));
        }
        if (result.store.sent && !result.store.ok)
            ErrLine(prefix + QStringLiteral("kaydetme komutu (register %1) onaylanmadı: yazılan "
                                            "ayarlar kalıcı olarak saklanmamış olabilir")
                                 .arg(result.store.reg));
        // Where the device answers after its address or line changed.
        const TContactOutcome& contact = result.contact;
        if (contact.where == TContactOutcome::TWhere::New)
            ErrLine(prefix + (contact.newLine.baudrate.isEmpty()
                                  ? QStringLiteral("cihaz artık adres %1 ile cevap veriyor")
                                        .arg(contact.newAddress)
                                  : QStringLiteral("cihaz artık adres %1, %2 bit/s ile cevap "
                                                   "veriyor")
                                        .arg(contact.newAddress)
                                        .arg(contact.newLine.baudrate)));
        else if (contact.where == TContactOutcome::TWhere::Old)
            ErrLine(prefix + QStringLiteral("Hata! cihaz yeni haberleşme ayarlarıyla cevap "
                                            "vermedi; eski ayarlarla (adres %1%2) cevap veriyor")
                                 .arg(contact.oldAddress)
                                 .arg(contact.oldLine.baudrate.isEmpty()
                                          ? QString()
                                          : u", " + contact.oldLine.baudrate + u" bit/s"));
        ErrLine(prefix + result.message);
        if (!device.reportFile.isEmpty())
            ErrLine(prefix + u"rapor: " + QDir::toNativeSeparators(device.reportFile));
        else if (options.report)
            ErrLine(prefix + device.message);
        // A setting a rule kept back was not written: the copy is not complete.
        if (ruleSkips > 0)
            ErrLine(prefix +
                    QStringLiteral("Hata! %1 ayar kurala uymadığı için yazılmadı.").arg(ruleSkips));
        // Mismatches and settings not read back are errors of the write's own count.
        failures += result.errors + ruleSkips;
        if (result.cancelled) ++failures;
        if (options.report && device.reportFile.isEmpty()) ++failures;
        if (!verify || !result.verified) return;
        // Every written setting whose value did not stick, on stdout; one not read back, or
        // not written at all, on stderr (its value on the device is not known, so none is
        // printed). Neither is ever an "OK!".
        int differences = 0;
        int unverified = 0;
        int stopped = 0; // the read-back was stopped before them: not a failure of the device
        for (const TSettingOutcome& o : result.outcomes) {
            if (o.verify == TVerifyKind::NotVerified) {
                ++stopped;
                ErrLine(prefix + u"doğrulanmadı (geri okuma durduruldu): " +
                        Line({o.key, o.caption}));
            } else if (o.verify == TVerifyKind::Mismatch) {
                ++differences;
                OutLine(QString::number(address) + u'\t' +
                        Line({o.key, o.caption, o.value, o.deviceValue}));
            } else if (o.verify == TVerifyKind::NotRead) {
                ++unverified;
                ErrLine(prefix + u"doğrulanamadı (geri okunamadı): " + Line({o.key, o.caption}));
            } else if (o.kind == TOutcomeKind::Failed || o.kind == TOutcomeKind::NotReached) {
                ++unverified;
                ErrLine(prefix + u"doğrulanamadı (yazılamadı): " + Line({o.key, o.caption}));
            }
        }
        ErrLine(prefix +
                (differences > 0 ? u"Hata! Doğrulamada farklı değerler bulundu: " +
                                       QString::number(differences) + u" Hata"
                 : unverified > 0 ? u"Hata! Doğrulamada okunamayan ayarlar var: " +
                                        QString::number(unverified) + u" Hata"
                 : stopped > 0
                     ? QStringLiteral("Doğrulama durduruldu: %1 ayar doğrulanmadı.").arg(stopped)
                     : QStringLiteral("OK! Doğrulama tamamlandı.")));
    };
    TBatchWrite(ops, options).Run(targets, printed);
    core_->host.EndProgress();
    if (declined) {
        ErrLine(QStringLiteral("kolva-ayar-cli: yazma onaylanmadı"));
        return kExitUsage;
    }
    if (noLine || LinkFailed(before)) {
        LinkFailed(before); // the port's own reason
        return kExitUsage;
    }
    if (refused) return kExitUsage;
    return failures > 0 ? kExitFailed : kExitOk;
}

int TRun::Diff() {
    const QString address = parser_.value(QStringLiteral("address"));
    if (!CheckAddress(address)) return kExitUsage;
    TFile source;
    if (!LoadFile(parser_.positionalArguments().at(0), catalogue_rows::qkGrid, &source))
        return kExitUsage;
    TDeviceOperations& ops = core_->ops;
    ops.SetAddressText(address);
    const int before = int(core_->host.Messages().size());
    // "Karşılaştır": the device read beside the file's values, which stay in the grid.
    ops.mnCompareClick();
    core_->host.EndProgress();
    if (LinkFailed(before)) return kExitUsage;
    const TRunResult result = ops.LastResult();
    int differences = 0;
    for (const TCompareRow& r : ops.LastComparison().rows) {
        // A setting the file holds no value of (not read where it came from) is not
        // compared; one the device did not give is never compared as a made-up value.
        if (source.failed.contains(r.key))
            ErrLine(u"karşılaştırılmadı (dosyada değeri yok): " + Line({r.key, r.caption}));
        else if (!r.deviceRead)
            ErrLine(u"okunamadı: " + Line({r.key, r.caption}));
        else if (r.state != TCompareState::Same) {
            ++differences;
            OutLine(Line({r.key, r.caption, r.gridValue, r.deviceValue}));
        }
    }
    if (result.errors > 0 || result.cancelled) ErrLine(result.message);
    return differences > 0 || result.errors > 0 || result.cancelled ? kExitFailed : kExitOk;
}

int TRun::Command() {
    const QString model = parser_.value(QStringLiteral("model"));
    const QString address = parser_.value(QStringLiteral("address"));
    if (!CheckModel(model) || !CheckAddress(address)) return kExitUsage;
    TDeviceOperations& ops = core_->ops;
    ops.SetDeviceText(model);
    ops.SetAddressText(address);
    ops.UpdateCommandList(model);
    const QString wanted = parser_.positionalArguments().at(0);
    int id = 0;
    for (const TCommandEntry& e : ops.Commands().Entries())
        if (QString::number(e.id) == wanted.trimmed() ||
            e.caption.compare(wanted.trimmed(), Qt::CaseInsensitive) == 0) {
            id = e.id;
            break;
        }
    if (id == 0) {
        QStringList known;
        for (const TCommandEntry& e : ops.Commands().Entries())
            known << QString::number(e.id) + u" " + e.caption;
        return Usage(u"komut bulunamadı: " + wanted + u" (komutlar: " + known.join(u", ") + u")");
    }
    ops.Commands().SetCurrentValue(id);
    const int before = int(core_->host.Messages().size());
    ops.mnRunCommandClick();
    if (LinkFailed(before)) return kExitUsage;
    const TRunResult result = ops.LastResult();
    ErrLine(result.message);
    return result.errors > 0 ? kExitFailed : kExitOk;
}

// The report of a device read (--address) or of a settings file (--file).
int TRun::Report() {
    const QString model = parser_.value(QStringLiteral("model"));
    const QString address = parser_.value(QStringLiteral("address"));
    const QString file = parser_.value(QStringLiteral("file"));
    const QString out = parser_.value(QStringLiteral("out"));
    if (address.isEmpty() == file.isEmpty())
        return Usage(QStringLiteral("--address veya --file gerekli (ikisi birden değil)"));
    if (out.isEmpty()) return Usage(QStringLiteral("--out gerekli"));
    TDeviceOperations& ops = core_->ops;
    if (!address.isEmpty()) {
        if (!CheckModel(model) || !CheckAddress(address)) return kExitUsage;
        ops.SetDeviceText(model);
        ops.SetAddressText(address);
        const int before = int(core_->host.Messages().size());
        ops.mnReadClick();
        core_->host.EndProgress();
        if (LinkFailed(before)) return kExitUsage;
        const TRunResult result = ops.LastResult();
        ErrLine(result.message);
        // A setting that could not be read has no value to report.
        if (result.errors > 0 || result.cancelled) {
            ErrLine(QStringLiteral("kolva-ayar-cli: okunamayan ayarlar olduğu için rapor "
                                   "yazılmadı"));
            return kExitFailed;
        }
    } else {
        // Checked as write checks a file (of --model when given, a value for every setting
        // it does not list as not read), and loaded as Aç loads it.
        TFile source;
        ops.SetAddressText(QString());
        if (!LoadFile(file, catalogue_rows::qkGrid, &source)) return kExitUsage;
    }
    const QString path = QFileInfo(out).absoluteFilePath();
    QString error;
    const TReportOptions options{.showPasswords = parser_.isSet(QStringLiteral("show-passwords"))};
    TReport collected = report::CollectReport(ops, options);
    report::AddParty(collected, {.customer = parser_.value(QStringLiteral("customer")).trimmed(),
                                 .site = parser_.value(QStringLiteral("site")).trimmed(),
                                 .panel = parser_.value(QStringLiteral("panel")).trimmed()});
    if (!report::WriteReport(collected, path, &error)) {
        ErrLine(u"kolva-ayar-cli: rapor kaydedilemedi: " + error);
        return kExitUsage;
    }
    ErrLine(u"Rapor kaydedildi: " + QDir::toNativeSeparators(path));
    return kExitOk;
}

// The change history, oldest first, of every model and address or of those given.
int TRun::History() {
    const QString model = parser_.value(QStringLiteral("model"));
    const QString address = parser_.value(QStringLiteral("address"));
    if (!address.isEmpty() && !CheckAddress(address)) return kExitUsage;
    QList<THistoryRecord> records;
    int bad = 0;
    QString error;
    if (!core_->history.Read(&records, &bad, &error)) {
        ErrLine(u"kolva-ayar-cli: " + error);
        return kExitUsage;
    }
    for (const THistoryRecord& r : records) {
        if (!model.isEmpty() && r.model.compare(model, Qt::CaseInsensitive) != 0) continue;
        if (!address.isEmpty() && QString::number(r.address) != address.trimmed()) continue;
        // The token that links a line to its outcome is the file's business; the connection
        // follows for a device reached over the network.
        QStringList fields = THistory::Fields(r).mid(0, 9);
        if (!r.connection.isEmpty()) fields << r.connection;
        OutLine(Line(fields));
    }
    if (bad > 0)
        ErrLine(QStringLiteral("kolva-ayar-cli: %1: %2 satır okunamadı")
                    .arg(QDir::toNativeSeparators(core_->history.FileName()))
                    .arg(bad));
    return kExitOk;
}

// --- Block reads and the bus scan ------------------------------------------------------------

void TRun::AddFastReadOptions() {
    if (spec_.name != u"read" && spec_.name != u"write" && spec_.name != u"diff") return;
    parser_.addOption({"fast", "Hızlı okuma: yan yana ayarları blok halinde okur."});
    parser_.addOption({"no-fast", "Her ayarı ayrı istekle okur (yapılandırmaya bakmadan)."});
    parser_.addOption(
        {"fast-gap", "Hızlı okumada bir blokta atlanabilecek kullanılmayan register sayısı.", "N"});
    parser_.addOption(
        {"fast-max", "Hızlı okumada bir bloğun en çok register sayısı (1..125).", "N"});
}

bool TRun::ApplyFastReadOptions() {
    if (spec_.name != u"read" && spec_.name != u"write" && spec_.name != u"diff") return true;
    const bool on = parser_.isSet(QStringLiteral("fast"));
    const bool off = parser_.isSet(QStringLiteral("no-fast"));
    if (on && off) {
        Usage(QStringLiteral("--fast ile --no-fast birlikte verilemez"));
        return false;
    }
    if (on || off)
        IniWrite(keys::fastread.Section(), keys::fastread.Name(),
                 on ? QStringLiteral("1") : QStringLiteral("0"));
    struct Number {
        const char* option;
        keys::Key key;
        int lo, hi;
    };
    for (const Number& n : {Number{"fast-gap", keys::fastgap, 0, kMaxReadCount - 1},
                            Number{"fast-max", keys::fastmax, 1, kMaxReadCount}}) {
        const QString option = QString::fromLatin1(n.option);
        if (!parser_.isSet(option)) continue;
        const QString value = parser_.value(option);
        int v = 0;
        if (!TryStrToInt(value, &v) || v < n.lo || v > n.hi) {
            Usage(QStringLiteral("geçersiz --%1 değeri '%2' (%3..%4)")
                      .arg(option, value)
                      .arg(n.lo)
                      .arg(n.hi));
            return false;
        }
        IniWrite(n.key.Section(), n.key.Name(), QString::number(v));
    }
    return true;
}

void TRun::AddScanOptions() {
    if (spec_.name != u"scan") return;
    parser_.addOption(
        {"address", "Aranacak adresler, ör. 1-247 (varsayılan) ya da 1,5,10-20.", "LISTE"});
    parser_.addOption({"bauds",
                       "Denenecek hızlar, ör. 9600,19200 (varsayılan: --baud ya da yapılandırma).",
                       "LISTE"});
    parser_.addOption(
        {"register",
         "Her adreste okunacak register (varsayılan: modelin ilk ayarınınki, model yoksa 1).",
         "R"});
}

int TRun::Scan() {
    TScanOptions options;
    QString error;
    if (parser_.isSet(QStringLiteral("address"))) {
        if (!ParseAddressList(parser_.value(QStringLiteral("address")), &options.addresses, &error))
            return Usage(error);
    } else {
        options.addresses = TScanOptions::DefaultAddresses();
    }
    // The line as the window's "Baglan" would open it; over the network each address is
    // asked once (the gateway sets the bus's speed).
    TLink& link = core_->link;
    link.Baglan(false);
    QStringList notes;
    options.line = TPortSettings::FromConfiguration(&notes);
    for (const QString& note : notes)
        NoteOnce(note);
    if (options.line.Network() && parser_.isSet(QStringLiteral("bauds")))
        return Usage(u"--bauds yalnız seri port için; " + options.line.Describe() +
                     u" üzerinde hızı ağ geçidi belirler");
    const QString bauds =
        parser_.isSet(QStringLiteral("bauds"))
            ? parser_.value(QStringLiteral("bauds"))
            : IniRead(keys::baudrate.Section(), keys::baudrate.Name(), keys::baudrate.Default());
    if (!ParseBaudList(bauds, &options.bauds, &error))
        return Usage(u"geçersiz hız listesi '" + bauds + u"': " + error);
    options.timeoutMs = 100;
    if (parser_.isSet(QStringLiteral("timeout")))
        options.timeoutMs = StrToInt(parser_.value(QStringLiteral("timeout")));
    const QString model = parser_.value(QStringLiteral("model"));
    if (!model.isEmpty() && !CheckModel(model)) return kExitUsage;
    if (parser_.isSet(QStringLiteral("register"))) {
        int reg = 0;
        const QString text = parser_.value(QStringLiteral("register"));
        if (!TryStrToInt(text, &reg) || !RegisterInRange(reg))
            return Usage(u"geçersiz --register değeri '" + text + u"' (1..65536)");
        options.reg = reg;
    } else if (!model.isEmpty()) {
        options.reg = ScanRegisterFor(core_->ops, model);
    }
    options.likely = model;

    const int before = int(core_->host.Messages().size());
    const QList<TScanHit> hits =
        ScanBus(core_->ops, options, {.found = [](const TScanHit& hit) {
                    OutLine(Line({QString::number(hit.address), QString::number(hit.baud),
                                  hit.Answer(), hit.Model(), hit.Serial()}));
                }});
    core_->host.EndProgress();
    if (LinkFailed(before)) return kExitUsage;
    const TRunResult result = core_->ops.LastResult();
    ErrLine(result.message);
    return hits.isEmpty() || result.errors > 0 || result.cancelled ? kExitFailed : kExitOk;
}

} // namespace

bool NeedsGui(const QStringList& args) {
    // The PDF report needs the fonts of a GUI application.
    return args.size() > 1 &&
           (args.at(1) == u"report" ||
            (args.at(1) == u"write" && std::any_of(args.begin(), args.end(), [](const QString& a) {
                 return a.startsWith(QStringLiteral("--report-dir"));
             })));
}

int Run(const QStringList& args) {
    return TRun(args).Exec();
}

} // namespace kolva::cli
