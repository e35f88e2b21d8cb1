#pragma once
// "Rapor": what the commissioning report shows, asked before the file is chosen.

#include "report/Report.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;

namespace kolva {

class TfReport : public QDialog {
    Q_OBJECT
public:
    explicit TfReport(QWidget* parent = nullptr);

    // The choices shown and taken.
    TReportOptions Options() const;
    void SetOptions(const TReportOptions& options);

    QCheckBox* chShowPasswords = nullptr; // "Şifreleri göster" (off: "••••")
    QDialogButtonBox* bbAnswer = nullptr;
};

} // namespace kolva
