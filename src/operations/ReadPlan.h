#pragma once
// The read plan: which requests a read sends, and which settings each answer fills.
//
// A read adds its settings in catalogue order and sends every request the plan has ready; at
// the end of the walk Finish() hands over whatever is left. By default every setting is a
// request of its own, exactly as the device has always been read. With block reads on
// ("Hızlı okuma", TReadPlanConfig) settings that follow each other in catalogue order and
// whose registers are adjacent - at most `gap` unused registers apart - share one function-03
// request of at most `maxRegisters` registers.
//
// A block the device refuses (an exception reply) or leaves unanswered is read again one
// setting at a time; when each of its settings can be read alone, the run learns from it for
// the rest of the read: a block that spanned unused registers and was refused as touching
// registers the device lacks (exception 02) means later blocks span none; any other refusal
// means the block was too large for the device, and every later block stays at half its size
// or below.
//
// ReadThroughPlan is the one read loop over the plan: "Oku" (and with it the command-line read
// and diff) uses it, and so does every other path that reads settings from the device
// (comparison, the read-back of a write).

#include "operations/SettingsWalk.h"

#include "link/Modbus.h"
#include "link/SettingType.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

namespace kolva {

struct TExchangeResult;
struct TPortSettings;

// How a read asks for its settings.
struct TReadPlanConfig {
    bool blocks = false; // merge neighbouring settings into block requests
    int gap = 0;         // unused registers a block may span between two settings (0..124)
    int maxRegisters = kMaxReadCount; // largest block, in registers (1..125)

    // Block reads as the configuration says (section KOLVA: fastread, fastgap, fastmax),
    // read without writing defaults back. A value that is not a whole number keeps its
    // default, one out of range is brought into range; each such value adds a text to
    // `warnings`.
    static TReadPlanConfig FromConfiguration(QStringList* warnings = nullptr);
    // The same values brought into range.
    TReadPlanConfig Normalised() const;
    bool operator==(const TReadPlanConfig&) const = default;
};

// A setting one answer fills: its registers start `offset` registers into the answer.
struct TReadTarget {
    TSetting setting;
    int offset = 0;
};

// One function-03 request: `count` registers from `first`.
struct TReadRequest {
    int first = 0;
    int count = 0;
    QList<TReadTarget> targets;

    bool IsBlock() const { return targets.size() > 1; }
};

class TReadPlan {
public:
    explicit TReadPlan(TReadPlanConfig config = {});

    // A setting to read (its type known, its registers within one request).
    void Add(TSetting s);
    // No more settings: every setting added goes into a request.
    void Finish();
    // The next request ready to send, in catalogue order of its first setting.
    bool HasRequest() const { return !ready_.empty(); }
    TReadRequest Take();
    // Drops the requests not yet sent and the block being gathered.
    void Clear();

    // `block` failed (exception `exception`, 0: no answer) although each of its settings
    // could be read alone. Exception 02 (illegal data address) for a block that spans unused
    // registers: the device lacks some of them, so blocks formed from now on span none.
    // Otherwise the block was longer than the device takes: blocks formed from now on stay
    // at half its registers or below (at least 1).
    void BlockRefused(const TReadRequest& block, quint8 exception);
    // The largest block this run forms now, and the unused registers it may span.
    int Limit() const { return limit_; }
    int Gap() const { return gap_; }

    // The requests reading `block`'s settings one at a time.
    static QList<TReadRequest> OneByOne(const TReadRequest& block);

private:
    TReadPlanConfig config_;
    int limit_;
    int gap_;
    TReadRequest gathering_; // the block still taking settings (no targets: none)
    std::deque<TReadRequest> ready_;
};

// The walk of a read of every setting of `model` from the device ("Oku", "Karşılaştır"):
// a setting without a grid row, or one that cannot be read, is skipped and counted as a
// "READ ERROR"; the walk ends when the line is lost.
inline TWalkRules ReadWalkRules(const QString& model) {
    return {.query = catalogue_rows::qkRead,
            .model = model,
            .tag = QStringLiteral("READ ERROR"),
            .verb = QStringLiteral("okunamadı"),
            .device = true};
}

// What a read through the plan did.
struct TPlanReadResult {
    int errors = 0;  // settings that could not be read (each reported as the read reports it)
    int notDone = 0; // settings left unread because the device's line went away
};

// The callbacks of a read through the plan: `deliver` gets each setting read (or failed) with
// its decoded value and what became of the request that asked for it (a block's, for each of
// its settings); `wanted`, when given, picks the settings of the walk to read (the others are
// neither read nor counted).
using TReadDeliver = std::function<void(const TSetting& s, bool ok, const TDecoded& value,
                                        const TExchangeResult& exchange)>;
using TReadWanted = std::function<bool(const TSetting& s)>;

// Reads every setting `walk` hands over (those `wanted` accepts, when given) from the device
// at `address` through a plan made by `config`. Per setting it logs "Okunacak olan ayar: ..."
// and "Okunan değer:  ..." ("AYAR OKU"), or reports the failure ("Hata! <caption> okunurken
// hata oluştu." and a "READ ERROR" line), exactly as a read of one request per setting does,
// and hands the setting to `deliver` with its decoded value (`ok` false: nothing was read; `ok`
// true with `value.valid` false: registers that hold no number, shown as "0"). A block's
// settings are logged after its answer, each with its value - once the next request has gone
// out, while the device works on it (SEND/RECEIVE stay in wire order; every other line of the
// run, the walk's included, comes after them), or at the end of the read; with a model's
// pause, at once. The values are only ever the block's own answer's. After every request the
// model's pause is kept (ModelRulesFor: RX-M3 50 ms). Between requests the read stops at Iptal
// (requests not sent are dropped) or when the line is lost (the settings not read count in
// `notDone`, rows the walk did not reach included).
TPlanReadResult ReadThroughPlan(TOperationContext& ctx, TSettingsWalk& walk, quint8 address,
                                const QString& model, const TReadPlanConfig& config,
                                const TReadDeliver& deliver, const TReadWanted& wanted = {});

// The same with block reads as the configuration says (TReadPlanConfig::FromConfiguration;
// values it had to correct are logged as "AYAR OKU" warnings). Every operation that reads
// settings from the device calls this one, so "Hızlı okuma" holds for all of them.
TPlanReadResult ReadThroughPlan(TOperationContext& ctx, TSettingsWalk& walk, quint8 address,
                                const QString& model, const TReadDeliver& deliver,
                                const TReadWanted& wanted = {});

struct TDeviceValue;

// A `deliver` that gathers what a comparison or a backup needs of each setting: its device
// value, or why there is none ("cihazdan okunamadı", "cihazdaki değer bir sayı değil").
TReadDeliver CollectDeviceValues(QHash<QString, TDeviceValue>* device);

// A read of a whole model's settings ("Oku", "Karşılaştır") that gets no answer at all - not
// a byte, or only a gateway's word that it could not reach the device - for its first three
// settings asks whether to go on: "Cihaz cevap vermiyor (adres N, 9600 bit/s). Adresi ve
// hızı kontrol edin ya da Cihaz Bul'u kullanın. Okumaya devam edilsin mi?" (over the network
// the connection stands for the speed: "(adres N, Modbus TCP 10.0.0.5:502). Adresi ve
// bağlantıyı kontrol edin ..."). Hayır ends the read as Iptal does (the settings not read are
// counted) and sets Stopped(). Wrap the read's `deliver` with Wrap().
class TSilentDevice {
public:
    TSilentDevice(TOperationContext& ctx, quint8 address) : ctx_(ctx), address_(address) {}
    TReadDeliver Wrap(TReadDeliver deliver);
    // The user chose to end the read.
    bool Stopped() const { return stopped_; }
    // The question, and how it names the line: "9600 bit/s", or the connection.
    static QString Question(int address, const TPortSettings& line);
    static QString Where(const TPortSettings& line);

private:
    TOperationContext& ctx_;
    quint8 address_;
    int silent_ = 0;
    bool heard_ = false, asked_ = false, stopped_ = false;
};

// The end of a read through the plan: Iptal noted in the run's result, the closing pause
// and the link closed, Iptal disabled (the guard clears Busy). The run's errors: settings that
// failed, were skipped or were left undone by a lost line.
int EndRead(TOperationContext& ctx, const TSettingsWalk& walk, const TPlanReadResult& read);

} // namespace kolva
