/*
 * Implements the terminal host. Messages, errors and prompts are written to stderr as UTF-8
 * through one filter that is shared by the whole process. Answers are read from stdin, unless
 * assumeYes is set or stdin is not a terminal. When stderr is a terminal, progress is redrawn in
 * place on a single line. Every message, error and question first calls EndProgress, so its text
 * starts on a fresh line instead of after the count.
 */
#include "ConsoleHost.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace kolva::cli {

namespace {

// This function-local static is shared by all callers and is empty until SetErrFilter stores one.
std::function<QString(const QString&)>& ErrFilter() {
    static std::function<QString(const QString&)> filter;
    return filter;
}

// All bytes, a NUL among them too.
void Put(const QString& text, FILE* stream) {
    // The newline is appended before conversion, and fwrite is given the byte count, so an
    // embedded NUL is written out instead of ending the text as it would with fputs.
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

void SetErrFilter(std::function<QString(const QString&)> filter) {
    ErrFilter() = std::move(filter);
}

void ErrLine(const QString& text) {
    Put(ErrFilter() ? ErrFilter()(text) : text, stderr);
    std::fflush(stderr);
}

void OutLine(const QString& text) {
    Put(text, stdout);
}

TConsoleHost::TConsoleHost(bool assumeYes)
    : assumeYes_(assumeYes), drawProgress_(StderrIsTerminal()) {}

bool TConsoleHost::StdinIsTerminal() {
    return isatty(fileno(stdin));
}

bool TConsoleHost::StderrIsTerminal() {
    return isatty(fileno(stderr));
}

void TConsoleHost::ShowMessage(const QString& text) {
    EndProgress();
    messages_ << text;
    // Only the printed copy has CRLF turned into LF; messages_ keeps the text unchanged.
    ErrLine(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TConsoleHost::ShowError(const QString& text) {
    EndProgress();
    errors_ << text;
    ErrLine(u"Hata: " + text);
}

bool TConsoleHost::Answer(const QString& text, const QString& yes, const QString& no) {
    EndProgress();
    const QString shown = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (assumeYes_) {
        ErrLine(shown + u" [" + yes + u"]");
        return true;
    }
    if (!StdinIsTerminal()) {
        // Without a terminal and without --yes, the answer is No and nothing is read.
        ErrLine(shown + u" [" + no + u": terminal yok, --yes verilmedi]");
        return false;
    }
    const QString prompt = shown + u" (" + yes + u"/" + no + u") ";
    // The prompt has no newline, so the reply is typed on the same line.
    std::fputs((ErrFilter() ? ErrFilter()(prompt) : prompt).toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::string answer;
    const QString a =
        std::getline(std::cin, answer) ? QString::fromUtf8(answer).trimmed().toLower() : QString();
    // With yes = "Evet", the replies "evet", "e", "y" and "yes" are accepted, in any case and
    // after trimming; anything else is No.
    const bool ok = !a.isEmpty() &&
                    (a == yes.toLower() || a == yes.left(1).toLower() || a == u"y" || a == u"yes");
    return ok;
}

bool TConsoleHost::Confirm(const QString& text) {
    const bool yes = Answer(text, QStringLiteral("Evet"), QStringLiteral("Hayır"));
    if (!yes) ++declined_;
    return yes;
}

bool TConsoleHost::WarningOkCancel(const QString& text) {
    return Answer(text, QStringLiteral("Tamam"), QStringLiteral("İptal"));
}

void TConsoleHost::ProcessEvents() {
    QCoreApplication::processEvents();
}

void TConsoleHost::Sleep(int ms) {
    if (ms > 0) QThread::msleep(ulong(ms));
}

void TConsoleHost::SetProgressMax(int max) {
    max_ = max;
}

void TConsoleHost::SetProgressPos(int pos) {
    pos_ = pos;
    // The position is stored even when nothing is drawn, so ProgressPos still reports it.
    if (!drawProgress_ || max_ <= 0) return;
    // The carriage return redraws the count in place, so "3/10" overwrites "2/10".
    std::fprintf(stderr, "\r%d/%d", pos, max_);
    std::fflush(stderr);
    progressShown_ = true;
}

void TConsoleHost::EndProgress() {
    if (!progressShown_) return;
    // The newline closes the count line and leaves the last count visible.
    std::fputs("\n", stderr);
    progressShown_ = false;
}

} // namespace kolva::cli
