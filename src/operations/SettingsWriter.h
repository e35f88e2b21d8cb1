#pragma once
// The write of settings to a device, one step at a time, like the read plan for reads:
//
//   Plan     walks the writable settings without the device and decides each one: sent, or
//            left out and why (no value, a value the setting cannot take, another device's
//            setting, not read at the source);
//   Confirm  asks once, naming the model, the address, how many settings go out and how
//            many are left out, and lets the user tick the device-specific settings that
//            would otherwise stay out;
//   Run      opens the link and, for each setting in catalogue order: refuses a value that
//            cannot be sent (its type, its limits, the two text rules), sends it, and records
//            what became of it. The settings that change how the device is reached (a `comm`
//            role: address, speed, parity, stop bits) go last, after a confirmation naming
//            the old and the new line when they change it. Then the store command (or, after
//            Iptal, the offer of it for what was written; not when every setting taken up was
//            left out: then the device is not touched); after a change of address or line the
//            device is looked for at the new values, then at the old ones; the written
//            settings are read back where it answered when asked to; one honest message and
//            the change history close the run.
//
// "Yaz", "Degisiklikleri Yaz", "Seçilenleri Yaz" and the command-line companion's `write`
// all write through it. Every setting's outcome goes through Record(), the one place an
// outcome is kept, and Sending() runs just before a setting's frames go out: the two points
// the change history (THistoryRun, written ahead of the device) follows the write at.

#include "operations/HistoryRecords.h"
#include "operations/ModelProfile.h"
#include "operations/Operations.h"
#include "operations/SettingsWalk.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace kolva {

struct TComparison;

// What the plan decided for one setting.
struct TWriteDecision {
    bool taken = false;   // the run takes it up (false: not changed, not selected)
    bool send = false;    // it goes out (false: left out, `kind` and `reason` say why)
    bool offered = false; // a device-specific setting the user may tick to send it
    TOutcomeKind kind = TOutcomeKind::Written;
    QString reason;
};

// What the plan found, for the confirmation.
struct TWritePlan {
    QString model;
    int address = 0;
    int toSend = 0;          // settings that go out
    int leftOut = 0;         // taken up but left out (no value, another device's, a bad row)
    int noValue = 0;         // of those: without a value
    QStringList refused;     // of those: a value the setting cannot take ("caption: why")
    QList<TSetting> offered; // device-specific settings left out unless ticked
    bool operator==(const TWritePlan&) const = delete;
};

class TSettingsWriter {
public:
    TSettingsWriter(TOperationContext& ctx, const TWriteRun& run, const QString& model,
                    quint8 address, const TComparison* comparison = nullptr);
    ~TSettingsWriter();

    // Walks the settings the run takes up, without the device.
    const TWritePlan& Plan();
    // The confirmation: `question` (the command's own), then what the plan found. Device-
    // specific settings that would stay out are listed to be ticked. False: answered No.
    bool Confirm(const QString& question);
    quint8 Address() const { return address_; }
    // Whether the run will reach the device (after Plan and Confirm): not when every setting
    // it takes up is left out and none was ticked.
    bool Sends() const { return plan_.toSend > 0 || !ticked_.isEmpty() || plan_.leftOut == 0; }
    // The settings ticked in the confirmation (row keys): they go out too.
    const QSet<QString>& Ticked() const { return ticked_; }
    // The write itself: connects, raises `scope` (when given) once connected, sends,
    // stores, verifies, closes. Returns when the run has ended; the outcome is in the
    // context's result.
    void Run(TOperationScope* scope);

private:
    TWriteDecision Decide(const TSetting& s) const;
    // Step of one setting in the run: refusals, the send, the record.
    void Write(TSettingsWalk& walk, TSetting& s);
    // A value that cannot or must not be sent: the refusal's reason, or empty. Text rules
    // ask the user (Cancel ends the run).
    QString Refuse(TSettingsWalk& walk, const TSetting& s, const QString& value, bool* ruleSkip);
    // Just before `s`'s frames go out.
    void Sending(const TSetting& s, const QString& value);
    // The one place an outcome is kept.
    void Record(const TSetting& s, const QString& value, TOutcomeKind kind,
                const QString& reason = QString());
    void LeaveOut(const TSetting& s, const QString& value, const TWriteDecision& d);
    // Sends the setting's frames and records what became of it.
    void Transmit(const TSetting& s, const QString& value, const QByteArray& data);
    // The communication settings kept back until the others were written: confirmed (when
    // they change the line) and sent.
    void WriteComm();
    // After the store command: where the device answers now (TContactOutcome).
    void Reach();
    // Whether the device at `address` answers on the open line (as the model it is).
    bool Answers(quint8 address);
    // Whether any device answers at `address` (before a device is moved there).
    bool Occupied(quint8 address);
    bool Store(quint8 address);
    // After Iptal with settings written: the store command only when the user asks for it
    // (never after the companion's stop signal).
    void OfferStore();
    int Verify();
    int EditedButNotWritable();
    // The run took up settings and sent none of them (none written, none sent without a
    // valid answer).
    bool LeftOutAll() const;
    // "N ayar değeri olmadığı için ... yazılmadı" for the closing message, "" when none.
    QString NotWrittenReasons() const;
    // "geri okuma N/M ayarda durduruldu (K ayar doğrulanmadı)" when the read-back was
    // stopped before its end, "" otherwise.
    QString ReadBackStopped() const;
    void Close(bool lost);
    void RecordHistory();
    // The value the device written to holds for `s`, when known.
    QString DeviceValueOf(const TSetting& s) const;

    TOperationContext& ctx_;
    TWriteRun run_;
    QString model_;
    quint8 address_;
    const TComparison* comparison_;
    TModelProfile profile_; // the model's rules, identity and communication settings
    const TModelRules& rules_ = profile_.rules;
    TWritePlan plan_;
    bool planned_ = false;
    QSet<QString> ticked_;
    QSet<QString> covered_; // the row keys of the write query
    // A communication setting kept back: its value and register bytes.
    struct TKeptBack {
        TSetting s;
        QString value;
        QByteArray data;
    };
    QList<TKeptBack> keptBack_;
    quint8 reachedAt_; // where the device is asked after the store command
    int errors_ = 0;
    int noValue_ = 0;
    int refused_ = 0; // a value the setting cannot take (loaded, typed or a default)
    int notDone_ = 0; // left unwritten because the device's line went away
    bool started_ = false;
    // The change history, written ahead of the device: a value's line is on the disk before
    // its frame goes out, and what became of it follows at once.
    std::unique_ptr<THistoryRun> history_;
};

} // namespace kolva
