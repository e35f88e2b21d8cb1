/*
 * Works out which catalogue model a device is, and how its line is set, from catalogue rows that
 * carry the `identity` and `comm` role columns. IdentitiesFromRows groups the model, serial and
 * firmware rows of each model into one TModelIdentity whose expected code is the model row's
 * default. IdentitySpans lists the registers to read, and DecodeIdentity turns the read words into
 * text. IdentifyDevice and CheckIdentity compare that text with the expected codes, and
 * IdentityCheckText turns the result into a message. CommValueOf and CommRoleProblem read a comm
 * setting's value or choice text as an address, speed, parity, stop bits or frame, and
 * ModelIdentities and CommSettings feed all this from the open catalogue.
 */
#include "catalogue/Identity.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Crypto.h"
#include "catalogue/Module.h"
#include "catalogue/Query.h"
#include "config/Convert.h"
#include "config/Text.h"
#include "link/SettingType.h"

#include <QRegularExpression>
#include <QSqlRecord>

#include <algorithm>
#include <map>

namespace kolva {

namespace {

// IdentityRoleOf and IdentityRoleName cast index plus one to TIdentityRole, so this order has to
// follow the enum's order after None.
const QStringList kIdentityNames = {QStringLiteral("model"), QStringLiteral("serial"),
                                    QStringLiteral("firmware")};
// The same index-plus-one mapping is used for TCommRole, so reordering these names changes which
// role a catalogue word gives.
const QStringList kCommNames = {QStringLiteral("address"), QStringLiteral("baud"),
                                QStringLiteral("parity"), QStringLiteral("stopbits"),
                                QStringLiteral("frame")};

// The words a parity choice may use, folded to lower case.
std::optional<QString> ParityWord(const QString& text) {
    // Folded so that "Çift" and "ÇIFT" meet the lower-case words below; empty or blank text yields
    // an empty first word, which no list holds.
    const QString t = text.trimmed().toLower();
    static const QList<std::pair<QStringList, QString>> kWords = {
        {{QStringLiteral("yok"), QStringLiteral("none"), QStringLiteral("n"),
          QStringLiteral("paritesiz")},
         QStringLiteral("none")},
        {{QStringLiteral("tek"), QStringLiteral("odd"), QStringLiteral("o")},
         QStringLiteral("odd")},
        {{QStringLiteral("çift"), QStringLiteral("even"), QStringLiteral("e")},
         QStringLiteral("even")},
    };
    // The first word of the text decides ("Yok (8N1)", "Çift parite").
    const QString first =
        t.section(QRegularExpression(QStringLiteral("[\\s,(]+")), 0, 0, QString::SectionSkipEmpty);
    // The first word is compared whole: "Yok (8N1)" gives "yok", hence "none", while "Yoktur"
    // matches nothing and gives nullopt.
    for (const auto& [words, value] : kWords)
        if (words.contains(first)) return value;
    return std::nullopt;
}

// "8N1", "8E2", "7O1" anywhere in the text.
bool FrameCode(const QString& text, int* dataBits, QString* parity, QString* stopBits) {
    // The lookarounds refuse a code glued to letters or digits ("18N1", "8N1X"); "Çift (8E1)"
    // matches because "(" is neither, giving 8, even and "1". Parity letters must be upper case.
    static const QRegularExpression kFrame(QStringLiteral("(?<![0-9A-Za-z])([5-8])([NEO])(1|2)"
                                                          "(?![0-9A-Za-z])"));
    const QRegularExpressionMatch m = kFrame.match(text);
    if (!m.hasMatch()) return false;
    *dataBits = m.captured(1).toInt();
    // The pattern allows only N, E or O here, so anything not N or E is O.
    const QChar p = m.captured(2).front();
    *parity = p == u'N'   ? QStringLiteral("none")
              : p == u'E' ? QStringLiteral("even")
                          : QStringLiteral("odd");
    *stopBits = m.captured(3);
    return true;
}

// The speed a text begins with: "9600 bps", "<19200>", "115200".
bool LeadingSpeed(const QString& text, qint32* baud) {
    // Leading blanks allowed, then 3 to 7 digits not followed by another digit: "9600 bps" gives
    // 9600, "96000000" gives nothing.
    static const QRegularExpression kSpeed(QStringLiteral("^\\s*([0-9]{3,7})(?![0-9])"));
    const QRegularExpressionMatch m = kSpeed.match(text);
    if (!m.hasMatch()) return false;
    bool ok = false;
    const qint32 v = m.captured(1).toInt(&ok);
    // Speeds below 110 are refused, so "100" is not a speed while "300" is.
    if (!ok || v < 110) return false;
    *baud = v;
    return true;
}

// "1 stop biti", "2 Stop Bit", "1,5 stop": the stop bits a text begins with.
bool LeadingStopBits(const QString& text, QString* stopBits) {
    // "1[.,]5" is tried before "1" so that "1,5 stop" is not cut to 1; the lookahead keeps "12"
    // from reading as 1.
    static const QRegularExpression kStop(QStringLiteral("^\\s*(1[.,]5|1|2)(?![0-9])"));
    const QRegularExpressionMatch m = kStop.match(text);
    if (!m.hasMatch()) return false;
    *stopBits =
        m.captured(1) == u"1" || m.captured(1) == u"2" ? m.captured(1) : QStringLiteral("1.5");
    return true;
}

// A choice's text stands for this role's part of the line; false when it names none.
bool ChoiceMeaning(TCommRole role, const QString& text, TCommValue* out) {
    // Only the field of `out` that belongs to the role is written; when false is returned `out` is
    // left as it was. Address and None have no choice meaning.
    switch (role) {
    case TCommRole::Baud: {
        qint32 baud = 0;
        if (!LeadingSpeed(text, &baud)) return false;
        out->baud = baud;
        return true;
    }
    case TCommRole::Parity: {
        int bits = 0;
        QString parity, stop;
        // A frame code is tried first so "8E1" counts as even parity; only the parity part of the
        // frame is kept.
        if (FrameCode(text, &bits, &parity, &stop)) {
            out->parity = parity;
            return true;
        }
        const std::optional<QString> word = ParityWord(text);
        if (!word) return false;
        out->parity = *word;
        return true;
    }
    case TCommRole::StopBits: {
        QString stop;
        if (!LeadingStopBits(text, &stop)) return false;
        out->stopBits = stop;
        return true;
    }
    // Frame needs the whole code: a parity word alone ("Çift") is not enough.
    case TCommRole::Frame: {
        int bits = 0;
        QString parity, stop;
        if (!FrameCode(text, &bits, &parity, &stop)) return false;
        out->dataBits = bits;
        out->parity = parity;
        out->stopBits = stop;
        return true;
    }
    case TCommRole::Address:
    case TCommRole::None:
        break;
    }
    return false;
}

// Only text types go through TrimControl; both the decoded value and the expected code use this,
// so the two sides of a comparison are treated alike.
QString TrimmedText(const TSettingType& type, const QString& text) {
    return type.IsText() ? TrimControl(text) : text;
}

// The text of `field`'s registers in `words`; nullopt when one of them is missing.
std::optional<QByteArray> FieldBytes(const TIdentityField& field, const TRegisterWords& words) {
    // Each register word becomes two bytes, high byte first: word 0x4B31 gives 0x4B then 0x31.
    QByteArray data;
    const int count = field.Registers();
    if (count <= 0) return std::nullopt;
    data.reserve(2 * count);
    for (int reg = field.registerNo; reg < field.registerNo + count; ++reg) {
        const auto it = words.constFind(reg);
        // One missing register makes the whole field unread rather than decoded from partial
        // bytes.
        if (it == words.constEnd()) return std::nullopt;
        data.append(char(*it >> 8));
        data.append(char(*it & 0xFF));
    }
    return data;
}

// `complete` tells whether every code register was present; `read` gets the decoded text even when
// it does not match. True only when read, valid, and equal to the expected code by the type's
// SameValue at the code's decimal. Callers pass only identities with Known(), since `code` is
// dereferenced.
bool HoldsCode(const TModelIdentity& identity, const TRegisterWords& words, QString* read,
               bool* complete) {
    const TIdentityValue value = DecodeIdentity(*identity.code, words);
    *complete = value.read;
    if (read) *read = value.text;
    if (!value.read || !value.valid) return false;
    const TSettingType type(identity.code->type);
    return type.SameValue(identity.code->decimal, TrimmedText(type, identity.expectedCode),
                          value.text);
}

// Empty spans and exact duplicates are skipped; overlapping but different spans are both kept.
void AddSpan(QList<TRegisterSpan>& spans, const TIdentityField& field) {
    const TRegisterSpan span{field.registerNo, field.Registers()};
    if (span.count > 0 && !spans.contains(span)) spans << span;
}

// Ordered by first register, then by count for equal starts.
void SortSpans(QList<TRegisterSpan>& spans) {
    std::sort(spans.begin(), spans.end(), [](const TRegisterSpan& a, const TRegisterSpan& b) {
        return a.first != b.first ? a.first < b.first : a.count < b.count;
    });
}

// Aggregate order follows TIdentityField's members: id, caption, group, register, type, max,
// decimal.
TIdentityField FieldOf(const TCatalogueRow& r) {
    return {r.id, r.caption, r.group, r.registerNo, r.type, r.max, r.decimal};
}

} // namespace

// Empty text is a known "no role"; any other unlisted text gives None with `known` false, so a
// caller can tell a blank from an unknown word. The match is case-sensitive: "Model" is unknown.
TIdentityRole IdentityRoleOf(const QString& text, bool* known) {
    if (known) *known = true;
    if (text.isEmpty()) return TIdentityRole::None;
    const qsizetype at = kIdentityNames.indexOf(text);
    if (at < 0) {
        if (known) *known = false;
        return TIdentityRole::None;
    }
    return TIdentityRole(int(at) + 1);
}

// Same rules as IdentityRoleOf, over the comm role names.
TCommRole CommRoleOf(const QString& text, bool* known) {
    if (known) *known = true;
    if (text.isEmpty()) return TCommRole::None;
    const qsizetype at = kCommNames.indexOf(text);
    if (at < 0) {
        if (known) *known = false;
        return TCommRole::None;
    }
    return TCommRole(int(at) + 1);
}

// QStringList::value gives an empty string for an index outside the list.
QString IdentityRoleName(TIdentityRole role) {
    return role == TIdentityRole::None ? QString() : kIdentityNames.value(int(role) - 1);
}

QString CommRoleName(TCommRole role) {
    return role == TCommRole::None ? QString() : kCommNames.value(int(role) - 1);
}

QStringList IdentityRoleNames() {
    return kIdentityNames;
}

QStringList CommRoleNames() {
    return kCommNames;
}

// The register count comes from the setting type and the field's max.
int TIdentityField::Registers() const {
    return TSettingType(type).Registers(max);
}

// Command rows are skipped. Rows are grouped by lower-cased device name, the first spelling seen
// names the model, and only the first row of each role is kept. A model that has only a serial or
// firmware row still gets an entry, without a code.
QList<TModelIdentity> IdentitiesFromRows(const QList<TCatalogueRow>& rows) {
    std::map<QString, TModelIdentity> byModel; // folded model name -> identity
    QStringList order;
    for (const TCatalogueRow& r : rows) {
        if (r.command != 0) continue;
        const TIdentityRole role = IdentityRoleOf(r.identity);
        if (role == TIdentityRole::None) continue;
        const QString folded = r.device.toLower();
        TModelIdentity& identity = byModel[folded];
        if (identity.model.isEmpty()) {
            identity.model = r.device;
            // `order` lists each model once; the final sort decides the output order.
            order << folded;
        }
        // The first row of a role counts (the build refuses a second one).
        std::optional<TIdentityField>& slot = role == TIdentityRole::Model    ? identity.code
                                              : role == TIdentityRole::Serial ? identity.serial
                                                                              : identity.firmware;
        if (slot) continue;
        slot = FieldOf(r);
        // The expected model code is the model row's default value.
        if (role == TIdentityRole::Model) identity.expectedCode = r.defaultValue;
    }
    QList<TModelIdentity> out;
    for (const QString& folded : order)
        out << byModel[folded];
    // Sorted case-insensitively by name, matching the lookup in IdentityOf.
    std::sort(out.begin(), out.end(), [](const TModelIdentity& a, const TModelIdentity& b) {
        return a.model.compare(b.model, Qt::CaseInsensitive) < 0;
    });
    return out;
}

// A model with no identity rows gives an entry holding only the name, so callers can treat every
// model alike.
TModelIdentity IdentityOf(const QList<TModelIdentity>& all, const QString& model) {
    for (const TModelIdentity& identity : all)
        if (identity.model.compare(model, Qt::CaseInsensitive) == 0) return identity;
    TModelIdentity none;
    none.model = model;
    return none;
}

// Only identities with Known() count. Without details only model-code spans are listed. The result
// is deduplicated and sorted, so a register shared by several models is read once.
QList<TRegisterSpan> IdentitySpans(const QList<TModelIdentity>& all, bool withDetails) {
    QList<TRegisterSpan> spans;
    for (const TModelIdentity& identity : all) {
        if (!identity.Known()) continue;
        AddSpan(spans, *identity.code);
        if (!withDetails) continue;
        if (identity.serial) AddSpan(spans, *identity.serial);
        if (identity.firmware) AddSpan(spans, *identity.firmware);
    }
    SortSpans(spans);
    return spans;
}

// Unlike the list form, this one does not check Known() and does not sort; it adds only the fields
// that are present.
QList<TRegisterSpan> IdentitySpans(const TModelIdentity& identity, bool withDetails) {
    QList<TRegisterSpan> spans;
    if (identity.code) AddSpan(spans, *identity.code);
    if (withDetails && identity.serial) AddSpan(spans, *identity.serial);
    if (withDetails && identity.firmware) AddSpan(spans, *identity.firmware);
    return spans;
}

// `read` stays false when any register is missing. Otherwise the bytes decode from offset 0 with
// the field's max and decimal, and the text is kept even when `valid` is false.
TIdentityValue DecodeIdentity(const TIdentityField& field, const TRegisterWords& words) {
    TIdentityValue value;
    const std::optional<QByteArray> data = FieldBytes(field, words);
    if (!data) return value;
    value.read = true;
    const TSettingType type(field.type);
    const TDecoded decoded = type.Decode(*data, 0, field.max, field.decimal);
    value.valid = decoded.valid;
    value.text = TrimmedText(type, decoded.text);
    return value;
}

// Exactly one matching model gives Identified with its serial and firmware decoded; several give
// Ambiguous with the candidates. None gives Unknown when some model's code was fully read, else
// NoIdentity.
TDeviceIdentity IdentifyDevice(const QList<TModelIdentity>& all, const TRegisterWords& words) {
    TDeviceIdentity device;
    QStringList matched;
    std::map<int, QString> codes; // register -> text read there
    bool anyRead = false;
    for (const TModelIdentity& identity : all) {
        if (!identity.Known()) continue;
        QString read;
        bool complete = false;
        if (HoldsCode(identity, words, &read, &complete)) matched << identity.model;
        if (!complete) continue;
        anyRead = true;
        // Keyed by register, and emplace keeps the first text, so two models sharing register 100
        // that read "A7" report "100: A7" once, ordered by register.
        codes.emplace(identity.code->registerNo, read);
    }
    if (matched.size() == 1) {
        device.verdict = TIdentityVerdict::Identified;
        device.model = matched.first();
        const TModelIdentity identity = IdentityOf(all, device.model);
        if (identity.serial) device.serial = DecodeIdentity(*identity.serial, words).text;
        if (identity.firmware) device.firmware = DecodeIdentity(*identity.firmware, words).text;
        return device;
    }
    if (matched.size() > 1) {
        device.verdict = TIdentityVerdict::Ambiguous;
        device.candidates = matched;
        return device;
    }
    device.verdict = anyRead ? TIdentityVerdict::Unknown : TIdentityVerdict::NoIdentity;
    for (const auto& [reg, text] : codes)
        device.codesRead << QStringLiteral("%1: %2").arg(reg).arg(text);
    return device;
}

// A selected model without a known identity returns the default result. A match with the selected
// model wins even when other models match the same words. Missing code registers give NotRead.
// Otherwise the result is OtherModel only when exactly one other model was identified, else
// Unknown.
TIdentityCheckResult CheckIdentity(const QString& selectedModel, const QList<TModelIdentity>& all,
                                   const TRegisterWords& words) {
    TIdentityCheckResult result;
    const TModelIdentity selected = IdentityOf(all, selectedModel);
    if (!selected.Known()) return result; // NoIdentity: as always
    bool complete = false;
    const bool holds = HoldsCode(selected, words, &result.codeRead, &complete);
    result.device = IdentifyDevice(all, words);
    if (holds) {
        result.check = TIdentityCheck::Matches;
        // The selected model is what the device is, also when another model's code happens
        // to sit in the same words.
        result.device.verdict = TIdentityVerdict::Identified;
        result.device.model = selected.model;
        result.device.candidates.clear();
        result.device.serial =
            selected.serial ? DecodeIdentity(*selected.serial, words).text : QString();
        result.device.firmware =
            selected.firmware ? DecodeIdentity(*selected.firmware, words).text : QString();
        return result;
    }
    if (!complete) {
        result.check = TIdentityCheck::NotRead;
        return result;
    }
    result.check = result.device.verdict == TIdentityVerdict::Identified
                       ? TIdentityCheck::OtherModel
                       : TIdentityCheck::Unknown;
    return result;
}

// Builds the number with its locative ending: 3 gives "3'teki", 40 gives "40'taki", 100 gives
// "100'deki", 0 gives "0'daki". A negative number picks its ending by its absolute value but
// prints its sign.
QString NumberWithLocative(int number) {
    // The last word the number is read with decides the vowel (front/back) and the consonant
    // (after a voiceless one: t).
    static const char* const kOnes[] = {"da", "de", "de", "te", "te", "te", "da", "de", "de", "da"};
    static const char* const kTens[] = {"", "da", "de", "da", "ta", "de", "ta", "te", "de", "da"};
    const int n = number < 0 ? -number : number;
    const char* suffix = "da"; // sıfır
    // Units digit decides when nonzero, else the tens digit, else hundreds and thousands take
    // "de".
    if (n % 10 != 0)
        suffix = kOnes[n % 10];
    else if (n % 100 != 0)
        suffix = kTens[(n / 10) % 10];
    else if (n != 0)
        suffix = "de"; // yüz, bin
    return QStringLiteral("%1'%2ki").arg(number).arg(QLatin1String(suffix));
}

// Empty for Matches and NoIdentity, so an empty string means there is nothing to tell the user.
// Unknown names the candidates when the device was ambiguous, otherwise the code read.
QString IdentityCheckText(const TIdentityCheckResult& result, int address,
                          const QString& selectedModel) {
    const QString where = QStringLiteral("Adres %1").arg(NumberWithLocative(address));
    switch (result.check) {
    case TIdentityCheck::OtherModel:
        return QStringLiteral("%1 cihaz %2; seçili model %3")
            .arg(where, result.device.model, selectedModel);
    case TIdentityCheck::Unknown:
        if (result.device.verdict == TIdentityVerdict::Ambiguous)
            return QStringLiteral("%1 cihaz tanınamadı (%2 olabilir); seçili model %3")
                .arg(where, result.device.candidates.join(QStringLiteral(", ")), selectedModel);
        return QStringLiteral("%1 cihaz tanınmadı (model kodu %2); seçili model %3")
            .arg(where, result.codeRead, selectedModel);
    case TIdentityCheck::NotRead:
        return QStringLiteral("%1 cihazın model kodu okunamadı; seçili model %2")
            .arg(where, selectedModel);
    case TIdentityCheck::Matches:
    case TIdentityCheck::NoIdentity:
        break;
    }
    return QString();
}

// An address accepts any type and must be a whole number from 1 to 255. A combo value must equal
// some choice's value, whose text then gives the meaning: choice 3 "19200 bps" with value "3"
// gives baud 19200. Otherwise the number is the value itself. Problems go to `error`.
TCommValue CommValueOf(TCommRole role, const QString& type, const QString& combo,
                       const QString& value) {
    TCommValue out;
    const TSettingType t(type);
    if (role == TCommRole::None) {
        out.error = QStringLiteral("haberleşme ayarı değil");
        return out;
    }
    int number = 0;
    const bool whole = TryStrToInt(value.trimmed(), &number);
    if (role == TCommRole::Address) {
        if (!whole || number < 1 || number > 255)
            out.error = QStringLiteral("'%1' bir bus adresi (1..255) değil").arg(value);
        else
            out.address = number;
        return out;
    }
    if (t.Kind() == TSettingKind::Combo) {
        QList<TChoiceItem> choices;
        QString bad;
        // The parse result is not checked; malformed choices simply are not among the candidates.
        ParseChoices(combo, &choices, &bad);
        const auto choice = std::find_if(choices.begin(), choices.end(),
                                         [&](const TChoiceItem& c) { return c.value == number; });
        // `number` is 0 when the text is not whole, so `whole` must be tested as well.
        if (!whole || choice == choices.end()) {
            out.error = QStringLiteral("'%1' seçeneklerden birinin değeri değil").arg(value);
            return out;
        }
        if (!ChoiceMeaning(role, choice->text, &out))
            out.error = QStringLiteral("'%1' seçeneği bir hat ayarı anlatmıyor").arg(choice->text);
        return out;
    }
    // A number that is the value itself (a speed in bit/s, 1 or 2 stop bits).
    if (!whole) {
        out.error = QStringLiteral("'%1' bir tam sayı değil").arg(value);
        return out;
    }
    // Plain numbers serve only speed (at least 110) and stop bits (1 or 2); parity and frame
    // always need a combo.
    if (role == TCommRole::Baud && number >= 110)
        out.baud = number;
    else if (role == TCommRole::StopBits && (number == 1 || number == 2))
        out.stopBits = QString::number(number);
    else
        out.error = QStringLiteral("'%1' bir hat ayarı anlatmıyor").arg(value);
    return out;
}

// A build-time check: empty means the role suits the setting. An address needs an integer or combo
// kind. For a combo every choice text must carry a meaning, and the first that does not is named.
// Speed and stop bits may also be unsigned whole-number types.
QString CommRoleProblem(TCommRole role, const QString& type, const QString& combo) {
    const TSettingType t(type);
    if (role == TCommRole::None) return QString();
    qint64 lo = 0, hi = 0;
    if (role == TCommRole::Address)
        return t.Kind() == TSettingKind::Integer || t.Kind() == TSettingKind::Combo
                   ? QString()
                   : QStringLiteral("bus adresi integer ya da combo bir ayar olmalı");
    if (t.Kind() == TSettingKind::Combo) {
        QList<TChoiceItem> choices;
        QString bad;
        // A combo that fails to parse gets no message here, so the same fault is not reported
        // twice.
        if (!ParseChoices(combo, &choices, &bad)) return QString(); // the combo check says it
        QStringList unreadable;
        for (const TChoiceItem& c : choices) {
            TCommValue probe;
            if (!ChoiceMeaning(role, c.text, &probe)) unreadable << c.text;
        }
        if (unreadable.isEmpty()) return QString();
        // Address and None return earlier, so these four roles are all the combo branch meets.
        static const QMap<TCommRole, QString> kExpected = {
            {TCommRole::Baud, QStringLiteral("hızla başlamalı (\"9600 bps\")")},
            {TCommRole::Parity, QStringLiteral("Yok, Tek ya da Çift olmalı")},
            {TCommRole::StopBits, QStringLiteral("1 ya da 2 ile başlamalı (\"1 stop biti\")")},
            {TCommRole::Frame, QStringLiteral("çerçeveyi yazmalı (\"8N1\", \"8E1\", \"8O1\", "
                                              "\"8N2\")")},
        };
        return QStringLiteral("seçenek '%1' program için bir hat ayarı anlatmıyor; seçenek metni "
                              "%2")
            .arg(unreadable.first(), kExpected.value(role));
    }
    if ((role == TCommRole::Baud || role == TCommRole::StopBits) && t.WholeRange(&lo, &hi) &&
        t.Kind() != TSettingKind::SignedInt)
        return QString();
    return QStringLiteral("%1 rolü bu tipte (%2) bir ayara verilemez; combo ya da tam sayı olmalı")
        .arg(CommRoleName(role), type);
}

// Keeps non-command rows of `model`, matched without regard to case, that have a known comm role,
// in row order. The key joins group and register: group 2, register 40 gives "2_40".
QList<TCommSetting> CommSettingsFromRows(const QList<TCatalogueRow>& rows, const QString& model) {
    QList<TCommSetting> out;
    for (const TCatalogueRow& r : rows) {
        if (r.command != 0 || r.device.compare(model, Qt::CaseInsensitive) != 0) continue;
        const TCommRole role = CommRoleOf(r.comm);
        if (role == TCommRole::None) continue;
        out << TCommSetting{r.id,
                            r.caption,
                            r.group,
                            r.registerNo,
                            QStringLiteral("%1_%2").arg(r.group).arg(r.registerNo),
                            role,
                            r.type,
                            r.combo};
    }
    return out;
}

// --- The open catalogue ---------------------------------------------------------------------

namespace {

// The setting rows that have a role, read through a query of their own and deciphered.
QList<TCatalogueRow> RoleRows(Tfm& fm, const TSqlText& sql) {
    // A failed open throws, so callers get an exception instead of an empty list.
    TQuery q(QStringLiteral("roles"));
    if (!q.Open(fm.DB(), sql.sql, sql.params))
        throw Error(QStringLiteral("Katalogdan kimlik ve haberleşme ayarları okunamadı: %1")
                        .arg(q.LastError()));
    QList<TCatalogueRow> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TCatalogueRow r;
        r.id = q.FieldInt(QStringLiteral("id"));
        r.device = q.FieldText(QStringLiteral("device"));
        r.group = q.FieldInt(QStringLiteral("group"));
        // Caption and register are deciphered with keys derived from the row id. A register that
        // is not a whole number throws, stopping the whole read.
        r.caption = DecryptField(q.FieldText(QStringLiteral("caption")), CaptionKey(r.id));
        const QString reg =
            DecryptField(q.FieldText(QStringLiteral("register")), RegisterKey(r.id));
        if (!TryStrToInt(reg, &r.registerNo))
            throw EConvertError(QStringLiteral("\"%1\" ayarı (id %2) katalogda hatalı: register "
                                               "'%3' bir tam sayı değil")
                                    .arg(r.caption)
                                    .arg(r.id)
                                    .arg(reg));
        // `command` is not read and stays 0, so the command filters in IdentitiesFromRows and
        // CommSettingsFromRows pass every row read here.
        r.type = q.FieldText(QStringLiteral("type"));
        r.min = q.FieldInt(QStringLiteral("min"));
        r.max = q.FieldInt(QStringLiteral("max"));
        r.decimal = q.FieldInt(QStringLiteral("decimal"));
        r.defaultValue = q.FieldText(QStringLiteral("default"));
        r.combo = q.FieldText(QStringLiteral("combo"));
        r.comm = q.FieldText(QStringLiteral("comm"));
        r.identity = q.FieldText(QStringLiteral("identity"));
        rows << r;
    }
    return rows;
}

} // namespace

// False when not connected or when either role column is absent; such catalogues then yield no
// identities and no comm settings instead of a query error.
bool HasRoleColumns(Tfm& fm) {
    if (!fm.Connected()) return false;
    const QSqlRecord record = fm.DB().record(QStringLiteral("settings"));
    return record.contains(QStringLiteral("identity")) && record.contains(QStringLiteral("comm"));
}

// An empty list when the columns are missing; a read failure throws from RoleRows.
QList<TModelIdentity> ModelIdentities(Tfm& fm) {
    if (!HasRoleColumns(fm)) return {};
    return IdentitiesFromRows(RoleRows(fm, sql::IdentityRows()));
}

// The query already selects rows by model, and CommSettingsFromRows filters by the same name once
// more.
QList<TCommSetting> CommSettings(Tfm& fm, const QString& model) {
    if (!HasRoleColumns(fm)) return {};
    return CommSettingsFromRows(RoleRows(fm, sql::CommRows(model)), model);
}

} // namespace kolva
