#pragma once
// Modbus TCP framing: the MBAP header between the link's RTU requests and a TCP stream.
//
//   transaction id (2) | protocol id 0 (2) | length (2) = 1 + PDU | unit id (1) | PDU
//
// A request goes out as the RTU frame's PDU behind a header naming the bus address as the
// unit id; a reply is the server's header and PDU, turned back into an RTU frame (unit id,
// PDU, a CRC computed here) so that the link judges it by the same checks as any reply - and
// its transaction id says which request it answers. All 16-bit fields are big-endian.
//
// Pure: no socket, no clock.

#include <QByteArray>
#include <QtGlobal>

namespace kolva {

inline constexpr int kMbapHeaderLength = 7; // up to and with the unit id

// The MBAP request for an RTU frame (address, PDU, CRC): its PDU behind a header with
// `transaction` and the frame's address as unit id. Empty for a frame shorter than 4 bytes.
QByteArray MbapRequest(quint16 transaction, const QByteArray& rtuFrame);

// A reply read off the stream.
struct TMbapFrame {
    quint16 transaction = 0;
    QByteArray rtu;  // unit id, PDU, CRC
    QByteArray wire; // the bytes as they came (header and PDU)
};

// Cuts a received byte stream into MBAP frames. A header is taken when its protocol id is 0,
// its length covers a unit id, a function code and at least one more byte and at most a
// Modbus PDU (253 bytes), and its function code is one the link sends (03, 06, 16) or its
// exception; bytes in front of a header that fits none of that are skipped one at a time
// (a stream that went out of step finds the next header), and counted.
class TMbapReader {
public:
    void Append(const QByteArray& bytes) { stream_.append(bytes); }
    // The next whole frame, false when none is complete yet.
    bool Next(TMbapFrame* frame);
    void Clear() {
        stream_.clear();
        skipped_ = 0;
    }
    // Bytes skipped since the last Clear.
    qsizetype Skipped() const { return skipped_; }
    // Bytes held: the start of a frame still arriving.
    qsizetype Held() const { return stream_.size(); }

    // Whether the bytes at the front can begin a header (as far as they go).
    static bool HeaderPlausible(const QByteArray& bytes);

private:
    QByteArray stream_;
    qsizetype skipped_ = 0;
};

} // namespace kolva
