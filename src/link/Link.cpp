#include "Link.h"

#include "link/ComPort.h"
#include "link/PortList.h"
#include "link/TcpPort.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace kolva {

namespace {

constexpr int kSends = 3;
// The last part of a silence is passed exactly (an event loop's timer counts whole
// milliseconds).
constexpr qint64 kExactPauseUs = 2000;
// Bytes held as the start of a frame are judged as they are once the line has been quiet for
// the time-out, but no longer than this (a reply's pieces come closer together than that).
constexpr qint64 kMostHoldUs = 500'000;

bool Final(TReplyMatcher::TKind kind) {
    using TKind = TReplyMatcher::TKind;
    return kind == TKind::Answer || kind == TKind::Exception || kind == TKind::Ambiguous;
}

} // namespace

TLink::TLink(TLog& log, Host& host, QObject* parent)
    : QObject(parent), log_(log), host_(host), port_(std::make_unique<TComPort>()),
      rtuOverTcp_(std::make_unique<TTcpPort>(TTcpPort::TFraming::Rtu)),
      modbusTcp_(std::make_unique<TTcpPort>(TTcpPort::TFraming::Mbap)),
      eventClock_(std::make_unique<TEventClock>()), transport_(nullptr), clock_(nullptr) {
    line_.timeoutMs = 1000;
    SetTransport(nullptr, nullptr);
}

TLink::~TLink() {
    CloseTransport();
    Bind(nullptr);
}

void TLink::Bind(TTransport* transport) {
    if (transport_) {
        transport_->BytesArrived = nullptr;
        transport_->FrameArrived = nullptr;
        transport_->Lost = nullptr;
    }
    transport_ = transport;
    if (!transport_) return;
    transport_->BytesArrived = [this](const QByteArray& bytes) { Received(bytes); };
    transport_->FrameArrived = [this](const QByteArray& frame, qint64 tag) {
        matcher_.ReceivedFrame(frame, tag);
    };
    transport_->Lost = [this] { Closed(true); };
}

TTransport* TLink::OwnTransport() const {
    switch (line_.kind) {
    case lkRTUTCP:
        return rtuOverTcp_.get();
    case lkMODBUSTCP:
        return modbusTcp_.get();
    case lkSERIAL:
        break;
    }
    return port_.get();
}

void TLink::SetTransport(TTransport* transport, TLineClock* clock) {
    transportSet_ = transport != nullptr;
    Bind(transport ? transport : OwnTransport());
    clock_ = transport && clock ? clock : eventClock_.get();
    connected_ = transport_->IsOpen();
    matcher_.Clear();
}

QString TLink::OpenFailedMessage() {
    return QStringLiteral(
        "COM Port Açıklamadı. Port numarası yanlış yada başka program kullanıyor olabilir");
}

QString TLink::InvalidBaudMessage(qint32 baud) {
    return QStringLiteral("Geçersiz baud hızı: %1 (%2). Port açılmadı; program ayarlarından "
                          "geçerli bir hız seçin.")
        .arg(QString::number(baud), BaudRangeText());
}

QString TLink::CommandUnansweredMessage() {
    return QStringLiteral("Komutun cevabı alınamadı; cihaza ulaşmış olabilir");
}

qint64 TLink::ReplyLifetimeMs(qint32 timeoutMs) {
    if (timeoutMs <= 0) return 0;
    return TAnswerTime::MostUs(qint64(timeoutMs) * 1000) / 1000 + LateMarginMs;
}

qint64 TLink::ReplyWaitMs() const {
    return answerTime_.WaitUs(qint64(line_.timeoutMs) * 1000) / 1000;
}

QString TLink::OpenFailure() const {
    return transport_->OpenFailure();
}

bool TLink::LinkLost() const {
    return !transport_->IsOpen() && transport_->Vanished();
}

void TLink::Note(const QString& tag, const QString& text) {
    log_.Log(tag, text, TLog::lvWARNING);
    Q_EMIT SettingNote(text);
}

void TLink::LogError(const QString& message) {
    log_.Log(QStringLiteral("Hata"), message, TLog::lvERROR);
}

TExchangeResult TLink::Refuse(const QString& message) {
    LogError(message);
    return {};
}

// --- Receiving -------------------------------------------------------------------------------

void TLink::Received(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    received_.append(bytes);
    lastRxUs_ = clock_->NowUs();
    // A line whose replies name their request hands the frames on by themselves.
    if (!transport_->TaggedReplies()) matcher_.Received(bytes);
}

void TLink::FlushReceiveLog() {
    if (received_.size() <= loggedRx_) return;
    if (log_.Shows(TLog::lvSYSTEM))
        log_.Log(QStringLiteral("RECEIVE"), Ascii2Hex(received_.mid(loggedRx_)), TLog::lvSYSTEM);
    loggedRx_ = received_.size();
}

qint64 TLink::HoldUs() const {
    return std::max(transport_->FrameGapUs(),
                    std::min(qint64(std::max(line_.timeoutMs, 0)) * 1000, kMostHoldUs));
}

bool TLink::HeldBytesOver() const {
    return !matcher_.Unmatched().isEmpty() && clock_->NowUs() - lastRxUs_ >= HoldUs();
}

TLink::TMatch TLink::Collect(quint64 exchange, bool quiet) {
    QList<TReplyMatcher::TDropped> dropped;
    const TMatch match = matcher_.Match(exchange, clock_->NowUs(), quiet, &dropped);
    for (const TReplyMatcher::TDropped& d : dropped) {
        const QString frame = Ascii2Hex(d.frame);
        const QString what = d.damaged ? QStringLiteral("Bozuk yanıt") : QStringLiteral("Yanıt");
        if (d.why == TReplyMatcher::TDropped::TWhy::Stale)
            log_.Log(QStringLiteral("LATE REPLY"),
                     QStringLiteral("İşlem numarası %1 olan yanıt beklenen hiçbir isteğe ait "
                                    "değil; kullanılmadı: %2")
                         .arg(d.tag)
                         .arg(frame),
                     TLog::lvWARNING);
        else if (d.why == TReplyMatcher::TDropped::TWhy::Late && d.tag >= 0)
            log_.Log(QStringLiteral("LATE REPLY"),
                     QStringLiteral("Önceki bir isteğin yanıtı kullanılmadı (işlem numarası %1, "
                                    "istekten %2 ms sonra geldi): %3")
                         .arg(d.tag)
                         .arg(d.ageUs / 1000)
                         .arg(frame),
                     TLog::lvWARNING);
        else if (d.why == TReplyMatcher::TDropped::TWhy::Late)
            log_.Log(QStringLiteral("LATE REPLY"),
                     QStringLiteral("Önceki bir isteğe ait olabilecek yanıt kullanılmadı (istekten "
                                    "%1 ms sonra geldi): %2")
                         .arg(d.ageUs / 1000)
                         .arg(frame),
                     TLog::lvWARNING);
        else
            log_.Log(QStringLiteral("LATE REPLY"),
                     what + QStringLiteral(" başka bir isteğin yanıtından ayırt edilemiyor; "
                                           "kullanılmadı, istek yeniden sorulacak: %1")
                                .arg(frame),
                     TLog::lvWARNING);
    }
    return match;
}

TLink::TStop TLink::Stopped() const {
    if (!transport_->IsOpen()) return TStop::Closed;
    if (cancelled_ && cancelled_()) return TStop::Cancelled;
    return TStop::None;
}

void TLink::LearnAnswerTime(qint64 us) {
    if (!answerTime_.Sample(us, qint64(line_.timeoutMs) * 1000)) return;
    log_.Log(QStringLiteral("REPLY TIME"),
             QStringLiteral("Cihaz geç cevap veriyor (~%1 ms); bekleme süresi %2 ms")
                 .arg((answerTime_.SmoothedUs() + 500) / 1000)
                 .arg(ReplyWaitMs()),
             TLog::lvWARNING);
}

// --- One request ---------------------------------------------------------------------------

TLink::TStop TLink::WaitForOwedReplies(const QByteArray& frame, quint64 exchange) {
    transport_->PollInput();
    Collect(exchange, HeldBytesOver());
    qint64 until = matcher_.OwedByOthersUntil(quint8(frame.at(0)), exchange, clock_->NowUs());
    if (until <= clock_->NowUs()) return Stopped();
    log_.Log(QStringLiteral("WAIT"),
             QStringLiteral("Önceki bir isteğin yanıtı hâlâ gelebilir; en çok %1 ms bekleniyor.")
                 .arg((until - clock_->NowUs() + 999) / 1000),
             TLog::lvWARNING);
    clock_->Wait(
        [&] {
            return matcher_.Unmatched().isEmpty() ? until : std::min(until, lastRxUs_ + HoldUs());
        },
        [&] {
            if (Stopped() != TStop::None) return true;
            Collect(exchange, HeldBytesOver());
            until = matcher_.OwedByOthersUntil(quint8(frame.at(0)), exchange, clock_->NowUs());
            return until <= clock_->NowUs();
        });
    return Stopped();
}

TLink::TSendResult TLink::Send(const QByteArray& frame, int expected, quint64 exchange,
                               qint64 waitUs, bool listenOn) {
    using TKind = TReplyMatcher::TKind;
    TSendResult r;
    const auto take = [&](const TMatch& m) {
        if (m.kind != TKind::None) r.match = m;
    };

    // Silence first: the line's gap since the last byte received. The reply to an earlier
    // send of this request may come meanwhile; it answers the request as well. The last
    // part is passed exactly; bytes that came meanwhile start the silence again. A line that
    // does not fall silent within a time-out gets the request all the same.
    const qint64 gap = transport_->FrameGapUs();
    transport_->PollInput();
    take(Collect(exchange, false));
    const qint64 giveUpUs = clock_->NowUs() + qint64(std::max(line_.timeoutMs, 0)) * 1000 + gap;
    while (!Final(r.match.kind)) {
        if ((r.stop = Stopped()) != TStop::None) break;
        const qint64 now = clock_->NowUs();
        const qint64 left = lastRxUs_ + gap - now;
        if (left <= 0) break;
        if (now >= giveUpUs) {
            log_.Log(QStringLiteral("WAIT"),
                     QStringLiteral("Hat sessizleşmedi; istek yine de gönderiliyor."),
                     TLog::lvWARNING);
            break;
        }
        if (left > kExactPauseUs) {
            clock_->Wait([&] { return std::min(lastRxUs_ + gap - kExactPauseUs, giveUpUs); },
                         [&] {
                             take(Collect(exchange, false));
                             return Final(r.match.kind) || Stopped() != TStop::None;
                         });
        } else {
            clock_->Pause(left);
            transport_->PollInput();
            take(Collect(exchange, false));
        }
    }
    if (Final(r.match.kind) || r.stop != TStop::None) {
        FlushReceiveLog();
        return r;
    }
    // Whatever is still held is over: a new reply is never joined to it.
    take(Collect(exchange, true));
    if (Final(r.match.kind)) {
        FlushReceiveLog();
        return r;
    }
    r.match = {};
    // What came meanwhile may show the device is there after all: then the replies it owes
    // to other requests are waited for first.
    if (matcher_.OwedByOthersUntil(quint8(frame.at(0)), exchange, clock_->NowUs()) >
        clock_->NowUs()) {
        FlushReceiveLog();
        r.owedByOthers = true;
        return r;
    }

    FlushReceiveLog();
    received_.clear();
    loggedRx_ = 0;
    // The line says what went on the wire (with Modbus TCP, the header with the transaction
    // id its reply will name); nothing it receives is handled before the send is remembered.
    const qint64 sentUs = clock_->NowUs();
    const TTransport::TSent sent = transport_->SendFrame(frame);
    if (log_.Shows(TLog::lvSYSTEM))
        log_.Log(QStringLiteral("SEND"), Ascii2Hex(sent.wire), TLog::lvSYSTEM);
    const quint64 serial = matcher_.Sent({frame, expected, sentUs, exchange, 0, sent.tag});
    r.sent = true;

    // The caller's work while the device works. The bytes that came meanwhile are taken in
    // before the wait judges the time; the time the work took is the program's, not the
    // device's.
    qint64 workedUs = 0;
    if (whileAwaiting_) {
        const std::function<void()> work = std::exchange(whileAwaiting_, {});
        work();
        transport_->PollInput();
        r.arrivalUnknown = !received_.isEmpty();
        workedUs = clock_->NowUs() - sentUs;
    }

    // The wait ends with an answer, at `waitUs` - or, when listening on, once the reply is
    // no longer owed - or once the line is quiet after a broken reply to this send (or a
    // frame's worth of bytes that fit no request).
    const qint64 waitEndUs = sentUs + workedUs + std::max<qint64>(waitUs, 0);
    bool broken = false;
    bool listening = false;
    clock_->Wait(
        [&] {
            const qint64 now = clock_->NowUs();
            qint64 until = waitEndUs;
            if (listenOn && now >= waitEndUs) {
                const qint64 owed = matcher_.OwedUntil(serial, now);
                if (owed > now) {
                    until = owed;
                    if (!listening) {
                        listening = true;
                        log_.Log(QStringLiteral("WAIT"),
                                 QStringLiteral("Cevap %1 ms içinde gelmedi; cihaz cevap "
                                                "verebilir, en çok %2 ms daha dinleniyor.")
                                     .arg(waitUs / 1000)
                                     .arg((owed - now + 999) / 1000),
                                 TLog::lvWARNING);
                    }
                }
            }
            if (broken) until = std::min(until, lastRxUs_ + gap);
            if (!matcher_.Unmatched().isEmpty()) until = std::min(until, lastRxUs_ + HoldUs());
            return until;
        },
        [&] {
            if ((r.stop = Stopped()) != TStop::None) return true;
            take(Collect(exchange, HeldBytesOver()));
            if (Final(r.match.kind)) return true;
            if (r.match.kind == TKind::Damaged ||
                matcher_.JunkSinceSend() >= TReplyMatcher::ShortestFrame)
                broken = true;
            return broken && clock_->NowUs() - lastRxUs_ >= gap;
        });

    if (log_.Shows(TLog::lvSYSTEM))
        log_.Log(QStringLiteral("RECEIVE"), Ascii2Hex(received_), TLog::lvSYSTEM);
    loggedRx_ = received_.size();
    return r;
}

TLink::TOutcome TLink::Exchange(const QByteArray& frame, int expected, TRepeat rule,
                                qint64 waitUs) {
    using TKind = TReplyMatcher::TKind;
    // Work given for this request's wait and not run (nothing was sent) is dropped with it.
    const struct TDropWork {
        std::function<void()>& work;
        ~TDropWork() { work = {}; }
    } dropWork{whileAwaiting_};
    TOutcome out;
    TExchangeResult& result = out.result;
    if (!transport_->IsOpen()) {
        result.status = LinkLost() ? TExchangeStatus::LineLost : TExchangeStatus::NotSent;
        LogError(LinkLost() ? QStringLiteral("Cihaz bağlantısı kesildi; istek gönderilmedi.")
                            : QStringLiteral("Port kapalı; istek gönderilmedi."));
        return out;
    }
    const int budget = rule == TRepeat::Once ? 1 : kSends;
    quint64 exchange = ++exchangeSerial_;
    int ownSends = 0; // sends under this exchange number (since the last ambiguity)
    const auto stopped = [&](TStop stop) {
        result.status = stop == TStop::Cancelled ? TExchangeStatus::Cancelled
                        : LinkLost()             ? TExchangeStatus::LineLost
                                                 : TExchangeStatus::NoAnswer;
        return out;
    };
    while (result.sends < budget) {
        if (const TStop stop = WaitForOwedReplies(frame, exchange); stop != TStop::None)
            return stopped(stop);
        const qint64 wait =
            waitUs >= 0 ? waitUs : answerTime_.WaitUs(qint64(line_.timeoutMs) * 1000);
        const TSendResult send = Send(frame, expected, exchange, wait, rule == TRepeat::UpToThree);
        if (send.sent) {
            ++result.sends;
            ++ownSends;
            if (!received_.isEmpty()) result.heard = true;
        }
        if (send.match.kind != TKind::None) out.last = send.match;
        switch (send.match.kind) {
        case TKind::Answer:
            // Only a reply to the one send so far tells the device's answer time.
            if (ownSends == 1 && !send.arrivalUnknown)
                LearnAnswerTime(lastRxUs_ - send.match.sentUs);
            result.status = TExchangeStatus::Answered;
            return out;
        case TKind::Exception:
            result.status = TExchangeStatus::Refused;
            result.exceptionCode = send.match.exceptionCode;
            LogError(QStringLiteral("Cihaz hata yanıtı verdi: kod %1 (%2)")
                         .arg(send.match.exceptionCode)
                         .arg(ExceptionName(send.match.exceptionCode)));
            return out;
        case TKind::Ambiguous:
            // The replies to this request's sends can no longer be told from another's: once
            // nothing alike is owed, it is asked anew, as a request of its own.
            exchange = ++exchangeSerial_;
            ownSends = 0;
            break;
        case TKind::Damaged:
        case TKind::None:
            break;
        }
        if (send.stop != TStop::None) return stopped(send.stop);
    }
    result.status = TExchangeStatus::NoAnswer;
    return out;
}

TExchangeResult TLink::ReadRegisters(quint8 address, int firstRegister, int count) {
    if (!RegisterInRange(firstRegister) || count < 1 || count > kMaxReadCount)
        return Refuse(QStringLiteral("İstek gönderilmedi: register %1, adet %2 geçersiz.")
                          .arg(firstRegister)
                          .arg(count));
    const QByteArray frame = BuildReadRequest(address, firstRegister, count, fnReadHolding);
    TOutcome out = Exchange(frame, 2 * count + 5, TRepeat::UpToThree);
    if (out.result.Ok()) out.result.data = out.last.frame.mid(3, 2 * count);
    return out.result;
}

TExchangeResult TLink::WriteRegisters(quint8 address, int firstRegister, int count, quint8 function,
                                      const QByteArray& data) {
    QByteArray frame;
    if (function == fnWriteSingle) {
        if (!RegisterInRange(firstRegister))
            return Refuse(
                QStringLiteral("İstek gönderilmedi: register %1 geçersiz.").arg(firstRegister));
        if (data.size() < 2)
            return Refuse(QStringLiteral("Yazma isteği gönderilmedi: veri eksik (%1 bayt var, 2 "
                                         "gerekli).")
                              .arg(data.size()));
        frame = BuildWriteSingleRequest(address, firstRegister, data);
    } else if (function == fnWriteMultiple) {
        if (!RegisterInRange(firstRegister) || count < 1 || count > kMaxWriteCount)
            return Refuse(QStringLiteral("İstek gönderilmedi: register %1, adet %2 geçersiz.")
                              .arg(firstRegister)
                              .arg(count));
        if (data.size() < 2 * count)
            return Refuse(QStringLiteral("Yazma isteği gönderilmedi: veri eksik (%1 bayt var, %2 "
                                         "gerekli).")
                              .arg(data.size())
                              .arg(2 * count));
        frame = BuildWriteMultipleRequest(address, firstRegister, count, data);
    } else {
        return {};
    }
    return Exchange(frame, 8, TRepeat::UpToThree).result;
}

TExchangeResult TLink::SendCommand(quint8 address, int reg, const QByteArray& value) {
    if (!RegisterInRange(reg))
        return Refuse(QStringLiteral("İstek gönderilmedi: register %1 geçersiz.").arg(reg));
    if (value.size() < 2)
        return Refuse(QStringLiteral("Yazma isteği gönderilmedi: veri eksik (%1 bayt var, 2 "
                                     "gerekli).")
                          .arg(value.size()));
    return Exchange(BuildWriteSingleRequest(address, reg, value), 8, TRepeat::Once).result;
}

TProbeResult TLink::Probe(quint8 address, int firstRegister, int count, qint32 timeoutMs) {
    using TKind = TReplyMatcher::TKind;
    TProbeResult result;
    if (!transport_->IsOpen() || !RegisterInRange(firstRegister) || count < 1 ||
        count > kMaxReadCount)
        return result;
    const QByteArray frame = BuildReadRequest(address, firstRegister, count, fnReadHolding);
    const TOutcome out =
        Exchange(frame, 2 * count + 5, TRepeat::Once, qint64(std::max(timeoutMs, 0)) * 1000);
    result.frame = out.last.frame;
    switch (out.last.kind) {
    case TKind::Answer:
        result.kind = TProbeResult::TKind::Data;
        break;
    case TKind::Exception:
        result.kind = TProbeResult::TKind::Exception;
        result.exceptionCode = out.last.exceptionCode;
        break;
    case TKind::Damaged:
        result.kind = TProbeResult::TKind::Damaged;
        break;
    case TKind::Ambiguous:
    case TKind::None:
        result.frame.clear();
        break;
    }
    return result;
}

// --- The connection ------------------------------------------------------------------------

void TLink::Baglan(bool open) {
    if (!open) {
        CloseTransport();
        return;
    }
    QStringList notes;
    line_ = TPortSettings::FromConfiguration(&notes);
    for (const QString& note : notes)
        Note(QStringLiteral("AYAR"), note);
    matcher_.SetLifetime(ReplyLifetimeMs(line_.timeoutMs) * 1000);
    if (transport_->IsOpen()) return; // the new line settings take effect at the next open
    OpenTransport();
}

bool TLink::OpenLine(const TPortSettings& line) {
    CloseTransport();
    line_ = line;
    OpenTransport();
    return connected_;
}

void TLink::OpenTransport() {
    if (!transportSet_ && transport_ != OwnTransport()) {
        // Another kind of line: what the old one remembered cannot be answered here.
        Bind(OwnTransport());
        matcher_.Clear();
        answerTime_.Reset();
    }
    // A speed the port cannot run at is refused, never replaced by another.
    if (!line_.Network() && !BaudInRange(line_.baud)) {
        const QString message = InvalidBaudMessage(line_.baud);
        log_.Bilgi(message);
        LogError(message);
        host_.ShowMessage(message);
        return;
    }
    openCancelled_ = false;
    try {
        transport_->CancelOpen = cancelled_;
        const bool watched = connectWatch_ && line_.Network() && !transport_->IsOpen();
        if (watched) connectWatch_(true);
        const auto done = qScopeGuard([&] {
            transport_->CancelOpen = nullptr;
            if (watched) connectWatch_(false);
        });
        transport_->Open(line_);
    } catch (const std::exception&) {
        const QString failure = transport_->OpenFailure();
        if (transport_->OpenCancelled()) {
            openCancelled_ = true;
            log_.Log(QStringLiteral("CONNECT"), failure, TLog::lvWARNING);
            return;
        }
        if (line_.Network()) {
            // The network's own reasons are short and say what to do: the user sees them.
            const QString message = u"Bağlantı kurulamadı: " + line_.Describe() + u'.';
            log_.Bilgi(message);
            LogError(message);
            if (!failure.isEmpty()) LogError(failure);
            host_.ShowMessage(failure.isEmpty() ? message : message + u'\n' + failure);
            return;
        }
        // The described words first, then why and what to do, in the box as in the log.
        const QString message = OpenFailedMessage();
        log_.Bilgi(message);
        LogError(message);
        QString box = message;
        for (const QString& why : {failure, MissingPortHint(line_.port)})
            if (!why.isEmpty()) {
                LogError(why);
                box += u'\n' + why;
            }
        host_.ShowMessage(box);
        return;
    }
    for (const QString& warning : transport_->SettingWarnings())
        Note(QStringLiteral("PORT"), warning);

    // Replies still owed on the same line may come now, and its device answers as it did;
    // another line owes nothing and is learned anew.
    if (everOpened_ && !line_.SameLine(openedLine_)) {
        matcher_.Clear();
        answerTime_.Reset();
    }
    // A new connection to a Modbus TCP server: the requests of the last one are answered on
    // that one or never.
    if (!transport_->RepliesOutliveConnection()) matcher_.ForgetSends();
    everOpened_ = true;
    openedLine_ = line_;
    matcher_.ClearReceived();
    matcher_.SetLifetime(ReplyLifetimeMs(line_.timeoutMs) * 1000);
    received_.clear();
    loggedRx_ = 0;
    connected_ = true;
    log_.Log(QStringLiteral("CONNECT"), transport_->Name() + QStringLiteral(" Bağlanıldı."),
             TLog::lvSYSTEM);
    Q_EMIT ConnectedChanged(true);
}

void TLink::CloseTransport() {
    if (!transport_->IsOpen()) return;
    transport_->Close();
    Closed(false);
}

void TLink::Closed(bool lost) {
    if (!connected_) return;
    connected_ = false;
    FlushReceiveLog();
    Q_EMIT ConnectedChanged(false);
    log_.Log(QStringLiteral("DISCONNECT"),
             transport_->Name() + QStringLiteral(" Bağlantı kesildi."), TLog::lvSYSTEM);
    if (lost) LogError(u"Cihaz bağlantısı kesildi: " + transport_->LostReason() + u'.');
}

} // namespace kolva
