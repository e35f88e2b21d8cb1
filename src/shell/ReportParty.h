#pragma once
// The report's head as the technician types it before "Rapor" asks for the file: customer,
// site and panel; and whether passwords are shown. The window offers what was typed last time
// (report::StoredParty), and passwords hidden every time.

#include "report/Report.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;

namespace kolva {

class TfReportParty : public QDialog {
    Q_OBJECT
public:
    explicit TfReportParty(QWidget* parent = nullptr);

    void SetParty(const TReportParty& party);
    TReportParty Party() const;

    QLineEdit* edCustomer = nullptr;
    QLineEdit* edSite = nullptr;
    QLineEdit* edPanel = nullptr;
    // "Şifreleri göster": off, password settings show as "••••" (a report is handed over).
    QCheckBox* chShowPasswords = nullptr;
    QDialogButtonBox* bbButtons = nullptr;
};

} // namespace kolva
