#include "operations/Operations.h"

#include "operations/CatalogueRows.h"

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "operations/OperationState.h"

namespace kolva {

TDeviceOperations::TDeviceOperations(Host& host, TLog& log, TLink& link, Tfm& fm,
                                     TSettingsGrid& grid, TOperationState& state, QObject* parent)
    : QObject(parent), ctx_{host, log, link, fm, grid, state, commands_, {}, {}, {}} {
    connect(&grid, &TSettingsGrid::UserValueChanged, this,
            [this](TGridRow* row) { ctx_.UserChanged(row); });
    // Iptal reaches the link's waits while the operation offers it.
    link.SetCancelCheck([&state] { return state.CancelEnabled() && state.CancelRequested(); });
}

TDeviceOperations::~TDeviceOperations() = default;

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

void TDeviceOperations::FillModelList() {
    models_ = catalogue_rows::Models(ctx_.fm);
    Q_EMIT ModelListChanged(models_);
}

void TDeviceOperations::RestoreSelection() {
    SetDeviceText(IniRead(keys::Device.Section(), keys::Device.Name(), keys::Device.Default()));
    SetAddressText(IniRead(keys::Address.Section(), keys::Address.Name(), keys::Address.Default()));
}

void TDeviceOperations::StoreSelection() {
    IniWrite(keys::Device.Section(), keys::Device.Name(), deviceText_);
    IniWrite(keys::Address.Section(), keys::Address.Name(), addressText_);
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
