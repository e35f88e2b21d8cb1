#pragma once
// TTcpPort: a device reached over the network (QTcpSocket underneath), the line (TTransport)
// the Modbus exchange runs on when the connection is not the serial port. Received bytes are
// reported on the thread that owns the component (the main thread), as they come.
//
// Two framings on one socket:
// - RTU over TCP (a serial device server in raw/TCP-server mode): the RTU frames with their
//   CRC go over the stream unchanged, and come back as a stream of bytes judged by every
//   rule of the serial link; a stream needs no silence between frames (FrameGapUs 0).
// - Modbus TCP (a gateway): each request goes out behind an MBAP header (link/Mbap.h) whose
//   transaction id its reply repeats; replies are reported as whole frames with that id, so a
//   reply is only ever taken for the request that carries its id. An id is not used again
//   while a request that carried it may still be answered.
//
// The connection is made at Open, within the connect time-out of the line - the event loop
// runs meanwhile, the user's input included, and Iptal (CancelOpen) ends the wait - and is
// nobody's alone: other programs may talk to the same server.

#include "config/Convert.h"
#include "config/PortSettings.h"
#include "link/Mbap.h"
#include "link/Transport.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>

class QTcpSocket;

namespace kolva {

class TTcpPort : public QObject, public TTransport {
    Q_OBJECT
public:
    enum class TFraming { Rtu, Mbap };
    // `socket` (taken over; a new QTcpSocket when null) carries the connection.
    explicit TTcpPort(TFraming framing, QTcpSocket* socket = nullptr, QObject* parent = nullptr);
    ~TTcpPort() override; // closes the connection when open

    // Connects to the line's server (nothing when connected). Raises EComError when no
    // connection is made - the name does not resolve, the server refuses, the connect
    // time-out passes, the host, port or time-out cannot be used; OpenFailure() then says why.
    void Open(const TPortSettings& line) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void Send(const QByteArray& bytes) override;
    TSent SendFrame(const QByteArray& frame) override;
    void PollInput() override;
    bool TaggedReplies() const override { return framing_ == TFraming::Mbap; }
    bool RepliesOutliveConnection() const override { return framing_ == TFraming::Rtu; }
    bool Vanished() const override { return vanished_; }
    // "10.0.0.5:502 (Modbus TCP)"
    QString Name() const override;
    QString OpenFailure() const override { return openFailure_; }
    bool OpenCancelled() const override { return openCancelled_; }
    QString LostReason() const override { return lostReason_; }
    qint64 FrameGapUs() const override { return 0; }

    TFraming Framing() const { return framing_; }
    // The Turkish text of a failed connection, for the log and the user.
    enum class TConnectProblem { NotResolved, Refused, TimedOut, Invalid, Other };
    static QString DescribeConnectFailure(const TPortSettings& line, TConnectProblem problem,
                                          const QString& systemText);

private:
    void DataReceived();
    void SocketLost(const QString& why);
    [[noreturn]] void FailOpen(TConnectProblem problem, const QString& systemText);
    quint16 NextTransaction();

    const TFraming framing_;
    QTcpSocket* socket_;
    TPortSettings line_;
    bool open_ = false;
    bool vanished_ = false;
    bool openCancelled_ = false;
    QString openFailure_;
    QString lostReason_;
    TMbapReader reader_;
    // Modbus TCP: the ids of requests not yet answered, and when they went out; an id is
    // skipped while its request may still be answered.
    quint16 transaction_ = 0;
    QHash<quint16, std::chrono::steady_clock::time_point> unanswered_;
};

} // namespace kolva
