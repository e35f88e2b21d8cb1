/*
 * Feeds one fuzz input into a scratch SQLite catalogue and runs the code that reads it. A single
 * static rig is built on the first call. It makes a temporary data directory holding the settings
 * and info tables, seeds the ini keys, connects the database object and wires the link, grid,
 * state and operations objects together. Each call then replaces the settings rows inside one
 * transaction, with most columns drawn from the input. It runs the new-grid action and checks its
 * postconditions, then runs two command-line listings against the same file.
 */
#include "FuzzCatalogue.h"

#include "Cli.h"
#include "FakeHost.h"
#include "FuzzInput.h"
#include "catalogue/Module.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

namespace kolva::fuzz {

namespace {

const QString kModel = QStringLiteral("F");

struct TRig {
    // The comma expression calls ScratchInMemory() before any later member is built, since members
    // initialise in declaration order; the bool itself just holds true.
    bool inMemory = (ScratchInMemory(), true);
    QTemporaryDir dir;
    QString path;
    test::FakeHost host;
    TLog log;
    std::unique_ptr<TLink> link;
    std::unique_ptr<Tfm> fm;
    TSettingsGrid grid;
    TOperationState state;
    std::unique_ptr<TDeviceOperations> ops;
    // Becomes true only if the file, both tables, the info row and the connection all succeed; the
    // fuzz entry refuses to run otherwise.
    bool ok = false;

    TRig() {
        paths::SetDataDirOverride(dir.path());
        path = dir.filePath(QStringLiteral("catalogue.sqlite"));
        {
            // The braces end this handle before removeDatabase, which Qt expects to be called with
            // no QSqlDatabase copies of that connection still alive.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz-make"));
            db.setDatabaseName(path);
            ok = db.open() && QSqlQuery(db).exec(sql::CreateSettingsTable()) &&
                 QSqlQuery(db).exec(sql::CreateInfoTable()) &&
                 QSqlQuery(db).exec(
                     QStringLiteral("INSERT INTO catalogue_info (password) VALUES ('fuzz')"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fuzz-make"));
        // Every key the runs read is there, so that no run writes a default back (each write
        // is flushed to disk, which would make the fuzzer crawl).
        IniWrite(QStringLiteral("DB"), QStringLiteral("sifre"), QStringLiteral("fuzz"),
                 paths::PasswordFile());
        for (const QString& name :
             {paths::ConfigFile(), dir.filePath(QStringLiteral("kolva-ayar.ini"))})
            IniWrite(QStringLiteral("AYAR"), QStringLiteral("chcollapse"), QStringLiteral("0"),
                     name);
        host.realSleep = false;
        link = std::make_unique<TLink>(log, host);
        fm = std::make_unique<Tfm>(&host);
        fm->ShowSqlErrors = false;
        try {
            // A thrown Error clears ok instead of escaping from the static rig's construction.
            fm->DBBaglan(path);
        } catch (const Error&) {
            ok = false;
        }
        // A scratch file: no waiting for the disk on every change.
        QSqlQuery(fm->DB()).exec(QStringLiteral("PRAGMA synchronous = OFF"));
        QSqlQuery(fm->DB()).exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        // Built last because it takes references to the members above, so each must already exist.
        ops = std::make_unique<TDeviceOperations>(host, log, *link, *fm, grid, state);
        ops->SetDeviceText(kModel);
    }
};

// Picks a column value of mixed kind: a next byte of 0 mod 4 gives text bounded by 12, 1 gives a
// null, and 2 or 3 give a number, so byte 6 yields a number.
QVariant NumberOrText(TInput& in) {
    switch (in.Next() % 4) {
    case 0:
        return in.Text(12);
    case 1:
        return QVariant();
    default:
        return in.Number();
    }
}

} // namespace

void FuzzCatalogueInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the directory, database and objects outlive each input; only the settings rows
    // are replaced per call.
    static TRig rig;
    Require(rig.ok, "the scratch catalogue is ready");
    TInput in(data, size);
    // One transaction covers the delete and every insert, so the old rows and the new ones change
    // together.
    rig.fm->DB().transaction();
    QSqlQuery(rig.fm->DB()).exec(QStringLiteral("DELETE FROM settings"));
    static const char* const types[] = {"integer", "signedint",  "long",  "double",
                                        "string",  "stringswap", "combo", ""};
    const int rows = 1 + in.Next() % 12;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t flags = in.Next();
        // With bit 0 set, ids fall in 0..7 and may repeat; exec's result is ignored, so fewer rows
        // than rows can land, hence the at-most check below.
        const int id = (flags & 1) ? in.Next() % 8 : r + 1; // the same id twice is refused
        const QString caption = in.Text(30);
        const QString reg = (flags & 2) ? in.Text(8) : QString::number(in.Number());
        const std::uint8_t typeChoice = in.Next();
        QSqlQuery insert(rig.fm->DB());
        insert.prepare(QStringLiteral(
            "INSERT INTO settings (id, device, command, \"group\", group_caption, caption, "
            "\"register\", type, \"min\", \"max\", \"decimal\", readonly, hint, \"default\", "
            "combo, writecmd) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(id);
        // Bit 2 swaps in an input device name, so the row may not belong to model F.
        insert.addBindValue((flags & 4) ? in.Text(4) : kModel);
        insert.addBindValue((flags & 8) ? QVariant(1) : NumberOrText(in));
        insert.addBindValue(NumberOrText(in));
        insert.addBindValue(in.Text(16));
        // Bits 4 and 5 store caption and register as plain text; otherwise each is enciphered with
        // a key derived from the row id.
        insert.addBindValue((flags & 16) ? caption : EncryptField(caption, CaptionKey(id)));
        insert.addBindValue((flags & 32) ? reg : EncryptField(reg, RegisterKey(id)));
        // Bytes below 224 pick a known type name by typeChoice % 8, e.g. 13 gives "stringswap" and
        // 7 the empty name; 224 and above take input text.
        insert.addBindValue(typeChoice < 224 ? QString::fromLatin1(types[typeChoice % 8])
                                             : in.Text(10));
        insert.addBindValue(NumberOrText(in));
        insert.addBindValue(NumberOrText(in));
        insert.addBindValue(NumberOrText(in));
        insert.addBindValue(NumberOrText(in));
        insert.addBindValue(in.Text(20));
        insert.addBindValue((flags & 64) ? in.Text(10) : QString::number(in.Number()));
        insert.addBindValue((flags & 128) ? in.Text(40)
                                          : QStringLiteral("0:Kapalı;1:Açık;<2>:İki"));
        insert.addBindValue(NumberOrText(in));
        insert.exec();
    }
    rig.fm->DB().commit();

    // "Yeni": the grid build, the way the window runs it.
    rig.grid.SetModelName(QString());
    rig.ops->mnNewClick();
    Require(!rig.state.Busy() && rig.grid.Enabled(), "the guard and the grid are released");
    Require(rig.grid.EditorRowCount() <= rows, "no more grid rows than catalogue rows");
    Require(rig.grid.ModelName() == kModel, "the grid is the model's");
    // The rig is static, so these lists and the log would otherwise grow across every run.
    rig.host.messages.clear();
    rig.host.errors.clear();
    rig.log.Clear();

    // The command-line companion's listings of the same catalogue.
    for (const QStringList& args :
         {QStringList{QStringLiteral("kolva-ayar-cli"), QStringLiteral("models"),
                      QStringLiteral("--catalogue"), rig.path},
          QStringList{QStringLiteral("kolva-ayar-cli"), QStringLiteral("settings"), kModel,
                      QStringLiteral("--catalogue"), rig.path}}) {
        int status = 0;
        {
            TQuiet quiet;
            status = cli::Run(args);
        }
        // Either exit code passes; any other status fails the run.
        Require(status == cli::kExitOk || status == cli::kExitUsage,
                "a listing succeeds or says why not");
    }
    // Puts the data directory back to the rig's and clears the catalogue override, so each call
    // starts from the same path state.
    paths::SetDataDirOverride(rig.dir.path());
    paths::SetCatalogueOverride(QString());
}

} // namespace kolva::fuzz
