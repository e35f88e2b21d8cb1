#pragma once
// The report's head as the technician types it before "Rapor" asks for the file: customer,
// site and panel. The window offers what was typed last time (report::StoredParty).

#include "report/Report.h"

#include <QDialog>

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
    QDialogButtonBox* bbButtons = nullptr;
};

} // namespace kolva
