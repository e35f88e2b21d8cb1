// "Cihaz Bul": one short probe per bus address and speed.

#include "operations/BusScan.h"

#include "operations/CatalogueRows.h"
#include "operations/Operations.h"

#include "config/Host.h"
#include "link/Log.h"
#include "link/Modbus.h"

namespace kolva {

QList<int> TScanOptions::DefaultAddresses() {
    QList<int> list;
    for (int a = 1; a <= 247; ++a)
        list << a;
    return list;
}

QString TScanHit::Answer() const {
    if (kind == TProbeResult::TKind::Exception)
        return QStringLiteral("hata yanıtı: kod %1 (%2)")
            .arg(exceptionCode)
            .arg(ExceptionName(exceptionCode));
    return u"veri: " + value;
}

int ScanRegisterFor(TDeviceOperations& ops, const QString& model) {
    catalogue_rows::TCursor rows(ops.fm(), catalogue_rows::qkRead, model, false);
    if (rows.Open())
        for (; !rows.Eof(); rows.Next()) {
            const catalogue_rows::TSettingRow row = rows.Row();
            if (row.regOk && RegisterInRange(row.reg)) return row.reg;
        }
    return 1;
}

QList<TScanHit> ScanBus(TDeviceOperations& ops, const TScanOptions& options,
                        const TScanEvents& events) {
    QList<TScanHit> hits;
    if (ops.RefuseIfBusy()) {
        TOperationContext& ctx = ops.Context();
        ctx.result = TRunResult();
        ctx.result.message = QString::fromUtf16(kBusyText);
        return hits;
    }
    ops.RunGuarded([&](TOperationScope& scope) {
        TOperationContext& ctx = ops.Context();
        TLink& link = ctx.link;
        const QString tag = QStringLiteral("CIHAZ BUL");
        const int total = int(options.bauds.size() * options.addresses.size());
        ctx.state.SetCancelRequested(false);
        scope.Raise(true);
        ctx.Bilgi(QStringLiteral("Cihazlar aranıyor: %1 adres, %2 hız, register %3, zaman "
                                 "aşımı %4 ms.")
                      .arg(options.addresses.size())
                      .arg(options.bauds.size())
                      .arg(options.reg)
                      .arg(options.timeoutMs));
        ctx.ProgressStart(total);
        int done = 0;
        bool opened = true;
        for (qint32 baud : options.bauds) {
            if (ctx.state.CancelRequested() || link.LinkLost()) break;
            TPortSettings line = options.line;
            line.baud = baud;
            line.timeoutMs = options.timeoutMs;
            if (!link.OpenLine(line)) {
                opened = false;
                break;
            }
            for (int address : options.addresses) {
                if (ctx.state.CancelRequested() || link.LinkLost()) break;
                const TProbeResult probe =
                    link.Probe(quint8(address), options.reg, 1, options.timeoutMs);
                if (link.LinkLost()) break; // this address was not really asked
                ++done;
                if (probe.kind == TProbeResult::TKind::Data ||
                    probe.kind == TProbeResult::TKind::Exception) {
                    TScanHit hit;
                    hit.address = address;
                    hit.baud = baud;
                    hit.kind = probe.kind;
                    hit.exceptionCode = probe.exceptionCode;
                    if (probe.kind == TProbeResult::TKind::Data && probe.frame.size() >= 5)
                        hit.value = QString::number((quint8(probe.frame.at(3)) << 8) |
                                                    quint8(probe.frame.at(4)));
                    hits.append(hit);
                    ctx.Log(tag,
                            QStringLiteral("Adres %1, %2 baud: cihaz yanıt verdi (%3).")
                                .arg(address)
                                .arg(baud)
                                .arg(hit.Answer()),
                            TLog::lvNORMAL);
                    if (events.found) events.found(hit);
                } else if (probe.kind == TProbeResult::TKind::Damaged) {
                    ctx.Log(tag,
                            QStringLiteral("Adres %1, %2 baud: bozuk yanıt geldi (%3); cihaz "
                                           "sayılmadı. Hat ayarlarını denetleyin.")
                                .arg(address)
                                .arg(baud)
                                .arg(Ascii2Hex(probe.frame).trimmed()),
                            TLog::lvWARNING);
                }
                ctx.ProgressStep();
                if (events.progress) events.progress(done, total);
            }
            if (!link.LinkLost()) link.Baglan(false);
        }
        const bool lost = link.LinkLost();
        link.Baglan(false);
        ctx.result.cancelled = ctx.state.CancelRequested();
        scope.Release();
        if (!opened) {
            ctx.result.message = QStringLiteral("Bağlantı Sağlanamadı");
            ctx.Bilgi(ctx.result.message);
            return;
        }
        const QString found = hits.isEmpty() ? QStringLiteral("cihaz bulunamadı.")
                                             : QStringLiteral("%1 cihaz bulundu.").arg(hits.size());
        if (lost) {
            ctx.result.errors = total - done;
            ctx.result.message =
                QStringLiteral("Hata! Cihaz bağlantısı kesildi; %1 adres denenemedi: ")
                    .arg(total - done) +
                found;
        } else if (ctx.result.cancelled) {
            ctx.result.message = u"Cihaz arama durduruldu: " + found;
        } else {
            ctx.result.message = u"OK! Cihaz arama tamamlandı: " + found;
        }
        ctx.Bilgi(ctx.result.message);
    });
    return hits;
}

} // namespace kolva
