#pragma once
// The correct reply of a device to a request, for the tests and fuzz targets that play one:
// the echo of a write (06, 16), or the values of the registers a read asks for.

#include "link/Modbus.h"

#include <QByteArray>

#include <functional>

namespace kolva::test {

// `value(r)`: what register r (1-based) holds.
inline QByteArray CorrectReply(const QByteArray& request,
                               const std::function<quint16(int)>& value) {
    const quint8 function = quint8(request.at(1));
    QByteArray reply;
    if (function == fnWriteSingle || function == fnWriteMultiple) {
        reply = request.left(6);
    } else {
        const int first = ((quint8(request.at(2)) << 8) | quint8(request.at(3))) + 1;
        const int count = (quint8(request.at(4)) << 8) | quint8(request.at(5));
        reply = request.left(2);
        reply.append(char(2 * count));
        for (int r = first; r < first + count; ++r) {
            reply.append(char(value(r) >> 8));
            reply.append(char(value(r) & 0xFF));
        }
    }
    AppendCrc(reply);
    return reply;
}

} // namespace kolva::test
