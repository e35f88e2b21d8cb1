#include "operations/Operations.h"

#include "operations/CatalogueRows.h"
#include "operations/Guard.h"

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "operations/OperationState.h"

namespace kolva {

TDeviceOperations::TDeviceOperations(Host& host, TLog& log, TLink& link, Tfm& fm,
                                     TSettingsGrid& grid, TOperationState& state, QObject* parent)
    : QObject(parent), ctx_{host, log, link, fm, grid, state, commands_} {
    // Iptal reaches the link's waits while the operation offers it.
    link.SetCancelCheck([&state] { return state.CancelEnabled() && state.CancelRequested(); });
    TConnectWait::Watch(ctx_);
}

TDeviceOperations::~TDeviceOperations() = default;

QList<TGridRow*> TDeviceOperations::UnwrittenEdits() const {
    QList<TGridRow*> rows;
    for (TGridRow* row : ctx_.grid.EditorRows())
        if (row->Origin.kind == TOrigin::Edited) rows << row;
    return rows;
}

bool TDeviceOperations::KeepEdits(const QString& what) {
    // Asked again after a write that left edits unwritten (not sent, refused, failed),
    // with the write's closing message: no edit is dropped without the user's Hayır.
    QString written;
    for (;;) {
        const QList<TGridRow*> edits = UnwrittenEdits();
        if (edits.isEmpty()) return true;
        QStringList names;
        for (const TGridRow* row : edits.mid(0, 5))
            names << row->Caption;
        if (edits.size() > 5) names << QStringLiteral("…");
        QString question =
            QStringLiteral("Listede cihaza yazılmamış %1 değişiklik var (%2). %3 önce cihaza "
                           "yazılsın mı?\n\nEvet: değişiklikler cihaza yazılır, sonra devam "
                           "edilir.\nHayır: yazılmadan devam edilir.\nİptal: hiçbir şey yapılmaz.")
                .arg(edits.size())
                .arg(names.join(QStringLiteral(", ")), what);
        if (!written.isEmpty()) question = written + u"\n\n" + question;
        switch (ctx_.host.YesNoCancel(question)) {
        case TAnswer::Cancel:
            return false;
        case TAnswer::No:
            return true;
        case TAnswer::Yes:
            break;
        }
        mnWriteAllClick();
        const TRunResult& r = ctx_.result;
        // Not confirmed, stopped, no link: nothing goes on (the status bar says why).
        if (!r.started || r.status == TRunStatus::Cancelled || r.status == TRunStatus::LineLost ||
            r.status == TRunStatus::NoConnection || r.status == TRunStatus::Error)
            return false;
        if (UnwrittenEdits().isEmpty()) return r.status == TRunStatus::Done;
        written = r.message;
    }
}

void TDeviceOperations::mnCancelClick() {
    ctx_.state.mnCancelClick();
}

// ---------------------------------------------------------------------------------------
// Selectors

void TDeviceOperations::SetDeviceText(const QString& typed) {
    // The catalogue finds a model whatever its letter case, but the rules that depend on the
    // model (store command, function 06, password check) compare its exact name: a typed
    // "rx-b2" becomes the catalogue's "RX-B2", so a write never stores to the wrong register.
    QString model = typed;
    for (const QString& listed : models_)
        if (listed.compare(typed, Qt::CaseInsensitive) == 0) {
            model = listed;
            break;
        }
    if (deviceText_ == model) return;
    deviceText_ = model;
    Q_EMIT DeviceTextChanged(model);
}

void TDeviceOperations::SetAddressText(const QString& address) {
    if (addressText_ == address) return;
    addressText_ = address;
    Q_EMIT AddressTextChanged(address);
}

bool TDeviceOperations::ChooseDevice(const QString& model, const QString& address) {
    const bool otherModel =
        !model.isEmpty() && model.compare(deviceText_, Qt::CaseInsensitive) != 0;
    if (otherModel || address != addressText_) {
        // The edits were made for the device chosen before: written there, if the user
        // wants it, before the selection moves on.
        const QString what = otherModel ? QStringLiteral("Model değiştirilmeden")
                                        : QStringLiteral("Adres değiştirilmeden");
        if (!ctx_.state.Busy() && !KeepEdits(what)) return false;
    }
    if (!model.isEmpty()) SetDeviceText(model);
    SetAddressText(address);
    return true;
}

void TDeviceOperations::FillModelList() {
    models_ = catalogue_rows::Models(ctx_.fm);
    Q_EMIT ModelListChanged(models_);
}

void TDeviceOperations::RestoreSelection() {
    SetDeviceText(IniRead(keys::Device.Section(), keys::Device.Name(), keys::Device.Default()));
    SetAddressText(IniRead(keys::Address.Section(), keys::Address.Name(), keys::Address.Default()));
}

void TDeviceOperations::StoreSelection() {
    // One pass over the file; written only when the selection changed.
    TIniFile ini(paths::ConfigFile());
    ini.Write(keys::Device.Section(), keys::Device.Name(), deviceText_);
    ini.Write(keys::Address.Section(), keys::Address.Name(), addressText_);
    ini.Save();
}

quint8 TDeviceOperations::AddressByte() const {
    int address = 0;
    if (!TryStrToInt(addressText_, &address))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(addressText_));
    // A bus address is one byte; anything else would reach another device.
    if (address < 1 || address > 255)
        throw EConvertError(
            QStringLiteral("Geçersiz cihaz adresi: %1 (1 ile 255 arası olmalı)").arg(addressText_));
    return quint8(address);
}

} // namespace kolva
