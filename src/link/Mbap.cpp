/*
 * Converts between RTU frames and Modbus TCP. MbapRequest swaps an RTU frame's address and CRC for
 * a header. TMbapReader buffers received bytes, drops them one at a time until the front can start
 * a header, and cuts out each whole frame with a CRC appended.
 */
#include "link/Mbap.h"

#include "link/Modbus.h"

namespace kolva {

namespace {

constexpr int kMaxPdu = 253;

bool FunctionSent(quint8 function) {
    // Clearing the top bit lets an exception reply (function | 0x80) pass as the function it
    // answers, e.g. 0x83 as 3.
    const quint8 plain = function & 0x7F;
    return plain == fnReadHolding || plain == fnWriteSingle || plain == fnWriteMultiple;
}

quint16 Word(const QByteArray& bytes, int at) {
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

} // namespace

QByteArray MbapRequest(quint16 transaction, const QByteArray& rtuFrame) {
    if (rtuFrame.size() < 4) return {};
    // Drops the leading address and the two CRC bytes: an 8-byte read request leaves a 5-byte PDU,
    // length 6, and a 12-byte result.
    const QByteArray pdu = rtuFrame.mid(1, rtuFrame.size() - 3);
    const int length = 1 + int(pdu.size());
    QByteArray out;
    out.reserve(kMbapHeaderLength + pdu.size());
    out.append(char(transaction >> 8));
    out.append(char(transaction & 0xFF));
    out.append('\0');
    out.append('\0');
    out.append(char(length >> 8));
    out.append(char(length & 0xFF));
    out.append(rtuFrame.at(0));
    out.append(pdu);
    return out;
}

bool TMbapReader::HeaderPlausible(const QByteArray& bytes) {
    if (bytes.size() >= 3 && bytes.at(2) != 0) return false;
    if (bytes.size() >= 4 && bytes.at(3) != 0) return false;
    if (bytes.size() >= 6) {
        const int length = Word(bytes, 4);
        if (length < 3 || length > 1 + kMaxPdu) return false;
    }
    if (bytes.size() >= 8 && !FunctionSent(quint8(bytes.at(7)))) return false;
    return true;
}

bool TMbapReader::Next(TMbapFrame* frame) {
    while (!stream_.isEmpty()) {
        if (!HeaderPlausible(stream_.left(kMbapHeaderLength + 1))) {
            stream_.remove(0, 1);
            ++skipped_;
            continue;
        }
        // A plausible prefix shorter than 8 bytes is kept until its function code can be checked
        // too.
        if (stream_.size() < kMbapHeaderLength + 1) return false;
        const int length = Word(stream_, 4);
        const int total = 6 + length;
        if (stream_.size() < total) return false;
        frame->transaction = Word(stream_, 0);
        frame->wire = stream_.left(total);
        frame->rtu = stream_.mid(6, length);
        AppendCrc(frame->rtu);
        stream_.remove(0, total);
        return true;
    }
    return false;
}

} // namespace kolva
