#pragma once
// "Kaydet" and "Aç": the grid's values of one model to a snapshot file and back, under the
// operation guard. The window (or the command-line companion) chooses the file: `askFile`
// is called after the guard's entry steps and returns the file name, or empty text when
// the user cancelled.

#include <QString>

#include <functional>

namespace kolva {

class TDeviceOperations;

struct TOpenOptions {
    // Entries the file lacks are written back to it (as every read of an INI entry does);
    // off, the file is only read.
    bool writeBack = true;
};

// Saves the values of the model selector's model into the chosen file (replaced whole),
// followed by the program's section (snapshot/SnapshotInfo.h): this program and catalogue,
// the time, where the grid's values came from, and which settings were edited and not
// written. A setting without a value is left out of the file and listed as not read.
// Refused, before a file is asked for, when the grid was not built for the model selector's
// model.
void mnSaveClick(TDeviceOperations& ops, const std::function<QString()>& askFile);
// Loads the chosen file into the grid, switching the grid to the file's model first. The
// grid's values then came from where the file's section says (nowhere known without one).
// Numbers are read with "," or "." whatever the locale. A setting the file lists as not
// read, whose entry is missing, or whose entry is no number for a number, gets no value
// ("dosyada yok", ...), never a "0" or an empty text in its place.
void mnOpenClick(TDeviceOperations& ops, const std::function<QString()>& askFile,
                 const TOpenOptions& options = {});

// The texts of the two operations.
namespace snapshot_texts {
inline constexpr char16_t kSaving[] = u"Ayarlar dosyaya kaydediliyor.";
inline constexpr char16_t kSaved[] = u"Dosyaya ayar kayıt işlemi tamamlandı.";
inline constexpr char16_t kLoading[] = u"Ayarlar dosyadan okunuyor.";
inline constexpr char16_t kLoaded[] = u"Dosyadan ayar okuma işi tamamlandı.";
inline constexpr char16_t kNotBuilt[] =
    u"Öncelikle cihaz için ayarları listeletip, değişiklikleri yapmanız gerekmektedir.";
} // namespace snapshot_texts

} // namespace kolva
