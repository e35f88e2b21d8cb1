#include "SettingMeta.h"

namespace kolva {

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
    return text.mid(open + 1, text.size() - open - 2).trimmed();
}

} // namespace kolva
