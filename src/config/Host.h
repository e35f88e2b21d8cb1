#pragma once
// The seam between the program's logic and whatever presents it (the window, the
// command-line companion, or a scripted fake in the tests). Every modal box, the
// progress bar, the Ctrl key, event processing and pauses go through it.

#include <QList>
#include <QString>

namespace kolva {

// The answer to a question with three buttons: Evet, Hayır, İptal.
enum class TAnswer { Yes, No, Cancel };

// A line a confirmation lets the user tick: a setting, its value where it goes and the value
// that would go there.
struct THostChoice {
    QString caption; // the setting
    QString current; // its value where it would be written ("bilinmiyor" when not known)
    QString value;   // the value that would be written
    bool checked = false;
};

class Host {
public:
    virtual ~Host() = default;

    // A plain modal message box with an OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // The report of an error that escaped an operation (a modal error box).
    virtual void ShowError(const QString& text) = 0;
    // A Yes/No confirmation; true on Yes.
    virtual bool Confirm(const QString& text) = 0;
    // A Yes/No confirmation whose default is No, so that Enter (like Esc) answers No: for
    // what must not happen by a stray key (a command to the device). Without its own box:
    // Confirm.
    virtual bool ConfirmDefaultNo(const QString& text) { return Confirm(text); }
    // A warning box with OK and Cancel; true on OK.
    virtual bool WarningOkCancel(const QString& text) = 0;
    // A question with Evet, Hayır and İptal. Without its own box: Confirm, Yes or Cancel.
    virtual TAnswer YesNoCancel(const QString& text) {
        return Confirm(text) ? TAnswer::Yes : TAnswer::Cancel;
    }
    // A Yes/No confirmation that also lets the user tick lines of `choices` (under
    // `choicesTitle`); true on Yes, with the ticks in `choices`. Without its own box: the
    // lines are named in the question and keep their ticks.
    virtual bool ConfirmChoices(const QString& text, const QString& choicesTitle,
                                QList<THostChoice>& choices) {
        QString all = text + u"\n\n" + choicesTitle;
        for (const THostChoice& c : choices)
            all += (c.checked ? QStringLiteral("\n[x] ") : QStringLiteral("\n[ ] ")) + c.caption +
                   u": " + c.current + u" -> " + c.value;
        return Confirm(all);
    }
    // The physical state of the Ctrl key at this moment.
    virtual bool CtrlDown() = 0;
    // Lets pending user-interface events run once.
    virtual void ProcessEvents() = 0;
    // Pauses without processing events.
    virtual void Sleep(int ms) = 0;
    // Progress bar of the running operation.
    virtual void SetProgressMax(int max) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual int ProgressPos() const = 0;
    // A run stopped before its end (Iptal, a lost line, an error, a read the user ended):
    // the bar shows no progress rather than a part that looks like a run still going.
    virtual void ResetProgress() { SetProgressPos(0); }
};

} // namespace kolva
