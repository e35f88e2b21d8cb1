#include "FuzzCli.h"

#include "Cli.h"
#include "FuzzInput.h"
#include "catalogue/Catalogue.h"
#include "config/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace kolva::fuzz {

namespace {

// The scratch folder: the working folder of every run, with catalogue.sqlite (model "F",
// two settings and a command) and s.ini (a settings file of model F).
struct TSandbox {
    bool inMemory = (ScratchInMemory(), true);
    QTemporaryDir dir;
    QString catalogue;
    bool ok = false;

    TSandbox() {
        catalogue = dir.filePath(QStringLiteral("catalogue.sqlite"));
        const QByteArray csv =
            "id,device,command,group,group_caption,caption,register,type,min,max,decimal,"
            "readonly,hint,default,combo,writecmd\n"
            "1,F,0,1,Genel,Hız,10,integer,0,100,0,0,,5,,6\n"
            "2,F,0,1,Genel,Ad,20,string,0,8,0,0,,abc,,16\n"
            "3,F,1,1,Genel,Sıfırla,30,integer,0,1,0,0,,1,,6\n";
        QString error;
        ok = BuildCatalogue(csv, catalogue, QString(), true, &error);
        QFile snapshot(dir.filePath(QStringLiteral("s.ini")));
        ok = ok && snapshot.open(QIODevice::WriteOnly) &&
             snapshot.write("[DEVICE]\r\ndevice_name=F\r\n[Group_1]\r\nSetting_1_10=7\r\n"
                            "Setting_1_20=xyz\r\n") > 0;
        snapshot.close();
        // No question may wait for a terminal.
        if (std::FILE* in = std::freopen("/dev/null", "r", stdin)) (void)in;
        ok = ok && QDir::setCurrent(dir.path());
    }
};

// An argument with no way out of the scratch folder.
QString Contained(QString arg) {
    arg.replace(QLatin1Char('/'), QLatin1Char('_'));
    arg.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (arg == u"." || arg == u"..") arg = QStringLiteral("x");
    return arg;
}

} // namespace

void FuzzCliInput(const std::uint8_t* data, std::size_t size) {
    static TSandbox sandbox;
    Require(sandbox.ok, "the scratch folder is ready");
    const QList<QByteArray> pieces =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    QStringList args{QStringLiteral("kolva-ayar-cli")};
    const QString noPort = QStringLiteral("kolva-fuzz-no-port");
    for (qsizetype i = 0; i < pieces.size() && i < 16; ++i) {
        QString arg = Contained(QString::fromUtf8(pieces.at(i)));
        if (arg.startsWith(QLatin1String("--port="))) arg = u"--port=" + noPort;
        if (args.size() > 1 && args.last() == u"--port") arg = noPort;
        args << arg;
    }
    // Whatever the last run left in the program-wide file locations: the configuration and
    // the catalogue are the scratch folder's (never a configuration beside the program,
    // which may name a real port).
    paths::SetDataDirOverride(sandbox.dir.path());
    paths::SetCatalogueOverride(sandbox.catalogue);
    int status = 0;
    {
        TQuiet quiet;
        status = cli::Run(args);
    }
    Require(status == cli::kExitOk || status == cli::kExitFailed || status == cli::kExitUsage,
            "the exit status is one of the documented three");
}

} // namespace kolva::fuzz
