#pragma once
// Status-bar widgets: a state indicator (a coloured lamp followed by its caption) and the
// message panel.

#include <QColor>
#include <QLabel>

namespace kolva {

class TStateIndicator : public QLabel {
    Q_OBJECT
public:
    TStateIndicator(const QString& caption, const QColor& lamp, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor lamp_;
};

// The status message panel: a long message is shortened with "…" at the end where the panel
// is too narrow (never cut through a letter), and the whole message is the panel's tooltip.
// text() stays the whole message.
class TStatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit TStatusLabel(const QString& message, QWidget* parent = nullptr);
    void SetMessage(const QString& message);
    // What the panel shows at its present width.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kolva
