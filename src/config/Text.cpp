#include "Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kolva {

bool Cp1254Available(const char* name) {
    // Both ways, and with a Turkish letter: a converter that exists but maps nothing is no
    // better than none.
    QStringEncoder encoder(name, QStringConverter::Flag::Stateless);
    QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid()) return false;
    const QString sample = QStringLiteral("ĞÜŞİÖÇğüşıöç");
    const QByteArray bytes = encoder.encode(sample);
    return bytes == QByteArray("\xD0\xDC\xDE\xDD\xD6\xC7\xF0\xFC\xFE\xFD\xF6\xE7") &&
           QString(decoder.decode(bytes)) == sample;
}

QString Cp1254MissingText(const char* name) {
    return QStringLiteral("Windows-1254 (Türkçe) metin dönüştürücüsü bulunamadı: \"%1\". "
                          "Türkçe metinler cihaza, dosyalara ve katalogdan doğru aktarılamaz; "
                          "program çalıştırılmıyor. Qt'nin ICU desteği (libicu) kurulu olmalıdır.")
        .arg(QString::fromLatin1(name));
}

// Making a converter looks the code page up in ICU each time; the catalogue walk converts
// every row, so each thread keeps one of each. Stateless: no call leaks into the next.
QByteArray ToCp1254(const QString& text) {
    thread_local QStringEncoder encoder("windows-1254", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString FromCp1254(const QByteArray& bytes) {
    thread_local QStringDecoder decoder("windows-1254", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

namespace {

// Length of the well-formed UTF-8 sequence at `p` (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
int Utf8SequenceAt(const unsigned char* p, qsizetype left) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    auto cont = [&](qsizetype i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

} // namespace

bool HasUtf8Sequence(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (data[i] >= 0x80 && Utf8SequenceAt(data + i, bytes.size() - i) > 1) return true;
    return false;
}

TFileDecoding DecodeFileText(QByteArrayView bytes, QString* text) {
    TFileDecoding result;
    text->clear();
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        result.ok = false;
        result.why = QStringLiteral("UTF-16 kodlu bir dosya; dosyayı UTF-8 ya da Windows-1254 "
                                    "(ANSI) olarak kaydedin");
        return result;
    }
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom) bytes = bytes.sliced(3);

    // Lines are counted as the INI reader splits them: at LF, or at CR in a file without LF.
    const char split = bytes.contains('\n') ? '\n' : '\r';
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    bool multiByte = false; // a valid UTF-8 sequence of more than one byte
    int line = 1, firstBad = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        if (data[i] == uchar(split)) ++line;
        const int n = Utf8SequenceAt(data + i, bytes.size() - i);
        if (n == 0) {
            if (firstBad == 0) firstBad = line;
            ++i;
            continue;
        }
        multiByte = multiByte || n > 1;
        i += n;
    }
    if (firstBad == 0) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        *text = utf8.decode(bytes);
        // Pure ASCII reads the same either way; call it UTF-8 only when it says so.
        result.utf8 = bom || multiByte;
        return result;
    }
    if (!multiByte) {
        *text = FromCp1254(bytes.toByteArray());
        return result;
    }
    result.ok = false;
    result.line = firstBad;
    result.why = QStringLiteral("karışık kodlama: satır %1 (UTF-8 metnin arasında UTF-8 "
                                "olmayan, Windows-1254 gibi görünen bayt var; dosyayı tek bir "
                                "kodlamayla kaydedin)")
                     .arg(firstBad);
    return result;
}

QString WithoutZeroPadding(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u'\0')
        --end;
    return text.left(end);
}

QString TrimControl(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace kolva
