// kolva-catalogue: the maker's tool for the settings catalogue.
//
//   kolva-catalogue build SOURCE.csv OUT.sqlite [--password P] [--version V]
//                   [--without-writecmd] [--strict] [--lenient]
//   kolva-catalogue dump DB
//   kolva-catalogue info DB
//   kolva-catalogue generate N OUT [--password P]   (OUT *.csv: CSV source, else a catalogue)

#include "catalogue/Catalogue.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

using namespace kolva;

namespace {

int Usage() {
    QTextStream(stderr)
        << "usage:\n"
           "  kolva-catalogue build SOURCE.csv OUT.sqlite [--password P] [--version V]\n"
           "                  [--without-writecmd] [--strict] [--lenient]\n"
           "  kolva-catalogue dump DB\n"
           "  kolva-catalogue info DB\n"
           "  kolva-catalogue generate N OUT [--password P]\n";
    return 2;
}

// Takes `--name VALUE` out of `args`; `present` tells whether it was there.
QString Option(QStringList& args, const QString& name, bool* present = nullptr) {
    const qsizetype at = args.indexOf(name);
    if (present) *present = at >= 0;
    if (at < 0) return QString();
    QString value;
    if (at + 1 < args.size()) value = args.takeAt(at + 1);
    args.removeAt(at);
    return value;
}

bool Flag(QStringList& args, const QString& name) {
    return args.removeAll(name) > 0;
}

int Dump(const QString& db) {
    QString error, csv;
    if (!DumpCatalogue(db, &csv, &error)) {
        QTextStream(stderr) << "kolva-catalogue: " << error << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    out << csv;
    return 0;
}

int Info(const QString& db) {
    QString error;
    const TCatalogueInfo info = ReadCatalogueInfo(db, &error);
    if (!error.isEmpty()) {
        QTextStream(stderr) << "kolva-catalogue: " << error << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    out << "version: " << info.version << "\ncontent hash: " << info.contentHash << "\n";
    return 0;
}

// Every finding as "SOURCE:LINE: [uyarı: ]COLUMN: why", the way compilers report.
void Report(const QString& source, const TBuildResult& result) {
    QTextStream err(stderr);
    err.setEncoding(QStringConverter::Utf8);
    for (const TCatalogueFinding& f : result.findings) {
        err << source << ':';
        if (f.line > 0) err << f.line << ':';
        err << ' ' << (f.warning ? "uyarı: " : "hata: ");
        if (!f.column.isEmpty()) err << f.column << ": ";
        err << f.text << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return Usage();
    const QString command = args.takeFirst();
    TBuildOptions options;
    options.password = Option(args, QStringLiteral("--password"));
    bool hasVersion = false;
    options.version = Option(args, QStringLiteral("--version"), &hasVersion);
    options.withWritecmd = !Flag(args, QStringLiteral("--without-writecmd"));
    options.lenient = Flag(args, QStringLiteral("--lenient"));
    options.strict = Flag(args, QStringLiteral("--strict"));
    if (hasVersion && options.version.trimmed().isEmpty()) return Usage();
    if (options.strict && options.lenient) return Usage();

    if (command == QLatin1String("dump") && args.size() == 1) return Dump(args[0]);
    if (command == QLatin1String("info") && args.size() == 1) return Info(args[0]);

    QByteArray csv;
    QString out, source;
    if (command == QLatin1String("build") && args.size() == 2) {
        source = args[0];
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "kolva-catalogue: cannot read " << source << "\n";
            return 1;
        }
        csv = file.readAll();
        out = args[1];
    } else if (command == QLatin1String("generate") && args.size() == 2) {
        bool ok = false;
        const int n = args[0].toInt(&ok);
        if (!ok || n < 1 || n > 30000) {
            QTextStream(stderr) << "kolva-catalogue: N must be 1..30000\n";
            return 2;
        }
        csv = GenerateBenchCsv(n);
        source = QStringLiteral("BENCH-%1").arg(n);
        out = args[1];
        if (out.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
            QFile file(out);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(csv) != csv.size()) {
                QTextStream(stderr) << "kolva-catalogue: cannot write " << out << "\n";
                return 1;
            }
            return 0;
        }
    } else
        return Usage();

    const TBuildResult result = BuildCatalogue(csv, out, options);
    Report(source, result);
    if (!result.ok) {
        QTextStream err(stderr);
        err.setEncoding(QStringConverter::Utf8);
        err << "kolva-catalogue: " << source << ": " << result.Errors() << " hata, "
            << result.Warnings() << " uyarı" << (options.strict ? " (--strict)" : "")
            << "; katalog yazılmadı\n";
        return 1;
    }
    return 0;
}
