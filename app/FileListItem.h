#pragma once

#include "app/PubUnit.h"

#include <QTreeWidgetItem>

#include <memory>

// An entry of the file list; it owns its file record, so the record is
// freed with its entry.
class TFileListItem : public QTreeWidgetItem
{
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    explicit TFileListItem(std::unique_ptr<TFileList> record)
        : QTreeWidgetItem(Type), m_record(std::move(record))
    {
        setText(0, m_record->FileName);
    }

    TFileList* record() const { return m_record.get(); }

    // The record of an entry of the file list; nullptr for none.
    static TFileList* recordOf(const QTreeWidgetItem* item)
    {
        if (!item || item->type() != Type)
            return nullptr;
        return static_cast<const TFileListItem*>(item)->record();
    }

private:
    std::unique_ptr<TFileList> m_record;
};
