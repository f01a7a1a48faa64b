#pragma once

#include "spreadsheet/SharedStrings.h"
#include "spreadsheet/Styles.h"
#include "spreadsheet/ZipArchive.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spreadsheet
{

struct PackageSheet {
    QString name;
    std::string part; // package path, such as "xl/worksheets/sheet1.xml"
};

// An .xlsx/.xlsm package: the workbook part, its worksheets in workbook
// order, and the shared parts they use. Parts are read when first needed.
class WorkbookPackage
{
public:
    explicit WorkbookPackage(const QString& path, ZipLimits limits = {});

    const QString& path() const { return m_zip.path(); }
    ZipArchive& zip() { return m_zip; }
    const std::vector<PackageSheet>& worksheets() const { return m_sheets; }
    bool date1904() const { return m_date1904; }

    std::shared_ptr<const SharedStrings> sharedStrings();
    std::shared_ptr<const Styles> styles();
    // For reading the shared strings on another thread: their stored bytes,
    // or nothing when they are loaded already or the package has none (then
    // sharedStrings() costs nothing). setSharedStrings() keeps what was read.
    std::optional<PackedPart> packSharedStrings();
    const std::string& sharedStringsPart() const { return m_sharedStringsPart; }
    void setSharedStrings(std::shared_ptr<const SharedStrings> strings)
    {
        m_sharedStrings = std::move(strings);
    }
    // A part's bytes; XmlError from parsing it is reported with the part's name.
    LargeBuffer readPart(const std::string& part);
    [[noreturn]] void failInPart(const std::string& part, const char* what) const;

    // "xl/worksheets/../media/a.png" style resolution of a relationship target.
    static std::string resolveTarget(const std::string& sourcePart, const std::string& target);

private:
    struct Relationship {
        std::string id;
        std::string type;
        std::string target;
    };
    std::vector<Relationship> readRelationships(const std::string& sourcePart);

    ZipArchive m_zip;
    std::string m_workbookPart;
    std::string m_sharedStringsPart;
    std::string m_stylesPart;
    std::vector<PackageSheet> m_sheets;
    bool m_date1904 = false;
    std::shared_ptr<const SharedStrings> m_sharedStrings;
    std::shared_ptr<const Styles> m_styles;
};

// The package path of the relationships part of a part.
std::string relationshipsPart(const std::string& part);

} // namespace spreadsheet
