/*
 * Implements the shared context's output, progress, connection and closing-status helpers. Bilgi
 * and Log first run any deferred output, so lines appear in the order the work happened. Connect
 * and Disconnect bracket a device run. The Close functions set `result` and show its message
 * through Bilgi.
 */
#include "operations/OperationContext.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"
#include "operations/OperationState.h"

#include <algorithm>
#include <utility>

namespace kolva {

void TOperationContext::Bilgi(const QString& text) const {
    Flush();
    log.Bilgi(text);
}

void TOperationContext::Log(const QString& tag, const QString& message, quint8 level) const {
    Flush();
    log.Log(tag, message, level);
}

void TOperationContext::Flush() const {
    if (!deferred_) return;
    // The held output is taken out before it runs. If it calls Bilgi or Log itself, Flush finds
    // nothing held and does not run it again.
    const std::function<void()> output = std::exchange(deferred_, {});
    output();
}

void TOperationContext::ProgressStart(int rows) const {
    progressMax = rows;
    host.SetProgressMax(rows);
    host.SetProgressPos(0);
}

void TOperationContext::ProgressEnd() const {
    const int pos = host.ProgressPos();
    const bool stopped = result.status == TRunStatus::Cancelled ||
                         result.status == TRunStatus::LineLost ||
                         result.status == TRunStatus::Error;
    // The bar is left untouched at position 0. Otherwise it is emptied when the run stopped early
    // or the loop fell short: with a maximum of 200, a Done run at 120 is reset, while one at 200
    // stays full.
    if (pos > 0 && (stopped || pos < progressMax)) host.ResetProgress();
}

void TOperationContext::ProgressStep() const {
    const int pos = host.ProgressPos() + 1;
    host.SetProgressPos(pos);
    // Pending events are processed at positions 50, 100, 150 and so on.
    if (pos % 50 == 0) host.ProcessEvents();
}

void TOperationContext::ToggleAlarmGroupsOnCtrl() const {
    // Ctrl is read at the moment of the call, not at the start of the run.
    if (host.CtrlDown()) state.SetHideAlarmGroups(!state.HideAlarmGroups());
}

bool TOperationContext::Connect() {
    // The link is opened only when it is closed, then checked again because the open can fail.
    if (!link.Connected()) link.Baglan(true);
    if (link.Connected()) return true;
    // A wait ended by Iptal is reported as cancelled, not as NoConnection.
    if (link.OpenCancelled()) {
        // Iptal while the connection was awaited: nothing was sent.
        result.status = TRunStatus::Cancelled;
        result.cancelled = true;
        result.message = QStringLiteral("İptal edildi");
        Bilgi(result.message);
        return false;
    }
    Bilgi(QStringLiteral("Bağlantı Sağlanamadı"));
    result.message = QStringLiteral("Bağlantı Sağlanamadı");
    result.status = TRunStatus::NoConnection;
    return false;
}

int TOperationContext::ClosingPauseMs() const {
    // The pause is capped: a 3000 ms time-out gives 1000 ms, while a 250 ms time-out gives 250 ms.
    return std::min(link.TimeoutMs(), kMaxClosingPauseMs);
}

void TOperationContext::Disconnect() {
    // The pause is skipped on a lost line, but the link is closed either way.
    if (!link.LinkLost()) host.Sleep(ClosingPauseMs());
    link.Baglan(false);
}

TPortSettings WithLine(TPortSettings port, const TLineSettings& line) {
    // QString::toInt gives 0 for text that is not a number, so a malformed baud rate becomes 0.
    port.baud = line.baudrate.toInt();
    port.dataBits = quint8(line.databits.toInt());
    port.parity = ParityFromText(line.parity);
    port.stopBits = StopBitFromText(line.stopbit);
    return port;
}

TLineSettings TOperationContext::LineSettings() const {
    const TPortSettings& line = link.Line();
    TLineSettings settings;
    // Only the fields of the link's kind are filled, network or serial. Stamp decides on Network()
    // which kind a line is.
    if (line.Network()) {
        settings.link = LinkKindText(line.kind);
        settings.host = line.host;
        settings.tcpport = QString::number(line.tcpPort);
    } else {
        settings.comport = line.port;
        settings.baudrate = QString::number(line.baud);
        settings.databits = QString::number(line.dataBits);
        settings.parity = ParityText(line.parity);
        settings.stopbit = StopBitText(line.stopBits);
    }
    return settings;
}

void TOperationContext::SetSource(const TValueSource& from) {
    source = from;
    source.failed.clear();
}

TValueSource TOperationContext::Source() const {
    TValueSource out = source;
    for (const TGridRow* row : grid.RowsWithoutValue())
        if (row->Name.startsWith(u"row_")) out.failed << row->Name.mid(4);
    return out;
}

void TOperationContext::Close(int errors, const QString& failed, const QString& ok) {
    result.errors = errors;
    result.status = errors > 0 ? TRunStatus::Failed : TRunStatus::Done;
    // With 3 errors the message is `failed` followed by "3 Hata". The `cancelled` flag is not
    // touched.
    result.message = errors > 0 ? failed + QString::number(errors) + u" Hata" : ok;
    Bilgi(result.message);
}

void TOperationContext::CloseCancelled(const QString& text, int errors) {
    result.errors = errors;
    result.cancelled = true;
    result.status = TRunStatus::Cancelled;
    result.message = text;
    Bilgi(result.message);
}

void TOperationContext::CloseLineLost(int notDone, const QString& what, int errors) {
    result.errors = errors;
    result.status = TRunStatus::LineLost;
    // With notDone 4, what "okunamadı" and errors 2, the message reads "Hata! Cihaz bağlantısı
    // kesildi; 4 ayar okunamadı: 2 Hata".
    result.message = u"Hata! Cihaz bağlantısı kesildi; " + QString::number(notDone) + u" ayar " +
                     what + u": " + QString::number(errors) + u" Hata";
    Bilgi(result.message);
}

} // namespace kolva
