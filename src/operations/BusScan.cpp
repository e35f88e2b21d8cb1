// "Cihaz Bul": one short probe per bus address and speed.

#include "operations/BusScan.h"

#include "operations/CatalogueRows.h"
#include "operations/Operations.h"

#include "config/Host.h"
#include "link/Log.h"
#include "link/Modbus.h"

namespace kolva {

// Builds the ascending list 1..247, so a scan with these addresses asks 247 addresses at each
// speed.
QList<int> TScanOptions::DefaultAddresses() {
    QList<int> list;
    for (int a = 1; a <= 247; ++a)
        list << a;
    return list;
}

// An exception hit shows its code and name; any other hit shows "veri: " plus `value`, which stays
// empty for a Data frame shorter than five bytes.
QString TScanHit::Answer() const {
    if (kind == TProbeResult::TKind::Exception)
        return QStringLiteral("hata yanıtı: kod %1 (%2)")
            .arg(exceptionCode)
            .arg(ExceptionName(exceptionCode));
    return u"veri: " + value;
}

// An Ambiguous verdict joins the candidates, e.g. "RX-C3 ya da RX-D4"; an Unknown one lists every
// code read, each after the word "register".
QString TScanHit::Model() const {
    switch (identity.verdict) {
    case TIdentityVerdict::Identified:
        return identity.model;
    case TIdentityVerdict::Ambiguous:
        return identity.candidates.join(QStringLiteral(" ya da "));
    case TIdentityVerdict::Unknown:
        return QStringLiteral("tanınmadı (register %1)")
            .arg(identity.codesRead.join(QStringLiteral(", register ")));
    case TIdentityVerdict::NoIdentity:
        break;
    }
    // NoIdentity falls through to the empty string, which ScanBus tests before adding a model to
    // its log line.
    return QString();
}

// Walks the read query's rows in catalogue order and takes the first register that deciphered to a
// number and is in range. It falls back to 1 when the query yields nothing or no row qualifies. An
// EConvertError from a malformed row is not caught here.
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
    // Busy: the last result is reset to the busy text and an empty list comes back without the
    // link being touched.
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
        // Over the network the gateway or the device server sets the bus's speed: one pass.
        const bool network = options.line.Network();
        // A network line makes one pass with a placeholder speed of 0 that is never put on the
        // line. `total` drives the progress: e.g. 2 speeds × 247 addresses = 494 steps, or 247
        // over the network.
        const QList<qint32> bauds = network ? QList<qint32>{0} : options.bauds;
        const int total = int(bauds.size() * options.addresses.size());
        const auto where = [network](int address, qint32 baud) {
            return network ? QStringLiteral("Adres %1").arg(address)
                           : QStringLiteral("Adres %1, %2 baud").arg(address).arg(baud);
        };
        // Cleared before the guard is raised, so an Iptal left from an earlier operation does not
        // stop this scan at its first check.
        ctx.state.SetCancelRequested(false);
        scope.Raise(true);
        if (network)
            ctx.Bilgi(QStringLiteral("Cihazlar aranıyor (%1): %2 adres, register %3, zaman aşımı "
                                     "%4 ms.")
                          .arg(options.line.Describe())
                          .arg(options.addresses.size())
                          .arg(options.reg)
                          .arg(options.timeoutMs));
        else
            ctx.Bilgi(QStringLiteral("Cihazlar aranıyor: %1 adres, %2 hız, register %3, zaman "
                                     "aşımı %4 ms.")
                          .arg(options.addresses.size())
                          .arg(bauds.size())
                          .arg(options.reg)
                          .arg(options.timeoutMs));
        ctx.ProgressStart(total);
        // What each device found is, when the catalogue can tell.
        const QList<TModelIdentity> identities =
            options.identify ? ModelIdentities(ctx.fm) : QList<TModelIdentity>();
        int done = 0;
        bool opened = true;
        for (qint32 baud : bauds) {
            // Iptal and a lost line are checked before each speed and again before each address.
            if (ctx.state.CancelRequested() || link.LinkLost()) break;
            TPortSettings line = options.line;
            if (!network) line.baud = baud;
            line.timeoutMs = options.timeoutMs;
            // Each speed reopens the line with that baud and the scan's own time-out.
            if (!link.OpenLine(line)) {
                // Iptal while the connection was awaited stops the search like Iptal between
                // addresses; any other failure means no connection.
                opened = link.OpenCancelled();
                break;
            }
            for (int address : options.addresses) {
                if (ctx.state.CancelRequested() || link.LinkLost()) break;
                const TProbeResult probe =
                    link.Probe(quint8(address), options.reg, 1, options.timeoutMs);
                // The address is not counted in `done`, so it is reported among the addresses not
                // tried.
                if (link.LinkLost()) break; // this address was not really asked
                ++done;
                // The gateway's exception is counted as asked but yields no hit.
                if (probe.kind == TProbeResult::TKind::Exception &&
                    IsGatewayException(probe.exceptionCode)) {
                    // The gateway answered for a device it could not reach.
                    ctx.Log(tag,
                            QStringLiteral("%1: ağ geçidi cihaza ulaşamadı (kod %2, %3); cihaz "
                                           "sayılmadı.")
                                .arg(where(address, baud))
                                .arg(probe.exceptionCode)
                                .arg(ExceptionName(probe.exceptionCode)),
                            TLog::lvNORMAL);
                } else if (probe.kind == TProbeResult::TKind::Data ||
                           probe.kind == TProbeResult::TKind::Exception) {
                    TScanHit hit;
                    hit.address = address;
                    hit.baud = network ? 0 : baud;
                    hit.kind = probe.kind;
                    hit.exceptionCode = probe.exceptionCode;
                    // The register value is the big-endian word after the address, function and
                    // byte-count bytes, e.g. bytes 0x01 0x2C give "300".
                    if (probe.kind == TProbeResult::TKind::Data && probe.frame.size() >= 5)
                        hit.value = QString::number((quint8(probe.frame.at(3)) << 8) |
                                                    quint8(probe.frame.at(4)));
                    // The identity probe is further traffic at this address, which is why the line
                    // is checked again after the callback.
                    if (!identities.isEmpty())
                        hit.identity = ProbeDeviceIdentity(link, quint8(address), identities,
                                                           options.likely, options.timeoutMs);
                    hits.append(hit);
                    QString what = hit.Answer();
                    if (!hit.Model().isEmpty()) what += u"; model " + hit.Model();
                    if (!hit.Serial().isEmpty()) what += u", seri no " + hit.Serial();
                    ctx.Log(tag,
                            QStringLiteral("%1: cihaz yanıt verdi (%2).")
                                .arg(where(address, baud))
                                .arg(what),
                            TLog::lvNORMAL);
                    if (events.found) events.found(hit);
                    if (link.LinkLost()) break;
                } else if (probe.kind == TProbeResult::TKind::Damaged) {
                    ctx.Log(tag,
                            QStringLiteral("%1: bozuk yanıt geldi (%2); cihaz sayılmadı. Hat "
                                           "ayarlarını denetleyin.")
                                .arg(where(address, baud))
                                .arg(Ascii2Hex(probe.frame).trimmed()),
                            TLog::lvWARNING);
                }
                // Steps once for every address really asked, whatever it answered.
                ctx.ProgressStep();
                if (events.progress) events.progress(done, total);
            }
            // Closed after each speed so the next OpenLine starts at the new baud; a lost line is
            // left for the final close.
            if (!link.LinkLost()) link.Baglan(false);
        }
        // Taken before the final close, which runs in every case.
        const bool lost = link.LinkLost();
        link.Baglan(false);
        ctx.result.cancelled = ctx.state.CancelRequested();
        scope.Release();
        // A line that could not be opened overrides the found count in the message.
        if (!opened) {
            ctx.result.message = QStringLiteral("Bağlantı Sağlanamadı");
            ctx.Bilgi(ctx.result.message);
            return;
        }
        const QString found = hits.isEmpty() ? QStringLiteral("cihaz bulunamadı.")
                                             : QStringLiteral("%1 cihaz bulundu.").arg(hits.size());
        if (lost) {
            // The addresses left untried become the errors: e.g. 494 in total with 300 asked gives
            // 194.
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
