// The command list of a model and "Komut Gönder": one command row's value written to its
// register with function 06.

#include "operations/CatalogueRows.h"
#include "operations/HistoryRecords.h"
#include "operations/Operations.h"

#include "config/Convert.h"
#include "config/Host.h"
#include "link/Codecs.h"
#include "link/Link.h"
#include "link/Modbus.h"

namespace kolva {

void TDeviceOperations::UpdateCommandList(const QString& model) {
    commands_.BeginUpdate();
    commandsModel_ = model;
    catalogue_rows::TCursor rows(ctx_.fm, catalogue_rows::qkCommands, model, false);
    if (rows.Open()) {
        ctx_.host.SetProgressMax(rows.RecordCount());
        ctx_.host.SetProgressPos(0);
        while (!rows.Eof() && !ctx_.state.CancelRequested()) {
            commands_.Add(rows.Id(), rows.Caption());
            rows.Next();
        }
    }
    commands_.EndUpdate();
    // The list opens on no command: a command (a factory reset among them) is sent only
    // after the user chose it.
    commands_.SetCurrentValue(0);
}

THistoryRecord TDeviceOperations::CommandRecord(int id, int reg, int value, bool ok,
                                                const QString& why) const {
    THistoryRecord r;
    r.model = commandsModel_;
    for (const TCommandEntry& e : commands_.Entries())
        if (e.id == id) r.caption = e.caption;
    r.value = QString::number(value);
    r.result = ok ? THistoryResult::Written : THistoryResult::Failed;
    r.note = QStringLiteral("komut %1, register %2").arg(id).arg(reg);
    if (!why.isEmpty()) r.note += QStringLiteral(", ") + why;
    return r;
}

void TDeviceOperations::mnRunCommandClick() {
    const int id = commands_.CurrentValue();
    if (id <= 0) {
        // Nothing to send; with commands to choose from, say so.
        if (!ctx_.state.Busy() && commands_.Count() > 0)
            ctx_.Bilgi(QStringLiteral("Önce gönderilecek komutu seçin."));
        return;
    }
    if (RefuseIfBusy()) return;
    RunGuarded([this, id](TOperationScope& scope) {
        TLink& link = ctx_.link;
        const int reg = StrToInt(catalogue_rows::CommandRegisterText(ctx_.fm, id));
        const int value = catalogue_rows::CommandValue(ctx_.fm, id);
        const quint8 address = AddressByte();
        // One register: 0..65535, or a negative value as its 16-bit two's complement
        // (-1 is FFFF).
        if (value < -32768 || value > 65535)
            throw Error(QStringLiteral("Komut değeri %1 bir registera sığmıyor (-32768..65535).")
                            .arg(value));
        // Every command asks first, Hayır the default: neither one click nor a stray Enter
        // may reset a device.
        if (askBeforeCommand_) {
            QString caption;
            for (const TCommandEntry& e : commands_.Entries())
                if (e.id == id) caption = e.caption;
            if (!ctx_.host.ConfirmDefaultNo(
                    QStringLiteral("«%1» komutu adres %2 cihaza gönderilsin mi?")
                        .arg(caption)
                        .arg(address)))
                return;
        }
        QByteArray data;
        InttoByteArray(data, 0, value);
        scope.Raise(false);
        link.Baglan(true);
        const bool connected = link.Connected();
        // Iptal while the connection was awaited: nothing goes out.
        if (!connected && link.OpenCancelled()) {
            ctx_.result.status = TRunStatus::Cancelled;
            ctx_.result.cancelled = true;
            ctx_.result.message = QStringLiteral("İptal edildi");
            ctx_.Bilgi(ctx_.result.message);
            return;
        }
        // A command goes only to a device of the model whose command it is.
        if (connected && !PassIdentity(commandsModel_, address)) return;
        // Written ahead: the command's line is on the disk before its frame goes out.
        THistoryRun history(ctx_, commandsModel_, address, QStringLiteral("Komut Gönder"));
        const THistoryRecord meant = CommandRecord(id, reg, value, true, QString());
        if (connected) history.Sending(QString(), meant.caption, meant.value, meant.note);
        // Sent once: a command is never repeated, also when its echo does not come.
        const TExchangeResult sent = link.SendCommand(address, reg, data);
        const bool ok = sent.Ok();
        const bool lost = link.LinkLost();
        ctx_.result.message = ok     ? QStringLiteral("OK")
                              : lost ? QStringLiteral("İşlem Başarısız: cihaz bağlantısı "
                                                      "kesildi.")
                              : sent.MayHaveReached() ? TLink::CommandUnansweredMessage()
                                                      : QStringLiteral("İşlem Başarısız");
        ctx_.result.errors = ok ? 0 : 1;
        ctx_.Bilgi(ctx_.result.message);
        const QString why = ok                      ? QString()
                            : !connected            ? QStringLiteral("bağlantı sağlanamadı")
                            : lost                  ? QStringLiteral("cihaz bağlantısı kesildi")
                            : sent.MayHaveReached() ? QStringLiteral("cevap alınamadı, cihaza "
                                                                     "ulaşmış olabilir")
                                                    : QString();
        // Iptal while the device still owed earlier replies keeps the command from going out.
        if (connected && sent.sends == 0)
            history.NotSent(sent.status == TExchangeStatus::Cancelled
                                ? QStringLiteral("iptal edildi, gönderilmedi")
                                : QStringLiteral("gönderilmedi"));
        else
            history.Record(CommandRecord(id, reg, value, ok, why));
        link.Baglan(false);
        scope.Release();
    });
}

} // namespace kolva
