// "Yaz" and "Degisiklikleri Yaz": the grid's values written to the device through
// TSettingsWriter (plan, confirmation, send, store command, read-back, history).

#include "operations/Operations.h"
#include "operations/SettingsWriter.h"
#include "operations/SnapshotOps.h"

#include "config/ConfigKeys.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "editor/SettingsGrid.h"

namespace kolva {

namespace {

// "8N1", "8E2": data bits, parity and stop bits of a line.
QString FrameText(const TLineSettings& line) {
    const QChar parity = line.parity == u"even" ? u'E' : line.parity == u"odd" ? u'O' : u'N';
    return line.databits + parity + line.stopbit;
}

} // namespace

void TDeviceOperations::mnWriteClick() {
    Write(TWriteRun{.onlyChanged = false, .verify = VerifyAfterWrite()},
          QStringLiteral("Tüm ayarların cihaza gönderilmesini istiyormusunuz?"));
}

void TDeviceOperations::mnWriteAllClick() {
    Write(TWriteRun{.onlyChanged = true, .verify = VerifyAfterWrite()},
          QStringLiteral("Yapılan değişikliklerin cihaza gönderilmesini istiyormusunuz?"));
}

void TDeviceOperations::Write(const TWriteRun& run, const QString& question) {
    if (RefuseIfBusy()) return;
    RunGuarded([&](TOperationScope& scope) {
        ctx_.state.SetCancelRequested(false);
        const QString model = deviceText_;
        // The grid's values are another model's, or there are none. (The selection is stored
        // all the same, as the command always did before its write refused.)
        if (ctx_.grid.ModelName() != model) {
            StoreSelection();
            ctx_.host.ShowMessage(QString::fromUtf16(snapshot_texts::kNotBuilt));
            return;
        }
        // Ctrl as the command starts (held with the click) chooses the alarm groups; the
        // question then names what this write sends.
        if (run.toggleAlarmGroupsOnCtrl) ctx_.ToggleAlarmGroupsOnCtrl();
        TWriteRun once = run;
        once.toggleAlarmGroupsOnCtrl = false;
        TSettingsWriter writer(ctx_, once, model, AddressByte(), &comparison_);
        writer.Plan();
        if (!writer.Confirm(question)) return;
        StoreSelection();
        // "Yaz" takes the guard at once, "Degisiklikleri Yaz" once the link is up (before the
        // device is asked what it is); Iptal is enabled from here for both.
        if (!run.onlyChanged)
            scope.Raise();
        else
            ctx_.state.SetCancelEnabled(true);
        if (!ConnectAndCheck(model, writer, &scope)) return;
        writer.Run(&scope);
        AdoptContact();
        scope.Release();
    });
}

void TDeviceOperations::AyarKaydet(bool onlyChanged) {
    AyarKaydet(TWriteRun{.onlyChanged = onlyChanged, .verify = VerifyAfterWrite()});
}

void TDeviceOperations::AyarKaydet(const TWriteRun& run) {
    ctx_.state.SetCancelRequested(false);
    const QString model = deviceText_;
    if (ctx_.grid.ModelName() != model) {
        ctx_.host.ShowMessage(QString::fromUtf16(snapshot_texts::kNotBuilt));
        return;
    }
    if (run.toggleAlarmGroupsOnCtrl) ctx_.ToggleAlarmGroupsOnCtrl();
    TSettingsWriter writer(ctx_, run, model, AddressByte(), &comparison_);
    writer.Plan();
    if (!ConnectAndCheck(model, writer, nullptr)) return;
    writer.Run(nullptr);
    AdoptContact();
}

void TDeviceOperations::AdoptContact() {
    TContactOutcome& c = ctx_.result.contact;
    if (c.where != TContactOutcome::TWhere::New || ctx_.state.OuterCancelRaised()) return;
    QStringList parts;
    if (c.newAddress != c.oldAddress)
        parts
            << QStringLiteral("araç çubuğundaki adres %1 → %2").arg(c.oldAddress).arg(c.newAddress);
    if (c.newLine != c.oldLine)
        parts << QStringLiteral("Ayarlar'daki hat ayarları %1 bit/s %2 → %3 bit/s %4")
                     .arg(c.oldLine.baudrate, FrameText(c.oldLine), c.newLine.baudrate,
                          FrameText(c.newLine));
    if (parts.isEmpty()) return;
    const QString question =
        QStringLiteral("Cihaz artık yeni ayarlarla cevap veriyor: adres %1, %2 bit/s, %3.\n\n"
                       "Programın ayarları da buna göre değiştirilsin mi? (%4)")
            .arg(c.newAddress)
            .arg(c.newLine.baudrate, FrameText(c.newLine), parts.join(QStringLiteral("; ")));
    if (!ctx_.host.Confirm(question)) {
        // The device has moved on and the program has not: said where it stays.
        const auto line = [](int address, const TLineSettings& l) {
            return QStringLiteral("adres %1, %2 bit/s, %3")
                .arg(address)
                .arg(l.baudrate, FrameText(l));
        };
        ctx_.Bilgi(QStringLiteral("Programın ayarları değiştirilmedi: program eski ayarları "
                                  "kullanıyor (%1), cihaz ise artık yeni ayarlarla cevap "
                                  "veriyor (%2).")
                       .arg(line(c.oldAddress, c.oldLine), line(c.newAddress, c.newLine)));
        return;
    }
    if (c.newAddress != c.oldAddress) {
        SetAddressText(QString::number(c.newAddress));
        StoreSelection();
    }
    if (c.newLine != c.oldLine) {
        IniWrite(keys::baudrate.Section(), keys::baudrate.Name(), c.newLine.baudrate);
        IniWrite(keys::databits.Section(), keys::databits.Name(), c.newLine.databits);
        IniWrite(keys::parity.Section(), keys::parity.Name(), c.newLine.parity);
        IniWrite(keys::stopbit.Section(), keys::stopbit.Name(), c.newLine.stopbit);
    }
    // The values read from, or written to, this device are still its own at its new address.
    if (c.newAddress != c.oldAddress) {
        for (TGridRow* row : ctx_.grid.EditorRows()) {
            TValueOrigin origin = row->Origin;
            if (origin.address != c.oldAddress || !origin.OfDevice(c.oldAddress)) continue;
            origin.address = c.newAddress;
            ctx_.grid.SetOrigin(row, origin);
        }
        if (ctx_.source.address == c.oldAddress) ctx_.source.address = c.newAddress;
    }
    c.adopted = true;
    ctx_.Bilgi(QStringLiteral("Program ayarları cihazın yeni haberleşme ayarlarına çevrildi: "
                              "adres %1, %2 bit/s, %3.")
                   .arg(c.newAddress)
                   .arg(c.newLine.baudrate, FrameText(c.newLine)));
}

bool TDeviceOperations::ConnectAndCheck(const QString& model, TSettingsWriter& writer,
                                        TOperationScope* scope) {
    // A write that leaves out everything it takes up does not touch the device at all.
    if (!writer.Sends()) return true;
    // Nothing is written to a device that is another model.
    if (!ctx_.Connect()) return false;
    if (scope) scope->Raise();
    return PassIdentity(model, writer.Address());
}

} // namespace kolva
