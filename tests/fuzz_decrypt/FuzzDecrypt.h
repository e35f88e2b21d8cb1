#pragma once
// One fuzz input for DecryptField, the decipherment of the catalogue's enciphered columns:
// any text where a column's Base64 belongs, with the row keys the program uses or any key.
// What the catalogue maker enciphers comes back as it went in.
//
// Input: [id...][key choice][key text][cipher text][plain text]

#include "FuzzInput.h"
#include "catalogue/Crypto.h"
#include "config/Text.h"

namespace kolva::fuzz {

inline void FuzzDecryptInput(const std::uint8_t* data, std::size_t size) {
    TInput in(data, size);
    const qint64 id = in.Number();
    const std::uint8_t choice = in.Next() % 3;
    const QString ownKey = in.Text(40);
    const QString key = choice == 0 ? CaptionKey(id) : choice == 1 ? RegisterKey(id) : ownKey;
    const QString cipher = in.Text(255);
    const QString plain = DecryptField(cipher, key);
    Require(!cipher.isEmpty() || plain.isEmpty(), "empty cipher text gives empty text");
    const QByteArray bytes = Base64DecodeGroups(cipher);
    Require(bytes.size() <= cipher.size() / 4 * 3, "Base64 gives at most 3 bytes a group");

    // What the catalogue maker enciphers comes back, for every text Windows-1254 can hold.
    const QString text = in.Text(80);
    if (FromCp1254(ToCp1254(text)) == text)
        Require(DecryptField(EncryptField(text, key), key) == text,
                "an enciphered text deciphers to itself");
}

} // namespace kolva::fuzz
