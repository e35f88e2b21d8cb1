#pragma once
// Errors that end an operation, and the strict conversions whose failures raise them.

#include <QString>

#include <stdexcept>

namespace kolva {

// An error that ends the operation in progress; its text is shown to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// A text that does not convert to the number asked for.
class EConvertError : public Error {
public:
    using Error::Error;
};

// Strict whole-number conversion (decimal, optional sign, surrounding blanks allowed, and
// "$" hexadecimal like the platform's own); "'<text>' is not a valid integer value" otherwise.
int StrToInt(const QString& text);
// Same, returning false instead of raising.
bool TryStrToInt(const QString& text, int* value);

// Floating-point conversion with the user's locale: a finite decimal number, written as an
// optional sign, digits, the locale's decimal separator with more digits, and an optional
// exponent ("e" or "E", optional sign, digits); blanks around it are allowed. Nothing else
// is a number: no "nan" or "inf", no hexadecimal, no group separators, no other separator.
double StrToFloat(const QString& text);
bool TryStrToFloat(const QString& text, double* value);

// The same number rules with "." or "," as the decimal separator, whatever the locale (a
// value someone else wrote, e.g. a settings file from another PC). A text holding both is
// no number. On success `localeText` (when given) is the text with its separator replaced
// by the locale's, digits untouched, so that TryStrToFloat reads it.
bool TryStrToFloatAnySeparator(const QString& text, double* value, QString* localeText = nullptr);

// Decimal separator of the user's locale.
QChar DecimalSeparator();

} // namespace kolva
