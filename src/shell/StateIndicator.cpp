/*
 * Paints the status-bar widgets. TStateIndicator reserves a left margin and draws a shaded round
 * lamp there after QLabel has drawn its caption. TStatusLabel keeps the whole message as its text
 * and tooltip but paints just one elided line.
 */
#include "shell/StateIndicator.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>

namespace kolva {

namespace {
constexpr int kLamp = 10;
constexpr int kGap = 6;
} // namespace

TStateIndicator::TStateIndicator(const QString& caption, const QColor& lamp, QWidget* parent)
    : QLabel(caption, parent), lamp_(lamp) {
    // The 16-pixel left margin (lamp 10 + gap 6) keeps the caption clear of the lamp drawn in it.
    setContentsMargins(kLamp + kGap, 0, 0, 0);
}

void TStateIndicator::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // contentsRect().left() is the margin's right edge, so the lamp starts 2 pixels inside the
    // margin and is centred vertically.
    const QRectF lamp(contentsRect().left() - kLamp - kGap + 2, (height() - kLamp) / 2.0, kLamp,
                      kLamp);
    QRadialGradient glow(lamp.center() - QPointF(1.5, 1.5), kLamp * 0.7);
    glow.setColorAt(0, lamp_.lighter(170));
    glow.setColorAt(1, lamp_);
    p.setPen(QPen(lamp_.darker(160), 1));
    p.setBrush(glow);
    p.drawEllipse(lamp);
}

TStatusLabel::TStatusLabel(const QString& message, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    SetMessage(message);
}

void TStatusLabel::SetMessage(const QString& message) {
    setText(message);
    setToolTip(message);
    update();
}

QString TStatusLabel::ShownText() const {
    // One line: a message with line breaks shows them as spaces.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QSize TStatusLabel::minimumSizeHint() const {
    // The panel may be narrower than its message: the message is shortened instead.
    const QSize full = QLabel::minimumSizeHint();
    // With the default minimumWidth of 0, the hint width becomes 0, so a layout may shrink the
    // panel below its message.
    return {qMin(full.width(), minimumWidth()), full.height()};
}

void TStatusLabel::paintEvent(QPaintEvent* event) {
    // Only the frame is drawn here, skipping QLabel's painting, so the full text is not drawn
    // under the elided line.
    QFrame::paintEvent(event);
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

} // namespace kolva
