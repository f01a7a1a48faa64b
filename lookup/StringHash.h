#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

// String-keyed hash table. It starts with the given number of buckets and
// doubles them when the chains grow long, so a table of a million rows stays
// as quick as a small one. Adding never replaces: a key added again is held
// again, and lookups answer the entry added first. Values are stored in the
// table; pointers handed out stay valid until the next Add().
//
// Lookups neither allocate nor copy, and const members may be called from
// several threads at once as long as nobody adds.
template <class T> class TStringHash
{
public:
    // bucketCount must be a power of two.
    explicit TStringHash(int bucketCount) : m_heads(std::size_t(bucketCount), -1), m_tails(m_heads) {}

    void Reserve(qsizetype count)
    {
        m_entries.reserve(std::size_t(count));
        m_links.reserve(std::size_t(count));
    }

    void Add(const QString& key, T value)
    {
        if (m_entries.size() >= m_heads.size() * kMaxLoad)
            Grow();
        const auto index = std::int32_t(m_entries.size());
        m_entries.push_back(Entry{key, std::move(value)});
        m_links.push_back(Link{HashOf(key), -1});
        Chain(index);
    }

    bool Exists(QStringView key) const noexcept { return Find(key) >= 0; }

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
    int BucketCount() const noexcept { return int(m_heads.size()); }

private:
    struct Entry {
        QString key;
        T value;
    };
    // The chains live apart from the entries, small and dense, so that
    // walking one compares hashes in cache and touches a key's text only
    // when its hash matches.
    struct Link {
        std::uint32_t hash;
        std::int32_t next;
    };

    static constexpr std::size_t kMaxLoad = 2; // entries per bucket before doubling

    void Chain(std::int32_t index)
    {
        const std::size_t bucket = m_links[std::size_t(index)].hash & (m_heads.size() - 1);
        if (m_tails[bucket] < 0)
            m_heads[bucket] = index;
        else
            m_links[std::size_t(m_tails[bucket])].next = index;
        m_tails[bucket] = index;
    }

    // Relinks every entry in the order of adding, so each chain keeps the
    // first-added entry of a key in front.
    void Grow()
    {
        m_heads.assign(m_heads.size() * 2, -1);
        m_tails.assign(m_heads.size(), -1);
        for (std::size_t i = 0; i < m_links.size(); ++i) {
            m_links[i].next = -1;
            Chain(std::int32_t(i));
        }
    }

    // A fixed seed: the same table lays out the same way in every run.
    static std::uint32_t HashOf(QStringView key) noexcept { return std::uint32_t(qHash(key, 0)); }

    std::int32_t Find(QStringView key) const noexcept
    {
        const std::uint32_t hash = HashOf(key);
        for (std::int32_t i = m_heads[hash & (m_heads.size() - 1)]; i >= 0;
             i = m_links[std::size_t(i)].next) {
            if (m_links[std::size_t(i)].hash == hash && QStringView(m_entries[std::size_t(i)].key) == key)
                return i;
        }
        return -1;
    }

    std::vector<std::int32_t> m_heads;
    std::vector<std::int32_t> m_tails;
    std::vector<Link> m_links;
    std::vector<Entry> m_entries;
};
