#pragma once
// The catalogue of the tests: a fixture built from tests/data/fixture-catalogue.csv that keeps
// every oddity of catalogue data the program has to cope with. Tests use it, never the shipped
// catalogue (data/catalogue.csv), whose content may change with every product release.
// tests/CMakeLists.txt names both files (KOLVA_TEST_CATALOGUE, KOLVA_TEST_CATALOGUE_CSV).

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kolva::test {

// The built fixture catalogue (read it, or copy it before changing it).
inline QString FixtureCatalogue() {
    return QStringLiteral(KOLVA_TEST_CATALOGUE);
}

// The fixture's CSV source, for tests that build catalogues of their own from it.
inline QByteArray FixtureCatalogueCsv() {
    QFile file(QStringLiteral(KOLVA_TEST_CATALOGUE_CSV));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace kolva::test
