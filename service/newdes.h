#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

// The configuration cipher: standard DES (FIPS 46-3) in ECB mode under a key
// folded from a key text, with a 4-byte little-endian length trailer after
// the blocks. No error leaves these routines; a failure shows only as an
// empty plaintext.

using TDesKey = std::array<quint8, 8>;

// Adds byte i (1-based) of Key into K[i mod 8]; any length of key text.
TDesKey FoldKey(const QByteArray& Key);

// Deciphers one 8-byte block under the folded Key.
void DesDecryptBlock(const quint8* Block, const QByteArray& Key, quint8* Out);

// Deciphers an enciphered body. Source loses its 4 trailer bytes; Dest
// receives exactly the announced number of plaintext bytes, or stays empty
// when the key is empty, the body is shorter than its trailer, the blocks do
// not fill whole 8-byte units ("Invalid data size!") or the trailer announces
// more bytes than the blocks hold.
void DesDecryptStream(QByteArray& Source, QByteArray& Dest, const QByteArray& Key);

// The service's side: enciphers Plain into a body that DesDecryptStream reads
// back (zero filler in the last block). An empty key gives an empty body.
QByteArray DesEncryptStream(const QByteArray& Plain, const QByteArray& Key);
