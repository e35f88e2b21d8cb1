#include "DeviceRules.h"

namespace kolva {

const QList<TModelRulesRow>& ModelRulesTable() {
    static const QList<TModelRulesRow> table = [] {
        QList<TModelRulesRow> rows;
        // The network analyser: its own store register; password settings are numbers.
        rows.append(
            {{QStringLiteral("RX-B2")}, {}, {.storeRegister = 5007, .numericPasswords = true}});
        rows.append(
            {{}, {QStringLiteral("RX-N4"), QStringLiteral("RX-A1")}, {.storeRegister = 5201}});
        // The multimeter takes one register a request and needs time between requests (its
        // exact name; a variant's name holding it has only its store command).
        rows.append({{QStringLiteral("RX-M3")},
                     {},
                     {.storeRegister = 1,
                      .storeLogLine = QStringLiteral("Save Settings Command (1)"),
                      .readPauseMs = 50,
                      .writePauseMs = 60,
                      .numbersSingleRegister = true}});
        rows.append(
            {{},
             {QStringLiteral("RX-M3"), QStringLiteral("RX-C3"), QStringLiteral("RX-D4"),
              QStringLiteral("RX-E5"), QStringLiteral("RX-F6"), QStringLiteral("RX-G7"),
              QStringLiteral("RX-H8"), QStringLiteral("RX-J9"), QStringLiteral("RX-K1"),
              QStringLiteral("RX-L2")},
             {.storeRegister = 1, .storeLogLine = QStringLiteral("Save Settings Command (1)")}});
        return rows;
    }();
    return table;
}

TModelRules ModelRulesFor(const QString& model) {
    for (const TModelRulesRow& row : ModelRulesTable()) {
        if (row.exactly.contains(model)) return row.rules;
        for (const QString& part : row.contains)
            if (model.contains(part)) return row.rules;
    }
    TModelRules general;
    general.storeLogLine = QStringLiteral("Save Settings Command (65001)");
    return general;
}

} // namespace kolva
