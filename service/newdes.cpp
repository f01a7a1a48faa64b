#include "service/newdes.h"

#include <nettle/des.h>

#include <QtEndian>

#include <stdexcept>

namespace
{

constexpr int kBlock = DES_BLOCK_SIZE;
constexpr int kTrailer = 4;

// The parity bits take no part and weak keys are legal here: the key comes
// from the folding, not from a random source, so des_set_key's weak-key
// verdict is ignored (the schedule is built either way).
des_ctx makeContext(const QByteArray& Key)
{
    const TDesKey folded = FoldKey(Key);
    des_ctx ctx;
    des_set_key(&ctx, folded.data());
    return ctx;
}

void decipherBlocks(QByteArray& Source, QByteArray& Dest, const QByteArray& Key)
{
    if (Source.size() < kTrailer)
        throw std::runtime_error("Invalid data size!");
    const quint32 length = qFromLittleEndian<quint32>(Source.constData() + Source.size() - kTrailer);
    Source.chop(kTrailer);
    if (Source.size() % kBlock != 0)
        throw std::runtime_error("Invalid data size!");
    if (length > static_cast<quint64>(Source.size()))
        throw std::runtime_error("Invalid data size!");

    const des_ctx ctx = makeContext(Key);
    Dest.resize(Source.size());
    des_decrypt(&ctx, static_cast<size_t>(Source.size()), reinterpret_cast<uint8_t*>(Dest.data()),
                reinterpret_cast<const uint8_t*>(Source.constData()));
    Dest.truncate(static_cast<qsizetype>(length));
}

} // namespace

TDesKey FoldKey(const QByteArray& Key)
{
    TDesKey k{};
    for (qsizetype i = 0; i < Key.size(); ++i) {
        const auto slot = static_cast<size_t>((i + 1) % 8);
        k[slot] = static_cast<quint8>(k[slot] + static_cast<quint8>(Key[i]));
    }
    return k;
}

void DesDecryptBlock(const quint8* Block, const QByteArray& Key, quint8* Out)
{
    const des_ctx ctx = makeContext(Key);
    des_decrypt(&ctx, kBlock, Out, Block);
}

void DesDecryptStream(QByteArray& Source, QByteArray& Dest, const QByteArray& Key)
{
    Dest.clear();
    if (Key.isEmpty())
        return;
    try {
        decipherBlocks(Source, Dest, Key);
    } catch (const std::exception&) {
        // A body that does not fit the format yields no plaintext; the
        // reader treats that as a failed attempt.
        Dest.clear();
    }
}

QByteArray DesEncryptStream(const QByteArray& Plain, const QByteArray& Key)
{
    if (Key.isEmpty())
        return {};
    QByteArray padded = Plain;
    padded.append((kBlock - padded.size() % kBlock) % kBlock, '\0');
    QByteArray body(padded.size() + kTrailer, Qt::Uninitialized);
    const des_ctx ctx = makeContext(Key);
    des_encrypt(&ctx, static_cast<size_t>(padded.size()), reinterpret_cast<uint8_t*>(body.data()),
                reinterpret_cast<const uint8_t*>(padded.constData()));
    qToLittleEndian<quint32>(static_cast<quint32>(Plain.size()), body.data() + padded.size());
    return body;
}
