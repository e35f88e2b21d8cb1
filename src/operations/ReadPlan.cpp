#include "operations/ReadPlan.h"

#include "config/DeviceRules.h"

#include "operations/Comparison.h"
#include "operations/OperationContext.h"
#include "operations/OperationState.h"

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/Text.h"
#include "link/Link.h"
#include "link/Log.h"

#include <QFileInfo>

#include <algorithm>

namespace kolva {

// --- Configuration ----------------------------------------------------------------------------

TReadPlanConfig TReadPlanConfig::Normalised() const {
    TReadPlanConfig c = *this;
    c.maxRegisters = std::clamp(c.maxRegisters, 1, kMaxReadCount);
    c.gap = std::clamp(c.gap, 0, kMaxReadCount - 1);
    return c;
}

TReadPlanConfig TReadPlanConfig::FromConfiguration(QStringList* warnings) {
    TReadPlanConfig c;
    const QString file = paths::ConfigFile();
    if (!QFileInfo::exists(file)) return c;
    const TIniFile ini(file);
    const auto read = [&](const keys::Key& key) { return ini.Read(key.Section(), key.Name()); };
    const auto number = [&](const keys::Key& key, int lo, int hi, int* out) {
        const QString text = read(key);
        if (text.isEmpty()) return;
        int v = 0;
        if (!TryStrToInt(text, &v)) {
            if (warnings)
                *warnings << QStringLiteral("[%1] %2=%3 bir tam sayı değil; %4 kullanılıyor.")
                                 .arg(key.Section(), key.Name(), text, key.Default());
            return;
        }
        *out = std::clamp(v, lo, hi);
        if (*out != v && warnings)
            *warnings << QStringLiteral("[%1] %2=%3 %4..%5 aralığının dışında; %6 kullanılıyor.")
                             .arg(key.Section(), key.Name(), text)
                             .arg(lo)
                             .arg(hi)
                             .arg(*out);
    };
    c.blocks = read(keys::fastread) == u"1";
    number(keys::fastgap, 0, kMaxReadCount - 1, &c.gap);
    number(keys::fastmax, 1, kMaxReadCount, &c.maxRegisters);
    return c;
}

// --- The plan ---------------------------------------------------------------------------------

TReadPlan::TReadPlan(TReadPlanConfig config)
    : config_(config.Normalised()), limit_(config_.maxRegisters), gap_(config_.gap) {}

void TReadPlan::Add(TSetting s) {
    const int count = s.Registers();
    if (config_.blocks && !gathering_.targets.isEmpty()) {
        const int end = gathering_.first + gathering_.count;
        const int unused = s.meta->reg - end;
        const int span = s.meta->reg + count - gathering_.first;
        if (unused >= 0 && unused <= gap_ && span <= limit_) {
            const int offset = s.meta->reg - gathering_.first;
            gathering_.targets.append({std::move(s), offset});
            gathering_.count = span;
            return;
        }
    }
    Finish();
    gathering_.first = s.meta->reg;
    gathering_.count = count;
    gathering_.targets.append({std::move(s), 0});
    if (!config_.blocks) Finish();
}

void TReadPlan::Finish() {
    if (gathering_.targets.isEmpty()) return;
    ready_.push_back(std::move(gathering_));
    gathering_ = TReadRequest();
}

TReadRequest TReadPlan::Take() {
    TReadRequest request = std::move(ready_.front());
    ready_.pop_front();
    return request;
}

void TReadPlan::Clear() {
    ready_.clear();
    gathering_ = TReadRequest();
}

void TReadPlan::BlockRefused(const TReadRequest& block, quint8 exception) {
    int used = 0;
    for (const TReadTarget& t : block.targets)
        used += t.setting.Registers();
    constexpr quint8 kIllegalDataAddress = 2;
    if (exception == kIllegalDataAddress && used < block.count && gap_ > 0) {
        gap_ = 0;
        return;
    }
    limit_ = std::min(limit_, std::max(1, block.count / 2));
}

QList<TReadRequest> TReadPlan::OneByOne(const TReadRequest& block) {
    QList<TReadRequest> requests;
    for (const TReadTarget& t : block.targets) {
        TReadRequest one;
        one.first = t.setting.meta->reg;
        one.count = t.setting.Registers();
        one.targets.append({t.setting, 0});
        requests.append(std::move(one));
    }
    return requests;
}

// --- The read ---------------------------------------------------------------------------------

namespace {

class TPlanReader {
public:
    TPlanReader(TOperationContext& ctx, TSettingsWalk& walk, quint8 address, const QString& model,
                TReadPlan& plan, const TReadDeliver& deliver)
        : ctx_(ctx), walk_(walk), address_(address), pauseMs_(ModelRulesFor(model).readPauseMs),
          plan_(plan), deliver_(deliver) {}
    // Output still held back (only when the read is left by an exception) is dropped.
    ~TPlanReader() {
        ctx_.Defer({});
        ctx_.link.WhileAwaiting({});
    }
    TPlanReader(const TPlanReader&) = delete;
    TPlanReader& operator=(const TPlanReader&) = delete;

    // Sends what the plan has ready; at Iptal the rest is dropped, once the line is lost it
    // is counted as not done.
    void Drain() {
        while (plan_.HasRequest()) {
            if (!walk_.Continue()) {
                if (!ctx_.link.LinkLost()) {
                    plan_.Clear();
                    return;
                }
                result.notDone += int(plan_.Take().targets.size());
                continue;
            }
            Send(plan_.Take());
        }
    }

    TPlanReadResult result;

private:
    void Announce(const TSetting& s) {
        ctx_.Log(QStringLiteral("AYAR OKU"),
                 u"Okunacak olan ayar: " + s.meta->caption + u"  (Grup_Register: " + s.meta->key +
                     u")",
                 TLog::lvNORMAL);
    }

    // The outcome of one setting: its value (decoded from `pos` of the data read) or its
    // failure, logged and handed over.
    void Deliver(const TSetting& s, const TExchangeResult& read, int pos) {
        TDecoded value;
        const bool ok = read.Ok();
        if (ok) {
            value = s.meta->type.Decode(read.data, pos, s.meta->max, s.meta->decimal);
            // Shown as the grid shows it: without the zero bytes a text is padded with.
            ctx_.Log(QStringLiteral("AYAR OKU"),
                     u"Okunan değer:  " + WithoutZeroPadding(value.text), TLog::lvNORMAL);
        } else {
            ++result.errors;
            ctx_.Bilgi(u"Hata! " + s.meta->caption + u" okunurken hata oluştu.");
            ctx_.Log(QStringLiteral("READ ERROR"), s.meta->caption + u" okunurken hata oluştu.",
                     TLog::lvERROR);
        }
        deliver_(s, ok, value, read);
    }

    void Pause() {
        if (pauseMs_ > 0) ctx_.host.Sleep(pauseMs_);
    }

    // A block's settings, each logged with its value from the block's answer and handed over.
    void Present(const TReadRequest& block, const TExchangeResult& read) {
        for (const TReadTarget& t : block.targets) {
            Announce(t.setting);
            Deliver(t.setting, read, 2 * t.offset);
        }
    }

    // One request through the link. A block answer held back (Hold) is shown once the
    // request has gone out, while the device works on it - or at once when it does not go
    // out.
    TExchangeResult Read(const TReadRequest& request) {
        if (ctx_.Deferred()) {
            if (ctx_.link.LinkLost() || !ctx_.link.Connected())
                ctx_.Flush();
            else
                ctx_.link.WhileAwaiting([this] { ctx_.Flush(); });
        }
        TExchangeResult read = ctx_.link.ReadRegisters(address_, request.first, request.count);
        ctx_.link.WhileAwaiting({});
        ctx_.Flush();
        return read;
    }

    // A block answered: its settings are shown while the next request is on its way (the
    // answer is matched to its own request and kept; only its presentation waits), or before
    // the run's next log line, or at the end of the read. With the model's pause after every
    // request the answer is shown at once, before the pause.
    void Hold(const TReadRequest& block, const TExchangeResult& read) {
        if (pauseMs_ > 0) {
            Present(block, read);
            Pause();
            return;
        }
        ctx_.Defer([this, block, read] { Present(block, read); });
    }

    // A request that ended neither answered nor failed by the device: the line went away
    // (its settings are counted as not done) or Iptal ended its wait (they are neither read
    // nor counted, like the rows after them).
    bool Unfinished(const TExchangeResult& read, int settings) {
        if (read.status == TExchangeStatus::Cancelled) return true;
        if (!read.Ok() && ctx_.link.LinkLost()) {
            result.notDone += settings;
            return true;
        }
        return false;
    }

    // One setting, one request. False when it could not be read (or the line went away, or
    // Iptal came).
    bool Single(const TReadRequest& request) {
        const TSetting& s = request.targets.first().setting;
        Announce(s);
        const TExchangeResult read = Read(request);
        if (Unfinished(read, 1)) return false;
        Deliver(s, read, 0);
        Pause();
        return read.Ok();
    }

    void Send(const TReadRequest& request) {
        if (ctx_.link.LinkLost()) {
            result.notDone += int(request.targets.size());
            return;
        }
        if (!request.IsBlock()) {
            Single(request);
            return;
        }
        const TExchangeResult read = Read(request);
        if (Unfinished(read, int(request.targets.size()))) return;
        if (read.Ok()) {
            Hold(request, read);
            return;
        }
        Pause();
        const quint8 exception = read.exceptionCode;
        if (IsGatewayException(exception)) {
            // The gateway did not reach the device: asking it again setting by setting would
            // only repeat that. Each setting of the block fails, once.
            ctx_.Log(QStringLiteral("AYAR OKU"),
                     QStringLiteral("Blok okunamadı (register %1-%2, %3 ayar): ağ geçidi cihaza "
                                    "ulaşamadı (kod %4, %5); ayarlar yeniden sorulmuyor.")
                         .arg(request.first)
                         .arg(request.first + request.count - 1)
                         .arg(request.targets.size())
                         .arg(exception)
                         .arg(ExceptionName(exception)),
                     TLog::lvWARNING);
            for (const TReadTarget& t : request.targets) {
                Announce(t.setting);
                Deliver(t.setting, read, 0);
            }
            return;
        }
        ctx_.Log(QStringLiteral("AYAR OKU"),
                 QStringLiteral("Blok okunamadı (register %1-%2, %3 ayar: %4); ayarlar tek tek "
                                "okunuyor.")
                     .arg(request.first)
                     .arg(request.first + request.count - 1)
                     .arg(request.targets.size())
                     .arg(exception ? QStringLiteral("hata yanıtı, kod %1").arg(exception)
                                    : QStringLiteral("yanıt yok")),
                 TLog::lvWARNING);
        const QList<TReadRequest> singles = TReadPlan::OneByOne(request);
        bool everyOne = true;
        for (qsizetype i = 0; i < singles.size(); ++i) {
            if (!walk_.Continue()) {
                if (ctx_.link.LinkLost())
                    for (qsizetype k = i; k < singles.size(); ++k)
                        ++result.notDone;
                return;
            }
            if (!Single(singles[i])) everyOne = false;
        }
        // Every setting could be read alone: the block was more than the device takes.
        if (everyOne && request.count > 1) {
            const int limit = plan_.Limit();
            const int gap = plan_.Gap();
            plan_.BlockRefused(request, exception);
            if (plan_.Gap() < gap)
                ctx_.Log(QStringLiteral("AYAR OKU"),
                         QStringLiteral("Cihazda blok içindeki kullanılmayan registerler yok; bu "
                                        "okumada bloklar yalnız bitişik ayarlardan oluşacak."),
                         TLog::lvWARNING);
            if (plan_.Limit() < limit)
                ctx_.Log(QStringLiteral("AYAR OKU"),
                         QStringLiteral("Cihaz %1 registerlik bloğu okutmadı; bu okumada en çok "
                                        "%2 register bir arada okunacak.")
                             .arg(request.count)
                             .arg(plan_.Limit()),
                         TLog::lvWARNING);
        }
    }

    TOperationContext& ctx_;
    TSettingsWalk& walk_;
    quint8 address_;
    int pauseMs_; // the model's pause after every request
    TReadPlan& plan_;
    const TReadDeliver& deliver_;
};

} // namespace

TPlanReadResult ReadThroughPlan(TOperationContext& ctx, TSettingsWalk& walk, quint8 address,
                                const QString& model, const TReadPlanConfig& config,
                                const TReadDeliver& deliver, const TReadWanted& wanted) {
    TReadPlan plan(config);
    TPlanReader reader(ctx, walk, address, model, plan, deliver);
    walk.Run(
        [&](TSetting& s) {
            if (wanted && !wanted(s)) return;
            if (!walk.CheckTransfer(s, kMaxReadCount)) return;
            plan.Add(std::move(s));
            reader.Drain();
        },
        [&](const TSetting& s) {
            if (!wanted || wanted(s)) ++reader.result.notDone;
        });
    plan.Finish();
    reader.Drain();
    ctx.Flush();
    return reader.result;
}

TPlanReadResult ReadThroughPlan(TOperationContext& ctx, TSettingsWalk& walk, quint8 address,
                                const QString& model, const TReadDeliver& deliver,
                                const TReadWanted& wanted) {
    QStringList warnings;
    const TReadPlanConfig config = TReadPlanConfig::FromConfiguration(&warnings);
    for (const QString& w : warnings)
        ctx.Log(QStringLiteral("AYAR OKU"), w, TLog::lvWARNING);
    return ReadThroughPlan(ctx, walk, address, model, config, deliver, wanted);
}

QString TSilentDevice::Where(const TPortSettings& line) {
    return line.Network() ? line.Describe() : QStringLiteral("%1 bit/s").arg(line.baud);
}

QString TSilentDevice::Question(int address, const TPortSettings& line) {
    return QStringLiteral("Cihaz cevap vermiyor (adres %1, %2). Adresi ve %3 kontrol edin ya da "
                          "Cihaz Bul'u kullanın. Okumaya devam edilsin mi?")
        .arg(address)
        .arg(Where(line), line.Network() ? QStringLiteral("bağlantıyı") : QStringLiteral("hızı"));
}

TReadDeliver CollectDeviceValues(QHash<QString, TDeviceValue>* device) {
    return [device](const TSetting& s, bool ok, const TDecoded& value, const TExchangeResult&) {
        if (ok && value.valid)
            device->insert(s.meta->key, {true, value.text, {}});
        else
            device->insert(s.meta->key, {false,
                                         {},
                                         ok ? QStringLiteral("cihazdaki değer bir sayı değil")
                                            : QStringLiteral("cihazdan okunamadı")});
    };
}

TReadDeliver TSilentDevice::Wrap(TReadDeliver deliver) {
    return [this, deliver = std::move(deliver)](const TSetting& s, bool ok, const TDecoded& value,
                                                const TExchangeResult& exchange) {
        deliver(s, ok, value, exchange);
        if (heard_ || asked_) return;
        // Not a byte came back for this setting (no answer, no exception, nothing broken), or
        // a gateway said it could not reach the device.
        const bool silent = !ok && (exchange.status == TExchangeStatus::Refused
                                        ? IsGatewayException(exchange.exceptionCode)
                                        : !exchange.heard);
        if (!silent) {
            heard_ = true;
            return;
        }
        if (++silent_ < 3) return;
        asked_ = true;
        ctx_.Log(QStringLiteral("AYAR OKU"),
                 QStringLiteral("İlk %1 ayar için cihazdan hiç cevap gelmedi.").arg(silent_),
                 TLog::lvWARNING);
        if (ctx_.host.Confirm(Question(address_, ctx_.link.Line()))) return;
        stopped_ = true;
        ctx_.state.SetCancelRequested(true);
    };
}

int EndRead(TOperationContext& ctx, const TSettingsWalk& walk, const TPlanReadResult& read) {
    ctx.result.cancelled = ctx.state.CancelRequested();
    ctx.Disconnect();
    ctx.state.SetCancelEnabled(false);
    return read.errors + walk.Skipped() + read.notDone;
}

} // namespace kolva
