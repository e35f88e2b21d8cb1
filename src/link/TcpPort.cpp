/*
 * Carries Modbus frames over a TCP socket, either as raw RTU bytes through the base class or
 * wrapped in MBAP headers with transaction ids. Open connects within a time-out while pumping the
 * event loop, so the CancelOpen callback can end the wait; every failure stores a user-facing text
 * in openFailure_ and throws EComError. Once open, SendFrame gives each MBAP request a fresh id
 * recorded in unanswered_, and DataReceived feeds bytes to reader_ and hands each complete frame
 * to FrameArrived, freeing its id. A disconnect or socket error goes through SocketLost, which
 * closes the port and calls Lost.
 */
#include "link/TcpPort.h"

#include "link/ComPort.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace kolva {

namespace {

// An id whose request is still unanswered is not used again for this long: longer than any
// reply is awaited (docs/DESIGN.md, "Link timing": at most 15 s and a margin).
constexpr std::chrono::seconds kIdQuarantine{30};

} // namespace

TTcpPort::TTcpPort(TFraming framing, QTcpSocket* socket, QObject* parent)
    : QObject(parent), framing_(framing), socket_(socket ? socket : new QTcpSocket) {
    // The socket, including one passed in, becomes a child of the port and is deleted with it.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &TTcpPort::DataReceived);
    connect(socket_, &QTcpSocket::disconnected, this,
            [this] { SocketLost(QStringLiteral("sunucu bağlantıyı kapattı")); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A time-out error does not end the connection; only other errors and the disconnect go
        // through SocketLost.
        if (error == QAbstractSocket::SocketTimeoutError) return;
        SocketLost(socket_->errorString());
    });
}

TTcpPort::~TTcpPort() {
    Close();
}

QString TTcpPort::Name() const {
    return line_.Endpoint() + u" (" + LinkKindCaption(line_.kind) + u')';
}

QString TTcpPort::DescribeConnectFailure(const TPortSettings& line, TConnectProblem problem,
                                         const QString& systemText) {
    // The system's own text is appended only when there is one.
    const QString system = systemText.isEmpty() ? QString() : u" (sistem: " + systemText + u")";
    const QString where = line.Endpoint();
    switch (problem) {
    case TConnectProblem::NotResolved:
        return u"Sunucu bulunamadı: '" + line.host + u"' adı çözümlenemedi" + system +
               u". Sunucu adını ve ağ (DNS) ayarlarını kontrol edin.";
    case TConnectProblem::Refused:
        return u"Bağlantı reddedildi: " + where + system +
               u". Sunucunun açık olduğunu ve TCP portunu kontrol edin.";
    case TConnectProblem::TimedOut:
        return QStringLiteral("Bağlantı zaman aşımı: %1, %2 ms içinde bağlantı kurulamadı. "
                              "Sunucu adresini, ağ bağlantısını ve güvenlik duvarını kontrol "
                              "edin (bağlantı zaman aşımı program ayarlarında).")
            .arg(where)
            .arg(line.connectTimeoutMs);
    case TConnectProblem::Invalid:
        // The Invalid callers in Open already pass a complete user message, so it is used as is.
        return systemText;
    case TConnectProblem::Other:
        break;
    }
    return u"Sunucuya bağlanılamadı: " + where + system + u".";
}

void TTcpPort::FailOpen(TConnectProblem problem, const QString& systemText) {
    openFailure_ = DescribeConnectFailure(line_, problem, systemText);
    // The user text stays in openFailure_; the exception carries only the endpoint and the system
    // text.
    throw EComError(QStringLiteral("TCP : cannot connect ") + line_.Endpoint() + QLatin1Char('\r') +
                    systemText);
}

void TTcpPort::Open(const TPortSettings& line) {
    // Opening an open port does nothing and keeps the current line settings.
    if (open_) return;
    line_ = line;
    openFailure_.clear();
    lostReason_.clear();
    vanished_ = false;
    openCancelled_ = false;
    // All per-connection state is reset before the checks, so a failed open leaves no reason from
    // an earlier connection.
    reader_.Clear();
    if (line_.host.isEmpty())
        FailOpen(TConnectProblem::Invalid,
                 QStringLiteral("Sunucu adresi girilmemiş: program ayarlarında \"Sunucu\" "
                                "alanına cihazın ağ geçidinin adını ya da IP adresini yazın."));
    if (line_.tcpPort < 1 || line_.tcpPort > 65535)
        FailOpen(TConnectProblem::Invalid,
                 QStringLiteral("Geçersiz TCP portu: %1 (1..65535).").arg(line_.tcpPort));
    if (line_.connectTimeoutMs <= 0)
        FailOpen(
            TConnectProblem::Invalid,
            QStringLiteral("Geçersiz bağlantı zaman aşımı: %1 ms.").arg(line_.connectTimeoutMs));

    // The event loop runs while the connection is made, the user's input included; the first
    // of connected, an error, the time-out and Iptal ends the wait.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool ended = false;
    bool timedOut = false;
    // These connections capture locals by reference, so they are disconnected as soon as the wait
    // ends.
    const auto c1 = connect(socket_, &QTcpSocket::connected, &loop, [&] { ended = true; });
    const auto c2 = connect(socket_, &QTcpSocket::errorOccurred, &loop, [&] { ended = true; });
    connect(&timer, &QTimer::timeout, &loop, [&] { timedOut = true; });
    const auto cancelled = [this] { return CancelOpen && CancelOpen(); };
    socket_->connectToHost(line_.host, quint16(line_.tcpPort));
    // connectToHost can succeed or fail at once; the wait runs only while the connection is still
    // in progress.
    if (socket_->state() != QAbstractSocket::ConnectedState &&
        socket_->state() != QAbstractSocket::UnconnectedState) {
        timer.start(line_.connectTimeoutMs);
        // WaitForMoreEvents blocks until some event arrives; the single-shot timer guarantees one,
        // so cancelled() is rechecked at least by the time-out.
        while (!ended && !timedOut && !cancelled() &&
               socket_->state() != QAbstractSocket::ConnectedState)
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    disconnect(c1);
    disconnect(c2);
    // Iptal pressed by the time the wait ended: the user asked to stop, whatever else came.
    if (socket_->state() != QAbstractSocket::ConnectedState && cancelled()) {
        socket_->abort();
        openCancelled_ = true;
        openFailure_ = QStringLiteral("Bağlantı iptal edildi: %1.").arg(line_.Endpoint());
        throw EComError(QStringLiteral("TCP : connect cancelled ") + line_.Endpoint());
    }
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        const QAbstractSocket::SocketError error = socket_->error();
        const QString text = socket_->errorString();
        socket_->abort();
        // The time-out is tested first, so its message wins over the error the socket reports.
        // FailOpen always throws, so none of the cases below falls through.
        if (timedOut) FailOpen(TConnectProblem::TimedOut, QString());
        switch (error) {
        case QAbstractSocket::HostNotFoundError:
            FailOpen(TConnectProblem::NotResolved, text);
        case QAbstractSocket::ConnectionRefusedError:
            FailOpen(TConnectProblem::Refused, text);
        case QAbstractSocket::SocketTimeoutError:
            FailOpen(TConnectProblem::TimedOut, QString());
        default:
            FailOpen(TConnectProblem::Other, text);
        }
    }
    // Requests are small and each waits for its reply: no coalescing.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    open_ = true;
}

void TTcpPort::Close() {
    if (!open_) return;
    // open_ is cleared before abort, so a disconnected signal emitted during abort finds the port
    // closed and SocketLost does nothing.
    open_ = false;
    socket_->abort();
    reader_.Clear();
}

void TTcpPort::SocketLost(const QString& why) {
    // Only the first loss after an open is recorded and reported.
    if (!open_) return;
    lostReason_ = QStringLiteral("bağlantı koptu (%1, %2)").arg(line_.Endpoint(), why);
    vanished_ = true;
    Close();
    if (Lost) Lost();
}

void TTcpPort::Send(const QByteArray& bytes) {
    if (!open_ || bytes.isEmpty()) return;
    socket_->write(bytes);
    // Checked again because a socket error raised during write can close the port through
    // SocketLost.
    if (open_) socket_->flush();
}

quint16 TTcpPort::NextTransaction() {
    const auto now = std::chrono::steady_clock::now();
    // Ids older than kIdQuarantine are dropped, because their replies are no longer awaited.
    for (auto it = unanswered_.begin(); it != unanswered_.end();)
        it = now - it.value() >= kIdQuarantine ? unanswered_.erase(it) : std::next(it);
    // 65536 ids and at most one request a few microseconds: one is always free.
    do {
        // transaction_ is a quint16, so it wraps from 65535 to 0, skipping any id still
        // unanswered.
        ++transaction_;
    } while (unanswered_.contains(transaction_));
    unanswered_.insert(transaction_, now);
    return transaction_;
}

TTransport::TSent TTcpPort::SendFrame(const QByteArray& frame) {
    // RTU framing sends the frame unchanged through the base class.
    if (framing_ == TFraming::Rtu) return TTransport::SendFrame(frame);
    if (!open_) return {};
    const quint16 id = NextTransaction();
    const QByteArray wire = MbapRequest(id, frame);
    Send(wire);
    // The caller gets the exact bytes sent and the id, so it can match the reply.
    return {wire, qint64(id)};
}

void TTcpPort::PollInput() {
#ifdef Q_OS_UNIX
    if (!open_) return;
    // A zero-timeout poll of the descriptor that never blocks.
    pollfd p{int(socket_->socketDescriptor()), POLLIN, 0};
    // Only when the system holds something (bytes, or the end of the connection), so that no
    // time-out is raised on a quiet connection.
    if (::poll(&p, 1, 0) > 0 && p.revents != 0) socket_->waitForReadyRead(0);
#endif
}

void TTcpPort::DataReceived() {
    const QByteArray chunk = socket_->readAll();
    // Bytes are read even when the port is closed, so they are drained and dropped rather than
    // left in the socket.
    if (!open_ || chunk.isEmpty()) return;
    if (BytesArrived) BytesArrived(chunk);
    // With RTU framing, received bytes reach only BytesArrived; framing is left to the caller.
    if (framing_ != TFraming::Mbap) return;
    reader_.Append(chunk);
    TMbapFrame frame;
    // open_ is rechecked on each frame because FrameArrived may close the port.
    while (open_ && reader_.Next(&frame)) {
        // Removing the id lets it be used again before the quarantine ends.
        unanswered_.remove(frame.transaction);
        if (FrameArrived) FrameArrived(frame.rtu, frame.transaction);
    }
}

} // namespace kolva
