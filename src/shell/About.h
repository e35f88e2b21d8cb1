#pragma once
// The About box behind "Hakkinda". Below the maker's web address it names the version and
// content hash of the catalogue in use, so a technician can tell which catalogue a PC has.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kolva {

class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* parent = nullptr);

    QLabel* imgLogo = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblWeb = nullptr;
    QLabel* lblCatalogue = nullptr;
    QPushButton* cxButton1 = nullptr;

    // The catalogue line: "Katalog sürümü: V (özet H)", H the first 12 digits of the hash.
    static QString CatalogueText();

public Q_SLOTS:
    void cxButton1Click() { accept(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowCatalogue();
};

} // namespace kolva
