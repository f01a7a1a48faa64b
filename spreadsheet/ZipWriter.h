#pragma once

#include "spreadsheet/ZipArchive.h"

#include <QIODevice>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace spreadsheet
{

// Writes a zip package entry by entry: entries copied from another package
// as stored (no recompression) and new entries deflated here. Sizes past
// 4 GiB (zip64) are refused. Throws SpreadsheetError naming target.
class ZipWriter
{
public:
    ZipWriter(QIODevice& device, QString target);
    ~ZipWriter();

    // Copies an entry of source unchanged.
    void copyEntry(ZipArchive& source, int index);

    void beginEntry(const std::string& name, quint32 dosDateTime);
    void write(std::string_view data);
    void endEntry();

    // Writes the central directory.
    void finish();

private:
    struct Central {
        std::string name;
        quint16 method;
        quint32 dosDateTime;
        quint32 crc;
        quint64 compressedSize;
        quint64 size;
        quint64 offset;
    };
    void writeLocalHeader(const Central& entry);
    void put(const char* data, qint64 size);
    void deflateChunk(const char* data, std::size_t size, bool last);
    [[noreturn]] void fail(const QString& what) const;

    QIODevice& m_device;
    QString m_target;
    quint64 m_offset = 0;
    std::vector<Central> m_entries;
    void compressLoop();
    void enqueue(std::string chunk);

    struct Deflater;
    std::unique_ptr<Deflater> m_deflater;
    std::string m_out;
    // A new entry is compressed on a thread of its own while the caller
    // produces the next pieces.
    std::thread m_compressor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_queue;
    bool m_ending = false;
    std::exception_ptr m_error;
    std::string m_staging;
};

} // namespace spreadsheet
