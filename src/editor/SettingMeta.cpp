/*
 * Derives answers from a setting description: encoding with an extra check against the choice
 * list, the password and limit tests, and the unit taken from a caption.
 */
#include "SettingMeta.h"

#include "config/Convert.h"

#include <QStringList>

namespace kolva {

TEncoded TSettingMeta::Encode(const QString& value) const {
    TEncoded e = type.EncodeWithin(value, min, max);
    if (!e.Ok() || type.Kind() != TSettingKind::Combo) return e;
    // A choice list that is empty or could not be read refuses nothing beyond the type's own
    // encoding.
    if (!choicesProblem.isEmpty() || choices.isEmpty()) return e;
    int v = 0;
    TryStrToInt(value, &v); // the encoding above read it so
    QStringList listed;
    for (const TChoice& c : choices) {
        if (c.value == v) return e;
        listed << QString::number(c.value);
    }
    TEncoded refused;
    refused.refusal = TRefusal::NotAChoice;
    // The refusal lists every choice value, for example "(0, 1, 2)".
    refused.reason =
        u"ayarın seçeneklerinden biri değil (" + listed.join(QStringLiteral(", ")) + u')';
    return refused;
}

bool TSettingMeta::Password() const {
    return secret == 1 || caption.contains(u"Şifre") || caption.contains(u"şifre");
}

bool TSettingMeta::Limited() const {
    return max > min && !type.IsText();
}

QString TSettingMeta::Unit() const {
    return CaptionUnit(caption);
}

QString CaptionUnit(const QString& caption) {
    const QString text = caption.trimmed();
    if (!text.endsWith(u')')) return {};
    const qsizetype open = text.lastIndexOf(u'(');
    if (open <= 0) return {};
    // For "Hız (m/s)" the last '(' is at 4, and mid(5, 3) gives "m/s". A '(' at position 0 makes
    // open <= 0, so no unit is returned.
    return text.mid(open + 1, text.size() - open - 2).trimmed();
}

} // namespace kolva
