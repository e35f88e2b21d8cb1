/*
 * Turns rows of the catalogue's `settings` queries into setting descriptions. TCursor runs a query
 * on the data module's t4 and, row by row, deciphers the caption and register with per-id keys,
 * reads the plain columns, then converts the default and the choices by editor kind. Column errors
 * are thrown with the setting named; default and choice problems are recorded on the row instead.
 * The free functions read single command rows.
 */
#include "operations/CatalogueRows.h"

#include "config/Convert.h"

namespace kolva::catalogue_rows {

namespace {

// Grid and read yield the same query text.
TSqlText QueryFor(TQueryKind kind, const QString& model, bool hideAlarm) {
    switch (kind) {
    case qkGrid:
    case qkRead:
        return sql::SettingRows(model, hideAlarm);
    case qkWrite:
        return sql::WritableRows(model, hideAlarm);
    case qkCommands:
        return sql::CommandRows(model);
    }
    return {};
}

} // namespace

TCursor::TCursor(Tfm& fm, TQueryKind kind, const QString& model, bool hideAlarm)
    : fm_(fm), sql_(QueryFor(kind, model, hideAlarm)) {}

// False both when the query fails and when it returns no rows; otherwise the walk stands on the
// first row.
bool TCursor::Open() {
    if (!OpenQuery(fm_.t4, sql_.sql, sql_.params)) return false;
    fm_.t4.First();
    return !fm_.t4.Eof();
}

int TCursor::Id() const {
    int id = 0;
    const QString text = fm_.t4.FieldText(QStringLiteral("id"));
    if (!TryStrToInt(text, &id))
        throw EConvertError(
            QStringLiteral("Katalogda hatalı satır: id '%1' bir tam sayı değil").arg(text));
    return id;
}

QString TCursor::Caption() const {
    const int id = Id();
    return DecryptField(fm_.t4.FieldText(QStringLiteral("caption")), CaptionKey(id));
}

// A register that does not decipher to a number only clears `regOk` and leaves `key` empty;
// otherwise `key` is group_register, e.g. group 3, register 40 gives "3_40". Conversion errors in
// other columns are thrown again with the caption and id added.
TSettingRow TCursor::Row() const {
    const TQuery& q = fm_.t4;
    TSettingRow r;
    r.id = Id();
    r.caption = DecryptField(q.FieldText(QStringLiteral("caption")), CaptionKey(r.id));
    r.regText = DecryptField(q.FieldText(QStringLiteral("register")), RegisterKey(r.id));
    r.regOk = TryStrToInt(r.regText, &r.reg);
    try {
        ReadColumns(q, r);
    } catch (const EConvertError& e) {
        throw EConvertError(QStringLiteral("\"%1\" ayarı (id %2) katalogda hatalı: %3")
                                .arg(r.caption, QString::number(r.id), e.text()));
    }
    if (r.regOk) r.key = QString::number(r.group) + u'_' + QString::number(r.reg);
    Convert(r);
    return r;
}

// A cache hit by id skips the deciphering and conversion, so each row is made once and then
// shared.
TSettingMetaPtr TCursor::Meta(QHash<int, TSettingMetaPtr>& cache) const {
    const int id = Id();
    if (const auto it = cache.constFind(id); it != cache.cend()) return *it;
    auto meta = std::make_shared<const TSettingMeta>(Row());
    cache.insert(id, meta);
    return meta;
}

void TCursor::Convert(TSettingRow& r) {
    auto whole = [&r]() -> QVariant {
        int v = 0;
        // E.g. "5" gives 5; "" or "5.0" gives an invalid value and a recorded problem instead of
        // an exception.
        if (TryStrToInt(r.def, &v)) return v;
        r.defaultProblem = QStringLiteral("default '%1' bir tam sayı değil").arg(r.def);
        return {};
    };
    switch (r.type.Editor()) {
    case TEditorKind::Combo: {
        r.defaultValue = whole();
        QList<TChoiceItem> items;
        QString badValue;
        // On a bad choice the loop is skipped, so `choices` stays empty and only `choicesProblem`
        // tells why.
        if (!ParseChoices(r.combo, &items, &badValue)) {
            r.choicesProblem =
                QStringLiteral("seçenek değeri '%1' bir tam sayı değil").arg(badValue);
            break;
        }
        // E.g. the item 2 "Açık" is shown as "2. Açık".
        for (const TChoiceItem& item : items)
            r.choices << TChoice{item.value, QString::number(item.value) + u". " + item.text};
        break;
    }
    case TEditorKind::SpinInt:
        r.defaultValue = whole();
        break;
    case TEditorKind::SpinFloat: {
        // A catalogue's decimal point reads the same whatever the user's locale.
        double v = 0;
        if (CatalogueNumber(r.def, &v))
            r.defaultValue = v;
        else
            r.defaultProblem = QStringLiteral("default '%1' bir sayı değil").arg(r.def);
        break;
    }
    case TEditorKind::Text:
        r.defaultValue = r.def;
        break;
    }
}

void TCursor::ReadColumns(const TQuery& q, TSettingRow& r) {
    r.group = q.FieldInt(QStringLiteral("group"));
    r.groupCaption = q.FieldText(QStringLiteral("group_caption"));
    r.type = TSettingType(q.FieldText(QStringLiteral("type")));
    r.minText = q.FieldText(QStringLiteral("min"));
    r.maxText = q.FieldText(QStringLiteral("max"));
    r.decimalText = q.FieldText(QStringLiteral("decimal"));
    // min, max and decimal are kept both as text and as integers.
    r.min = q.FieldInt(QStringLiteral("min"));
    r.max = q.FieldInt(QStringLiteral("max"));
    r.decimal = q.FieldInt(QStringLiteral("decimal"));
    r.readonly = q.FieldInt(QStringLiteral("readonly"));
    // Separates a NULL readonly from a stored 0.
    r.readonlyNull = q.FieldIsNull(QStringLiteral("readonly"));
    r.hint = q.FieldText(QStringLiteral("hint"));
    r.def = q.FieldText(QStringLiteral("default"));
    r.combo = q.FieldText(QStringLiteral("combo"));
    r.writecmd = q.FieldInt(QStringLiteral("writecmd"));
    r.nocopy = q.FieldInt(QStringLiteral("nocopy"));
    r.comm = q.FieldText(QStringLiteral("comm"));
    r.identity = q.FieldText(QStringLiteral("identity"));
    r.secret = q.FieldInt(QStringLiteral("secret"));
}

QStringList Models(Tfm&) {
    return ModelList();
}

// The command's register is deciphered with its own id's key, as setting registers are.
QString CommandRegisterText(Tfm&, int id) {
    return DecryptField(SelectText(sql::CommandRegister(id)), RegisterKey(id));
}

int CommandValue(Tfm&, int id) {
    return SelectInt(sql::CommandDefault(id));
}

} // namespace kolva::catalogue_rows
