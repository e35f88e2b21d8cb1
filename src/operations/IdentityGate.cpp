/*
 * Works out whether the device at a bus address is a given model by reading its identity
 * registers. ReadIdentityWords uses the link's normal reads and ProbeIdentityWords uses single
 * short probes. Both gather the words read into a map keyed by register, and both note whether the
 * device answered at all and whether the line was lost. ProbeDeviceIdentity tries the code spans
 * of every model, the likely one first, stops once a model is identified, then asks for that
 * model's detail spans. CheckDeviceIdentity reads only the selected model's code and, on a
 * mismatch from a device that answered, reads the other models' code spans to name it. It logs the
 * result under KIMLIK.
 */
#include "operations/IdentityGate.h"

#include "config/PortSettings.h"

#include "operations/ModelProfile.h"
#include "operations/OperationContext.h"

#include "link/Link.h"
#include "link/Log.h"
#include "link/Modbus.h"

namespace kolva {

namespace {

const QString kTag = QStringLiteral("KIMLIK");

// Each register is built high byte first from two bytes. The bound stops at short data: with count
// 3 but only 4 data bytes, just two words are inserted, so HasSpan later finds that span
// incomplete.
void PutWords(TRegisterWords& words, int first, const QByteArray& data, int count) {
    for (int i = 0; i < count && 2 * i + 1 < data.size(); ++i)
        words.insert(first + i,
                     quint16((quint8(data.at(2 * i)) << 8) | quint8(data.at(2 * i + 1))));
}

// The spans of `all` not read yet, the likely model's first.
QList<TRegisterSpan> CodeSpans(const QList<TModelIdentity>& all, const QString& likely) {
    // The likely model's spans go first, then every other span that is not already listed, in the
    // order IdentitySpans gives. A span shared by several models is therefore read only once.
    QList<TRegisterSpan> spans;
    const TModelIdentity first = IdentityOf(all, likely);
    if (first.Known()) spans << IdentitySpans(first, false);
    for (const TRegisterSpan& span : IdentitySpans(all, false))
        if (!spans.contains(span)) spans << span;
    return spans;
}

// A span counts as read only when every one of its registers is in the words. A span with count 0
// always counts as read.
bool HasSpan(const TRegisterWords& words, const TRegisterSpan& span) {
    for (int reg = span.first; reg < span.first + span.count; ++reg)
        if (!words.contains(reg)) return false;
    return true;
}

} // namespace

TIdentityWords ReadIdentityWords(TOperationContext& ctx, quint8 address,
                                 const QList<TRegisterSpan>& spans) {
    TIdentityWords out;
    TLink& link = ctx.link;
    for (const TRegisterSpan& span : spans) {
        // A lost line is checked before each request, so the remaining spans are never sent and
        // simply stay out of the words.
        if (link.LinkLost()) break;
        const TExchangeResult read = link.ReadRegisters(address, span.first, span.count);
        if (read.Ok()) PutWords(out.words, span.first, read.data, span.count);
        // Anything that came back (the registers, an exception, a broken frame) is a device -
        // but not a gateway's "no path" or "the device did not answer" (0x0A, 0x0B).
        const bool gateway = read.status == TExchangeStatus::Refused &&
                             (read.exceptionCode == 0x0A || read.exceptionCode == 0x0B);
        // `heard` is sticky. One answering span among several silent ones marks the device as
        // present.
        out.heard =
            out.heard ||
            (!gateway && (read.Ok() || read.status == TExchangeStatus::Refused || read.heard));
        // Cancel ends the loop but sets no flag of its own. Only `lineLost` is reported, taken
        // from the link's state.
        if (read.status == TExchangeStatus::Cancelled) break;
    }
    out.lineLost = link.LinkLost();
    return out;
}

TIdentityWords ProbeIdentityWords(TLink& link, quint8 address, const QList<TRegisterSpan>& spans,
                                  int timeoutMs) {
    TIdentityWords out;
    for (const TRegisterSpan& span : spans) {
        if (link.LinkLost()) break;
        const TProbeResult probe = link.Probe(address, span.first, span.count, timeoutMs);
        if (probe.kind == TProbeResult::TKind::Data) {
            out.heard = true;
            // The reply frame's first three bytes (address, function code, byte count in a Modbus
            // register read reply) are skipped, so PutWords starts at the register data.
            PutWords(out.words, span.first, probe.frame.mid(3), span.count);
        } else if (probe.kind == TProbeResult::TKind::Exception && probe.exceptionCode != 0x0A &&
                   probe.exceptionCode != 0x0B) {
            out.heard = true;
        }
    }
    out.lineLost = link.LinkLost();
    return out;
}

TDeviceIdentity ProbeDeviceIdentity(TLink& link, quint8 address,
                                    const QList<TModelIdentity>& identities, const QString& likely,
                                    int timeoutMs) {
    TRegisterWords words;
    TDeviceIdentity device;
    for (const TRegisterSpan& span : CodeSpans(identities, likely)) {
        // A span already filled by an earlier probe is not asked for again.
        if (HasSpan(words, span)) continue;
        const TIdentityWords read = ProbeIdentityWords(link, address, {span}, timeoutMs);
        words.insert(read.words);
        // On a lost line the device is judged from what was gathered so far, and no detail spans
        // are probed.
        if (read.lineLost) return IdentifyDevice(identities, words);
        device = IdentifyDevice(identities, words);
        if (device.verdict == TIdentityVerdict::Identified) break;
    }
    // When nothing was identified, the verdict of the last span probed is returned as it stands.
    if (device.verdict != TIdentityVerdict::Identified) return device;
    // Its serial number and firmware, as far as they answer.
    QList<TRegisterSpan> details;
    for (const TRegisterSpan& span : IdentitySpans(IdentityOf(identities, device.model), true))
        if (!HasSpan(words, span)) details << span;
    // Failures of the detail probes are ignored. The model stays identified, and the serial number
    // and firmware are only as complete as the replies allow.
    words.insert(ProbeIdentityWords(link, address, details, timeoutMs).words);
    return IdentifyDevice(identities, words);
}

TIdentityGateResult CheckDeviceIdentity(TOperationContext& ctx, const QString& model,
                                        quint8 address) {
    TIdentityGateResult gate;
    const TModelProfile profile = ctx.catalogue.Profile(ctx.fm, model);
    const QList<TModelIdentity>& identities = profile.identities;
    const TModelIdentity& selected = profile.identity;
    // The default result, not checked and pass true, lets the caller go on without any request
    // having been sent.
    if (!selected.Known()) return gate; // an older catalogue: as always
    gate.checked = true;

    // One short request: the selected model's code.
    const QList<TRegisterSpan> first = IdentitySpans(selected, false);
    TIdentityWords read = ReadIdentityWords(ctx, address, first);
    gate.check = CheckIdentity(model, identities, read.words);
    // On a match `pass` stays true, and the whole check cost one request.
    if (gate.check.check == TIdentityCheck::Matches) {
        ctx.Log(kTag,
                QStringLiteral("Adres %1: cihaz %2 (model kodu %3).")
                    .arg(address)
                    .arg(selected.model, gate.check.codeRead),
                TLog::lvNORMAL);
        return gate;
    }
    gate.pass = false;
    gate.lineLost = read.lineLost;
    // A device that answered (another code, or an exception for a register it lacks): what
    // is it? A silent one is asked nothing more.
    if (read.heard && !read.lineLost) {
        QList<TRegisterSpan> others;
        // The selected model's own spans and any span already fully read are left out, so each
        // extra request names a model not yet tried.
        for (const TRegisterSpan& span : CodeSpans(identities, model))
            if (!first.contains(span) && !HasSpan(read.words, span)) others << span;
        const TIdentityWords more = ReadIdentityWords(ctx, address, others);
        read.words.insert(more.words);
        // This read's lost-line state replaces the first one's. The branch runs only when the
        // first read had not lost the line.
        gate.lineLost = more.lineLost;
        gate.check = CheckIdentity(model, identities, read.words);
    }
    gate.text = IdentityCheckText(gate.check, address, model);
    // The suffix separates a device that answered but would not give its code register from one
    // that stayed silent. For a silent device, the wait hint is added when NoReplyWaitHint returns
    // text.
    if (gate.check.check == TIdentityCheck::NotRead) {
        // A time-out of 0 ms waits for no reply: said here, so the cable is not blamed.
        const QString noWait = NoReplyWaitHint(ctx.link.TimeoutMs());
        gate.text += read.heard ? QStringLiteral(" (cihaz model kodu registerini okutmadı)")
                     : noWait.isEmpty() ? QStringLiteral(" (cihaz cevap vermedi)")
                                        : QStringLiteral(" (cihaz cevap vermedi; %1)").arg(noWait);
    }
    // Every refusal is logged at error level, whatever the caller decides afterwards.
    ctx.Log(kTag, gate.text, TLog::lvERROR);
    return gate;
}

} // namespace kolva
