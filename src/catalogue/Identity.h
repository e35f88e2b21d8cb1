#pragma once
// What a device says about itself, and which settings decide how it is reached.
//
// Two optional columns of `settings` give a setting row a role:
//   identity  "model"    the register(s) holding the model code; the row's `default` is the
//                        code every device of that model holds (read-only)
//             "serial"   the device's serial number
//             "firmware" the version of its software
//   comm      "address"  the bus address
//             "baud"     the line speed (a whole number in bit/s, or choices whose text
//                        begins with one: "9600 bps")
//             "parity"   the parity (choices "Yok"/"Tek"/"Çift", "None"/"Odd"/"Even")
//             "stopbits" the stop bits (choices "1 stop biti", "2 stop biti")
//             "frame"    data bits, parity and stop bits at once (choices holding "8N1",
//                        "8E1", "8O1", "8N2", ...)
// A catalogue without the columns (built before they existed) has no identity and no
// communication settings: its devices are worked with as always.
//
// Everything here but the readers of an open catalogue (ModelIdentities, CommSettings) is
// pure: it needs neither the serial link nor a catalogue file, so the window, the
// command-line companion, the simulator and the tests use the same rules.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kolva {

class Tfm;
struct TCatalogueRow;

enum class TIdentityRole { None, Model, Serial, Firmware };
enum class TCommRole { None, Address, Baud, Parity, StopBits, Frame };

// The role a cell names (exact, lower case; empty: none). `known` false for a text that is
// no role (the catalogue build refuses it; the program reads it as none).
TIdentityRole IdentityRoleOf(const QString& text, bool* known = nullptr);
TCommRole CommRoleOf(const QString& text, bool* known = nullptr);
QString IdentityRoleName(TIdentityRole role);
QString CommRoleName(TCommRole role);
// "model", "serial", "firmware" / "address", "baud", "parity", "stopbits", "frame".
QStringList IdentityRoleNames();
QStringList CommRoleNames();

// One identity register of a model: the setting row that holds it.
struct TIdentityField {
    qint64 id = 0;
    QString caption;
    int group = 0;
    int registerNo = 0; // first register, catalogue numbering
    QString type;
    int max = 0;
    int decimal = 0;
    int Registers() const; // registers it spans (by type and max)
    int LastRegister() const { return registerNo + Registers() - 1; }
};

// A model's identity as the catalogue gives it.
struct TModelIdentity {
    QString model;
    std::optional<TIdentityField> code, serial, firmware;
    QString expectedCode; // the model-code row's default: the code every such device holds
    // The model can be recognised (it has a model-code register).
    bool Known() const { return code.has_value(); }
};

// The identities of every model that has an identity row, in model order.
QList<TModelIdentity> IdentitiesFromRows(const QList<TCatalogueRow>& rows);
// The identity of `model` in `all` (compared without regard to letter case); a model without
// identity rows gives one that is not Known().
TModelIdentity IdentityOf(const QList<TModelIdentity>& all, const QString& model);

// Registers read from one device: register number (catalogue numbering) -> value. A register
// that was not read (no answer, an exception) is absent.
using TRegisterWords = QMap<int, quint16>;

// A span of registers to read: `first`, `count`.
struct TRegisterSpan {
    int first = 0;
    int count = 0;
    bool operator==(const TRegisterSpan&) const = default;
};
// The registers that tell the models apart: every Known() model's model-code register(s),
// distinct spans in register order (`withDetails` adds the serial and firmware registers).
QList<TRegisterSpan> IdentitySpans(const QList<TModelIdentity>& all, bool withDetails = false);
// The registers of one model's identity: its model code, then serial and firmware.
QList<TRegisterSpan> IdentitySpans(const TModelIdentity& identity, bool withDetails = true);

// One identity value as the device holds it: `read` false when a register of it is missing
// from the words; `text` as the setting's type decodes it, texts trimmed of padding.
struct TIdentityValue {
    bool read = false;
    bool valid = false; // a number the registers hold (a float pair may hold none)
    QString text;
};
TIdentityValue DecodeIdentity(const TIdentityField& field, const TRegisterWords& words);

// What the registers say a device is.
enum class TIdentityVerdict {
    Identified, // exactly one model's code is there
    Ambiguous,  // the codes of several models are there (their registers differ)
    Unknown,    // codes were read, none is a model's of the catalogue
    NoIdentity, // no model-code register could be read (an older device, or none asked)
};
struct TDeviceIdentity {
    TIdentityVerdict verdict = TIdentityVerdict::NoIdentity;
    QString model;          // Identified: the model
    QStringList candidates; // Ambiguous: the models whose codes matched
    // Identified: the model's serial number and firmware as read (empty when the model has
    // none, or they were not read).
    QString serial, firmware;
    // Unknown: the code read at each model-code register, "register: text", in register order.
    QStringList codesRead;
};
// Which model a device is, given the catalogue identity of every model and the registers
// read from it. A model whose code registers were not all read is not considered.
TDeviceIdentity IdentifyDevice(const QList<TModelIdentity>& all, const TRegisterWords& words);

// A device checked against the model the user selected.
enum class TIdentityCheck {
    Matches,    // the device holds the selected model's code
    OtherModel, // it is another model of the catalogue
    Unknown,    // its code is no model's (or several models')
    NotRead,    // the selected model's code register(s) could not be read
    NoIdentity, // the catalogue gives the selected model no identity: work as always
};
struct TIdentityCheckResult {
    TIdentityCheck check = TIdentityCheck::NoIdentity;
    TDeviceIdentity device; // what the device is (serial and firmware when it matches)
    QString codeRead;       // the selected model's code register(s) as read
};
TIdentityCheckResult CheckIdentity(const QString& selectedModel, const QList<TModelIdentity>& all,
                                   const TRegisterWords& words);
// The message for a check that refuses the device (empty for Matches and NoIdentity):
// "Adres 5'teki cihaz RX-E5; seçili model RX-C3".
QString IdentityCheckText(const TIdentityCheckResult& result, int address,
                          const QString& selectedModel);
// "5'teki", "6'daki", "40'taki", "1'deki": a number with the Turkish locative suffix and
// "-ki", as it is read aloud.
QString NumberWithLocative(int number);

// A communication setting of a model.
struct TCommSetting {
    qint64 id = 0;
    QString caption;
    int group = 0;
    int registerNo = 0;
    QString rowKey; // group "_" register, as the grid and the settings files name it
    TCommRole role = TCommRole::None;
    QString type;
    QString combo;
};
// The line a communication setting's value stands for. Only the parts the role decides are
// set; `error` tells why a value means nothing (not a number, a choice the text of which
// names no speed or format, a value that is no choice).
struct TCommValue {
    std::optional<int> address;
    std::optional<qint32> baud;
    std::optional<int> dataBits;
    std::optional<QString> parity;   // "none", "odd", "even" (as the configuration holds it)
    std::optional<QString> stopBits; // "1", "1.5", "2"
    QString error;
    bool Ok() const { return error.isEmpty(); }
};
TCommValue CommValueOf(TCommRole role, const QString& type, const QString& combo,
                       const QString& value);
// Why a communication role cannot be given to a row of `type` with choices `combo` (empty:
// it can): the catalogue build's check, so that the program can read every value it marks.
QString CommRoleProblem(TCommRole role, const QString& type, const QString& combo);

// The communication settings of one model, from rows as the tools read them.
QList<TCommSetting> CommSettingsFromRows(const QList<TCatalogueRow>& rows, const QString& model);

// --- The open catalogue (the data module) -----------------------------------------------------
// These use a query of their own, so a walk on t4 is not disturbed. A catalogue without the
// columns gives no identities and no communication settings; a query error is raised as
// kolva::Error.
QList<TModelIdentity> ModelIdentities(Tfm& fm);
QList<TCommSetting> CommSettings(Tfm& fm, const QString& model);
// Whether the open catalogue has the role columns at all.
bool HasRoleColumns(Tfm& fm);

} // namespace kolva
