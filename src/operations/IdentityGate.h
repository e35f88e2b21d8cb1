#pragma once
// What the device at an address is, asked before anything is read from it or written to it.
//
// A model whose catalogue rows name a model-code register (catalogue/Identity.h) is checked:
// the program reads that register - one short request - and goes on only when it holds the
// model's code. Anything else refuses the device before another request goes out:
//
//   another model      "Adres 5'teki cihaz RX-E5; seçili model RX-C3"
//   an unknown code    "Adres 5'teki cihaz tanınmadı (model kodu 77); seçili model RX-C3"
//   no code read       "Adres 5'teki cihazın model kodu okunamadı; seçili model RX-C3"
//
// After a refusal, and only then, the other models' code registers are read as well (one
// request each) to name what the device is. A code register that could not be read (no
// answer, an exception reply) refuses the device too: a device of the selected model holds
// its code, so one that does not answer for it is not known to be that model, and its
// registers would be read or written as another model's. A model without identity rows (an
// older catalogue) is worked with as always, with no request of its own.

#include "catalogue/Identity.h"

#include <QList>
#include <QString>

namespace kolva {

struct TOperationContext;
class TLink;

// Registers read from a device for its identity.
struct TIdentityWords {
    TRegisterWords words;
    bool heard = false;    // the device answered at least one request (registers or exception)
    bool lineLost = false; // the line went away while they were read
};

// Reads `spans` from the device at `address` through the link (each span one request with
// the link's repeats); a span that is not read is left out of the words.
TIdentityWords ReadIdentityWords(TOperationContext& ctx, quint8 address,
                                 const QList<TRegisterSpan>& spans);
// The same with one short probe per span (no repeat, `timeoutMs`), as "Cihaz Bul" asks.
TIdentityWords ProbeIdentityWords(TLink& link, quint8 address, const QList<TRegisterSpan>& spans,
                                  int timeoutMs);

// What a device is, the way "Cihaz Bul" lists it: the code registers of every model with an
// identity, the likely model's first (`likely`, e.g. the model selected), each one probe;
// then the recognised model's serial number and firmware. Stops at the first model whose
// code is there. Nothing is asked when no model has an identity.
TDeviceIdentity ProbeDeviceIdentity(TLink& link, quint8 address,
                                    const QList<TModelIdentity>& identities, const QString& likely,
                                    int timeoutMs);

// The check before a device operation.
struct TIdentityGateResult {
    bool checked = false; // the model has an identity and the check was on
    bool pass = true;     // go on
    TIdentityCheckResult check;
    QString text; // the refusal ("Adres 5'teki cihaz RX-E5; seçili model RX-C3")
    bool lineLost = false;
};

// Checks the device at `address` against `model` on the open link (the caller connected):
// logs what it found ("KIMLIK"), and on a refusal reads the other models' code registers to
// name the device. Nothing is shown to the user; the caller decides what follows.
TIdentityGateResult CheckDeviceIdentity(TOperationContext& ctx, const QString& model,
                                        quint8 address);

} // namespace kolva
