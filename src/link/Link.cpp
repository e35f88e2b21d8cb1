#include "Link.h"

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "link/PortList.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

namespace kolva {

namespace {

constexpr int kSends = 3;
constexpr qint64 kExactSleepUs = 2000;

qint64 NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TLink::TLink(TLog& log, Host& host, QObject* parent)
    : QObject(parent), CP1(new TComPort(this)), log_(log), host_(host),
      waitLoop_(new QEventLoop(this)), waitTimer_(new QTimer(this)) {
    waitTimer_->setSingleShot(true);
    waitTimer_->setTimerType(Qt::PreciseTimer);
    CP1->Port = QStringLiteral("COM1");
    CP1->Baud = 38400;
    CP1->DataBits = 8;
    CP1->Parity = ptNONE;
    CP1->StopBits = sbONE;
    CP1->WinQSizeIn = 8192;
    CP1->WinQSizeOut = 8192;
    CP1->ReceiveMode = rmRAW;
    CP1->SetTerminator(QStringLiteral("#13#10"));
    CP1->OnPortOpen = [this](TComPort* sender) { CP1PortOpen(sender); };
    CP1->OnPortClose = [this](TComPort* sender) { CP1PortClose(sender); };
    CP1->ReceiveCallBack = [this](const QByteArray& data) { CP1ReceiveCallBack(data); };
    CP1->OnError = [this](TComPort* sender) { CP1Error(sender); };
}

TLink::~TLink() {
    CP1->Close();
    CP1->OnPortOpen = nullptr;
    CP1->OnPortClose = nullptr;
    CP1->ReceiveCallBack = nullptr;
    CP1->OnError = nullptr;
    delete CP1;
    CP1 = nullptr;
}

quint32 TLink::TickCount() {
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString TLink::OpenFailedMessage() {
    return QStringLiteral(
        "COM Port Açıklamadı. Port numarası yanlış yada başka program kullanıyor olabilir");
}

QString TLink::InvalidBaudMessage(qint32 baud) {
    return QStringLiteral("Geçersiz baud hızı: %1. Port açılmadı; program ayarlarından "
                          "geçerli bir hız seçin.")
        .arg(baud);
}

qint64 TLink::SilenceUs() const {
    const qint64 baud = CP1->Baud;
    if (baud <= 0 || baud > 19200) return 1750;
    return (qint64(3.5 * 11 * 1000000) + baud - 1) / baud;
}

qint64 TLink::ReplyLifetimeMs(qint32 timeoutMs) {
    return 3 * qint64(std::max(timeoutMs, 0)) + LateMarginMs;
}

bool TLink::LinkLost() const {
    return !CP1->IsOpen() && CP1->Vanished();
}

void TLink::LogError(const QString& message) {
    log_.Log(QStringLiteral("Hata"), message, TLog::lvERROR);
}

void TLink::CP1ReceiveCallBack(const QByteArray& data) {
    ReceiveBuffer.append(data);
    if (data.isEmpty()) return;
    lastRxUs_ = NowUs();
    matcher_.Received(data);
}

void TLink::FlushReceiveLog() {
    if (ReceiveBuffer.size() <= loggedRx_) return;
    if (log_.chLog)
        log_.Log(QStringLiteral("RECEIVE"), Ascii2Hex(ReceiveBuffer.mid(loggedRx_)),
                 TLog::lvSYSTEM);
    loggedRx_ = ReceiveBuffer.size();
}

TLink::TMatch TLink::Collect(quint64 exchange) {
    QList<TReplyMatcher::TDropped> dropped;
    const TMatch match = matcher_.Match(exchange, NowUs(), &dropped);
    for (const TReplyMatcher::TDropped& d : dropped)
        log_.Log(QStringLiteral("LATE REPLY"),
                 QStringLiteral("Önceki bir isteğe ait olabilecek yanıt kullanılmadı (istekten "
                                "%1 ms sonra geldi): %2")
                     .arg(d.ageUs / 1000)
                     .arg(Ascii2Hex(d.frame)),
                 TLog::lvWARNING);
    return match;
}

void TLink::WaitEvents(const std::function<bool()>& done, const std::function<qint64()>& until) {
    // One event loop pass at a time, each blocking until something happens (bytes read from
    // the port, the timer, any user-interface event). The loop and timer are kept between
    // waits; a wait nested inside another (an event handler that runs an exchange meanwhile)
    // gets its own.
    std::unique_ptr<QEventLoop> nestedLoop;
    std::unique_ptr<QTimer> nestedTimer;
    QEventLoop* loop = waitLoop_;
    QTimer* timer = waitTimer_;
    if (waiting_) {
        nestedLoop = std::make_unique<QEventLoop>();
        nestedTimer = std::make_unique<QTimer>();
        loop = nestedLoop.get();
        timer = nestedTimer.get();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    const bool outer = waiting_;
    waiting_ = true;
    qint64 armedFor = -1;
    while (!done() && CP1->IsOpen()) {
        const qint64 deadline = until();
        const qint64 left = deadline - NowUs();
        if (left <= 0) break;
        // A timer that fired a little early is armed again for the rest, so the loop never
        // blocks with nothing left to wake it.
        if (!timer->isActive() || deadline != armedFor) {
            timer->start(int(std::min<qint64>((left + 999) / 1000, INT_MAX)));
            armedFor = deadline;
        }
        loop->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    timer->stop();
    waiting_ = outer;
}

TLink::TMatch TLink::Send(const QByteArray& frame, int expected, quint64 exchange, qint32 waitMs) {
    using TKind = TReplyMatcher::TKind;
    const auto answered = [](const TMatch& m) {
        return m.kind == TKind::Answer || m.kind == TKind::Exception;
    };

    // Silence first: 3.5 characters since the last byte received. The reply to an earlier
    // send of this exchange may come meanwhile; it answers the request as well. The last
    // two milliseconds are slept off exactly (an event loop's timer counts whole
    // milliseconds); bytes that came meanwhile start the silence again. A line that does not
    // fall silent within a time-out gets the request all the same.
    CP1->PollInput();
    TMatch match = Collect(exchange);
    const qint32 timeoutMs = waitMs >= 0 ? waitMs : TimeoutMs;
    const qint64 giveUpUs = NowUs() + qint64(std::max(timeoutMs, 0)) * 1000 + SilenceUs();
    while (!answered(match) && CP1->IsOpen()) {
        const qint64 now = NowUs();
        const qint64 left = lastRxUs_ + SilenceUs() - now;
        if (left <= 0) break;
        if (now >= giveUpUs) {
            log_.Log(QStringLiteral("WAIT"),
                     QStringLiteral("Hat sessizleşmedi; istek yine de gönderiliyor."),
                     TLog::lvWARNING);
            break;
        }
        if (left > kExactSleepUs) {
            WaitEvents(
                [&] {
                    match = Collect(exchange);
                    return answered(match);
                },
                [&] { return std::min(lastRxUs_ + SilenceUs() - kExactSleepUs, giveUpUs); });
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(left));
            CP1->PollInput();
            match = Collect(exchange);
        }
    }
    if (answered(match) || !CP1->IsOpen()) {
        FlushReceiveLog();
        return match;
    }

    FlushReceiveLog();
    if (log_.chLog) log_.Log(QStringLiteral("SEND"), Ascii2Hex(frame), TLog::lvSYSTEM);
    SendTick = TickCount();
    ReceiveBuffer.clear();
    loggedRx_ = 0;
    const qint64 sentUs = NowUs();
    matcher_.Sent({frame, expected, sentUs, sentUs + ReplyLifetimeMs(timeoutMs) * 1000, exchange});
    CP1->Write(frame);

    // The wait ends with an answer, at the time-out, or once the line is quiet after a
    // broken reply to this send (or a frame's worth of bytes that fit no request).
    const qint64 deadlineUs = timeoutMs > 0 ? sentUs + qint64(timeoutMs) * 1000 : sentUs;
    bool broken = false;
    WaitEvents(
        [&] {
            match = Collect(exchange);
            if (answered(match)) return true;
            if (match.kind == TKind::Damaged ||
                matcher_.JunkSinceSend() >= TReplyMatcher::ShortestFrame)
                broken = true;
            return broken && NowUs() - lastRxUs_ >= SilenceUs();
        },
        [&] { return broken ? std::min(deadlineUs, lastRxUs_ + SilenceUs()) : deadlineUs; });

    if (log_.chLog) log_.Log(QStringLiteral("RECEIVE"), Ascii2Hex(ReceiveBuffer), TLog::lvSYSTEM);
    loggedRx_ = ReceiveBuffer.size();
    return match;
}

void TLink::Gonder(const QByteArray& frame, int expected, QByteArray& reply) {
    reply.clear();
    if (!CP1->IsOpen()) return;
    Send(frame, expected, ++exchangeSerial_);
    reply = ReceiveBuffer;
}

void TLink::WaitForEarlierReplies(const QByteArray& frame, quint64 exchange) {
    CP1->PollInput();
    Collect(exchange);
    qint64 until = matcher_.ConfusableUntil(frame, lastRxUs_, NowUs());
    if (until <= NowUs()) return;
    log_.Log(QStringLiteral("WAIT"),
             QStringLiteral("Önceki bir isteğin yanıtı hâlâ gelebilir; en çok %1 ms bekleniyor.")
                 .arg((until - NowUs() + 999) / 1000),
             TLog::lvWARNING);
    WaitEvents(
        [&] {
            Collect(exchange);
            until = matcher_.ConfusableUntil(frame, lastRxUs_, NowUs());
            return until <= NowUs();
        },
        [&] { return until; });
}

TLink::Outcome TLink::Exchange(const QByteArray& frame, int expected, QByteArray& reply) {
    using TKind = TReplyMatcher::TKind;
    lastException_ = 0;
    if (!CP1->IsOpen()) {
        LogError(LinkLost() ? QStringLiteral("Cihaz bağlantısı kesildi; istek gönderilmedi.")
                            : QStringLiteral("Port kapalı; istek gönderilmedi."));
        return Outcome::Failed;
    }
    const quint64 exchange = ++exchangeSerial_;
    WaitForEarlierReplies(frame, exchange);
    for (int send = 0; send < kSends && CP1->IsOpen(); ++send) {
        const TMatch match = Send(frame, expected, exchange);
        if (match.kind == TKind::Answer) {
            reply = match.frame;
            return Outcome::Ok;
        }
        if (match.kind == TKind::Exception) {
            reply = match.frame;
            lastException_ = match.exceptionCode;
            LogError(QStringLiteral("Cihaz hata yanıtı verdi: kod %1 (%2)")
                         .arg(match.exceptionCode)
                         .arg(ExceptionName(match.exceptionCode)));
            return Outcome::Exception;
        }
    }
    return Outcome::Failed;
}

bool TLink::ReadRegisters(quint8 address, int firstRegister, int count, quint8 function) {
    if (!RegisterInRange(firstRegister) || count < 1 || count > kMaxReadCount) {
        LogError(QStringLiteral("İstek gönderilmedi: register %1, adet %2 geçersiz.")
                     .arg(firstRegister)
                     .arg(count));
        return false;
    }
    const QByteArray frame = BuildReadRequest(address, firstRegister, count, function);
    const int expected = 2 * count + 5;
    QByteArray reply;
    if (Exchange(frame, expected, reply) != Outcome::Ok) return false;
    RegisterData = reply.mid(3, 2 * count);
    return true;
}

TProbeResult TLink::Probe(quint8 address, int firstRegister, int count, qint32 timeoutMs) {
    using TKind = TReplyMatcher::TKind;
    TProbeResult result;
    lastException_ = 0;
    if (!CP1->IsOpen() || !RegisterInRange(firstRegister) || count < 1 || count > kMaxReadCount)
        return result;
    const QByteArray frame = BuildReadRequest(address, firstRegister, count, fnReadHolding);
    const quint64 exchange = ++exchangeSerial_;
    WaitForEarlierReplies(frame, exchange);
    const TMatch match = Send(frame, 2 * count + 5, exchange, std::max(timeoutMs, 0));
    result.frame = match.frame;
    switch (match.kind) {
    case TKind::Answer:
        result.kind = TProbeResult::TKind::Data;
        break;
    case TKind::Exception:
        result.kind = TProbeResult::TKind::Exception;
        result.exceptionCode = lastException_ = match.exceptionCode;
        break;
    case TKind::Damaged:
        result.kind = TProbeResult::TKind::Damaged;
        break;
    case TKind::None:
        break;
    }
    return result;
}

bool TLink::WriteRegisters(quint8 address, int firstRegister, int count, quint8 function) {
    QByteArray frame;
    if (function == fnWriteSingle) {
        if (!RegisterInRange(firstRegister)) {
            LogError(
                QStringLiteral("İstek gönderilmedi: register %1 geçersiz.").arg(firstRegister));
            return false;
        }
        if (RegisterData.size() < 2) {
            LogError(QStringLiteral("Yazma isteği gönderilmedi: veri eksik (%1 bayt var, 2 "
                                    "gerekli).")
                         .arg(RegisterData.size()));
            return false;
        }
        frame = BuildWriteSingleRequest(address, firstRegister, RegisterData);
    } else if (function == fnWriteMultiple) {
        if (!RegisterInRange(firstRegister) || count < 1 || count > kMaxWriteCount) {
            LogError(QStringLiteral("İstek gönderilmedi: register %1, adet %2 geçersiz.")
                         .arg(firstRegister)
                         .arg(count));
            return false;
        }
        if (RegisterData.size() < 2 * count) {
            LogError(QStringLiteral("Yazma isteği gönderilmedi: veri eksik (%1 bayt var, %2 "
                                    "gerekli).")
                         .arg(RegisterData.size())
                         .arg(2 * count));
            return false;
        }
        frame = BuildWriteMultipleRequest(address, firstRegister, count, RegisterData);
    } else {
        return false;
    }
    QByteArray reply;
    return Exchange(frame, 8, reply) == Outcome::Ok;
}

void TLink::Baglan(bool open) {
    if (!open) {
        CP1->Close();
        return;
    }
    using namespace keys;
    const auto read = [](const Key& key) {
        return IniRead(key.Section(), key.Name(), key.Default());
    };
    // A value that is no whole number is named with its key and its file.
    const auto whole = [&](const Key& key) {
        const QString text = read(key);
        int value = 0;
        if (!TryStrToInt(text, &value))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value ([%2] %3, %4)")
                                    .arg(text, key.Section(), key.Name(),
                                         QDir::toNativeSeparators(paths::ConfigFile())));
        return value;
    };
    CP1->Port = read(comport);
    CP1->Baud = whole(baudrate);
    CP1->DataBits = quint8(whole(databits) & 0xFF);
    const QString stop = read(stopbit);
    CP1->StopBits = sbONE;
    if (stop == QLatin1String("1.5"))
        CP1->StopBits = sbONE5;
    else if (stop == QLatin1String("2"))
        CP1->StopBits = snTWO;
    const QString par = read(parity);
    CP1->Parity = ptNONE;
    if (par == QLatin1String("odd"))
        CP1->Parity = ptODD;
    else if (par == QLatin1String("even"))
        CP1->Parity = ptEVEN;
    TimeoutMs = whole(timeoutConnect);
    if (CP1->IsOpen()) return; // the new settings take effect at the next open
    OpenPort();
}

bool TLink::OpenLine(const TPortSettings& line) {
    if (CP1->IsOpen()) CP1->Close();
    CP1->Port = line.port;
    CP1->Baud = line.baud;
    CP1->DataBits = line.dataBits;
    CP1->StopBits = line.stopBits;
    CP1->Parity = line.parity;
    OpenPort();
    return CP1->IsOpen();
}

void TLink::OpenPort() {
    // A speed the port cannot run at is refused, never replaced by another.
    if (CP1->Baud <= 0) {
        const QString message = InvalidBaudMessage(CP1->Baud);
        log_.Bilgi(message);
        LogError(message);
        host_.ShowMessage(message);
        return;
    }
    try {
        CP1->Open();
    } catch (const std::exception&) {
        const QString message = OpenFailedMessage();
        log_.Bilgi(message);
        LogError(message);
        LogOpenFailure();
        if (const QString hint = MissingPortHint(CP1->Port); !hint.isEmpty()) LogError(hint);
        host_.ShowMessage(message);
        return;
    }
    LogSettingWarnings();
}

void TLink::LogOpenFailure() {
    if (!CP1->OpenFailure().isEmpty()) LogError(CP1->OpenFailure());
}

void TLink::LogSettingWarnings() {
    for (const QString& warning : CP1->SettingWarnings())
        log_.Log(QStringLiteral("PORT"), warning, TLog::lvWARNING);
}

void TLink::CP1PortOpen(TComPort* sender) {
    Q_UNUSED(sender);
    Connected = true;
    // The driver's input was emptied at the open; what arrives now is new.
    matcher_.ClearReceived();
    ReceiveBuffer.clear();
    loggedRx_ = 0;
    log_.Log(QStringLiteral("CONNECT"), CP1->Port + QStringLiteral(" Bağlanıldı."), TLog::lvSYSTEM);
    Q_EMIT ConnectedChanged(true);
}

void TLink::CP1PortClose(TComPort* sender) {
    Q_UNUSED(sender);
    Connected = false;
    FlushReceiveLog();
    Q_EMIT ConnectedChanged(false);
    log_.Log(QStringLiteral("DISCONNECT"), CP1->Port + QStringLiteral(" Bağlantı kesildi."),
             TLog::lvSYSTEM);
    if (CP1->Vanished())
        LogError(QStringLiteral("Cihaz bağlantısı kesildi: port kendiliğinden kapandı (cihaz "
                                "çıkarıldı ya da kapandı)."));
}

void TLink::CP1Error(TComPort* sender) {
    Q_UNUSED(sender);
}

} // namespace kolva
