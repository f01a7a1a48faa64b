#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

// String-keyed hash table. It starts with the given number of buckets and
// doubles them when they fill up, so a table of a million rows stays as
// quick as a small one. Adding never replaces: a key added again is held
// again, and lookups answer the entry added first. Values are stored in the
// table; pointers handed out stay valid until the next Add().
//
// Lookups neither allocate nor copy, and const members may be called from
// several threads at once as long as nobody adds.
template <class T> class TStringHash
{
public:
    // bucketCount must be a power of two.
    explicit TStringHash(int bucketCount) : m_slots(std::size_t(bucketCount), Slot{0, -1}) {}

    void Reserve(qsizetype count) { m_entries.reserve(std::size_t(count)); }

    void Add(const QString& key, T value)
    {
        if ((m_entries.size() + 1) * kLoadDivisor > m_slots.size() * kLoadMultiplier)
            Grow();
        const auto index = std::int32_t(m_entries.size());
        m_entries.push_back(Entry{key, std::move(value)});
        Place(HashOf(key), index);
    }

    bool Exists(QStringView key) const noexcept { return Find(key) >= 0; }

    // Lookups of many keys at once can overlap their cache misses: fetch
    // each key's slot first, then (the slot in the cache) its entry, then
    // (the entry in the cache) the entry's key text, and look them up last.
    void Prefetch(QStringView key) const noexcept
    {
        FetchIntoCache(&m_slots[HashOf(key) & (m_slots.size() - 1)]);
    }
    void PrefetchEntry(QStringView key) const noexcept
    {
        if (const std::int32_t i = FirstHashMatch(key); i >= 0)
            FetchIntoCache(&m_entries[std::size_t(i)]);
    }
    void PrefetchKeyText(QStringView key) const noexcept
    {
        if (const std::int32_t i = FirstHashMatch(key); i >= 0)
            FetchIntoCache(m_entries[std::size_t(i)].key.constData());
    }

    const T* Value(QStringView key) const noexcept
    {
        const std::int32_t i = Find(key);
        return i < 0 ? nullptr : &m_entries[std::size_t(i)].value;
    }

    T* Value(QStringView key) noexcept
    {
        const std::int32_t i = Find(key);
        return i < 0 ? nullptr : &m_entries[std::size_t(i)].value;
    }

    // Replaces the value of the first entry with the key; false when there is none.
    bool SetValue(QStringView key, T value)
    {
        T* current = Value(key);
        if (!current)
            return false;
        *current = std::move(value);
        return true;
    }

    qsizetype Count() const noexcept { return qsizetype(m_entries.size()); }
    int BucketCount() const noexcept { return int(m_slots.size()); }

private:
    struct Entry {
        QString key;
        T value;
    };
    // Open addressing with linear probing: a lookup mostly finds its entry's
    // index and hash in the first slot it reads, one cache line, and touches
    // a key's text only when the hash matches. An entry is placed in the
    // first free slot on from its hash, so of equal keys the one added first
    // is met first.
    struct Slot {
        std::uint32_t hash;
        std::int32_t index; // -1: free
    };

    // Slots are at most three quarters full.
    static constexpr std::size_t kLoadMultiplier = 3;
    static constexpr std::size_t kLoadDivisor = 4;

    void Place(std::uint32_t hash, std::int32_t index)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = hash & mask;
        while (m_slots[at].index >= 0)
            at = (at + 1) & mask;
        m_slots[at] = Slot{hash, index};
    }

    // Places every entry again in the order of adding, so the first-added
    // entry of a key stays in front of the others.
    void Grow()
    {
        m_slots.assign(m_slots.size() * 2, Slot{0, -1});
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            Place(HashOf(m_entries[i].key), std::int32_t(i));
    }

    static void FetchIntoCache(const void* address) noexcept
    {
        // GCC drops a prefetch whose address comes from pure functions such
        // as qHash and plain loads; the empty statement makes it needed.
        asm volatile("" : : "r"(address));
        __builtin_prefetch(address);
    }

    // The entry of the first slot on from key's hash that has the same hash.
    std::int32_t FirstHashMatch(QStringView key) const noexcept
    {
        const std::uint32_t hash = HashOf(key);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot slot = m_slots[at];
            if (slot.index < 0 || slot.hash == hash)
                return slot.index;
        }
    }

    // A fixed seed: the same table lays out the same way in every run.
    static std::uint32_t HashOf(QStringView key) noexcept { return std::uint32_t(qHash(key, 0)); }

    std::int32_t Find(QStringView key) const noexcept
    {
        const std::uint32_t hash = HashOf(key);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot slot = m_slots[at];
            if (slot.index < 0)
                return -1;
            if (slot.hash == hash && QStringView(m_entries[std::size_t(slot.index)].key) == key)
                return slot.index;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<Entry> m_entries;
};
