#pragma once
// The change history: every value the window or the command-line companion sends to a
// device, and what became of it, one line each, in a file of the user's data folder that a
// spreadsheet opens as it is (UTF-8 with a byte-order mark, ";", see config/Csv.h):
//
//   Tarih;Model;Adres;Anahtar;Ayar;Gönderilen Değer;Sonuç;Açıklama;İşlem;Kayıt;Bağlantı
//   2024-06-01 14:03:12;RX-B2;1;2_5000;Akım Trafosu Oranı;100;Yazıldı;;Yaz
//   2024-06-01 14:03:12;RX-B2;1;4_5030;Kullanıcı Şifre;12a4;Reddedildi;şifre sayısal değil;Yaz
//   2024-06-01 15:10:02;RX-B2;7;2_5000;Akım Trafo;150;Yazıldı;;Yaz;;Modbus TCP 10.0.0.5:502
//
// The last column ("Bağlantı") names the connection of a device reached over the network
// (its kind and server). Trailing empty fields are left out, so a line written on a serial
// line is as it always was, and files of programs before the column read as they are.
//
// The file is only ever appended to, each group of lines in one write in append mode, so
// programs running at the same time never cut or overwrite each other's lines, and a line
// once written is never rewritten. The first write of a new file puts the byte-order mark
// and the column names before it. A file that cannot be written costs the operation nothing
// but its history (the caller logs why).
//
// Write-ahead: a value's line "gönderiliyor" is on the disk before its frame goes out, with
// a token in the column "Kayıt"; the line of its outcome follows with the same token once it
// is known. A program that dies in between leaves the first line alone, and the reader shows
// it as sent with its outcome unknown.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kolva {

// What became of a value sent (or meant to be sent) to a device.
enum class THistoryResult {
    Written,  // "Yazıldı": the device took it
    Failed,   // "Başarısız": sent, no valid answer
    Refused,  // "Reddedildi": not sent, the value cannot be (the note says why)
    Skipped,  // "Atlandı": not sent, by a rule of the write (the note says which)
    Verified, // "Doğrulandı": read back after the write, the device holds it
    Mismatch, // "Farklı": read back after the write, the device holds another value (note)
    Sending,  // "gönderiliyor": written before the value's frame goes out (token)
    Unknown,  // "gönderildi, sonucu bilinmiyor": a "gönderiliyor" line no outcome followed;
              // only in what Read gives, never in the file
};

struct THistoryRecord {
    QDateTime time;
    QString model;
    int address = 0;
    QString key; // row key of the setting; empty for a command
    QString caption;
    QString value; // the value text sent (or meant to be)
    THistoryResult result = THistoryResult::Written;
    QString note;       // why it was not written; the device's value after a mismatch
    QString operation;  // the command that sent it: "Yaz", "Komut Gönder", ...
    QString token;      // links a "gönderiliyor" line to its outcome's line; empty otherwise
    QString connection; // how the device was reached: the serial port, or "Modbus TCP host:port"

    bool operator==(const THistoryRecord&) const = default;
};

class THistory {
public:
    // The history in the user's data folder (FileName()).
    THistory();
    explicit THistory(const QString& fileName) : fileName_(fileName) {}

    // <user data folder>/degisiklik-gecmisi.csv
    static QString DefaultFileName();
    const QString& FileName() const { return fileName_; }

    // Appends `records` in one write (the folder and the file are made when missing), and
    // unless `durable` is false flushes the file to the disk before returning. False with
    // `error` set when the file could not be written; nothing is then half written unless
    // the disk filled up on the way.
    bool Append(const QList<THistoryRecord>& records, QString* error = nullptr,
                bool durable = true) const;
    // Flushes what was appended without `durable` to the disk.
    bool Sync(QString* error = nullptr) const;

    // What Read gives.
    enum TView {
        vwSettled, // a "gönderiliyor" line gives way to its outcome's line; one that no
                   // outcome followed is THistoryResult::Unknown
        vwLines,   // every line as it is in the file
    };
    // Every record of the file, oldest first. Lines that are not records (cut short, edited
    // by hand) are passed over and counted in `badLines`. A missing file has no records;
    // one that cannot be read gives false with `error` set.
    bool Read(QList<THistoryRecord>* records, int* badLines = nullptr, QString* error = nullptr,
              TView view = vwSettled) const;
    // The settled view of records in file order (see vwSettled).
    static QList<THistoryRecord> Settle(const QList<THistoryRecord>& lines);
    // A token no other run's line has: links a "gönderiliyor" line to its outcome.
    static QString NewToken();

    // The column names ("Kayıt" holds the token, "Bağlantı" the connection), the texts of the
    // results, the time stamps.
    static QStringList Columns();
    static QString ResultText(THistoryResult result);
    static bool ResultFromText(const QString& text, THistoryResult* result);
    static QString TimeText(const QDateTime& time); // "yyyy-MM-dd HH:mm:ss", local time

    // One record as its line's fields, and back (false for a line that is not a record).
    static QStringList Fields(const THistoryRecord& record);
    static bool FromFields(const QStringList& fields, THistoryRecord* record);

private:
    QString fileName_;
};

} // namespace kolva
