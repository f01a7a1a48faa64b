/*
 * Opens a workbook zip package and finds its parts by following relationship files. The root
 * relationships name the workbook part; the workbook part lists sheets by name and relationship
 * id; the workbook's own relationships map those ids to worksheet parts and also name the shared
 * strings and styles parts. The constructor does all of this discovery at once. Shared strings and
 * styles are parsed only on first request and then cached in shared pointers. XML errors from any
 * part reach the caller as SpreadsheetError naming both the file and the part, through failInPart.
 */
#include "spreadsheet/WorkbookPackage.h"

#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XmlScanner.h"

namespace spreadsheet
{

namespace
{

// The size test comes first so substr never gets a start past the end: "x" against
// "/officeDocument" is simply false.
bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Attribute values come from the scanner raw, with entity references still in them; this gives
// their text, so "a&amp;b" becomes "a&b". appendDecoded can throw XmlError, and every caller runs
// inside a try that reports it.
std::string decoded(std::string_view raw)
{
    std::string out;
    XmlScanner::appendDecoded(out, raw);
    return out;
}

} // namespace

// The relationships of a part sit in a "_rels" folder beside it, named after the part plus
// ".rels". For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "a.xml", which
// has no folder, gives "_rels/a.xml.rels".
std::string relationshipsPart(const std::string& part)
{
    const auto slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}

// A target starting with '/' is taken from the package root, any other from the folder of
// sourcePart. The joined path is then split on '/'; empty and "." pieces are dropped, and ".."
// removes the previous piece, or nothing at the root. Example: source "xl/worksheets/sheet1.xml"
// with target "../media/a.png" gives pieces xl, worksheets, .., media, a.png, which yields
// "xl/media/a.png". The result never starts with '/'.
std::string WorkbookPackage::resolveTarget(const std::string& sourcePart, const std::string& target)
{
    std::string path;
    if (!target.empty() && target[0] == '/') {
        path = target.substr(1);
    } else {
        const auto slash = sourcePart.rfind('/');
        path = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + target;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The test is "<=" so the piece after the last slash, or a path with no slash at all, is still
    // taken; a trailing slash only adds an empty piece, which is dropped.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& p : parts) {
        if (!result.empty())
            result += '/';
        result += p;
    }
    return result;
}

WorkbookPackage::WorkbookPackage(const QString& path, ZipLimits limits) : m_zip(path, limits)
{
    // An empty source part means the package root relationships; the first relationship whose type
    // ends in "/officeDocument" wins.
    for (const auto& rel : readRelationships(std::string())) {
        if (endsWith(rel.type, "/officeDocument")) {
            m_workbookPart = resolveTarget(std::string(), rel.target);
            break;
        }
    }
    // An "EncryptedPackage" entry in place of a workbook is reported as a password-protected file;
    // any other package without a workbook is reported as UnsupportedJobError.
    if (m_workbookPart.empty() || !m_zip.find(m_workbookPart)) {
        if (m_zip.find("EncryptedPackage"))
            throw SpreadsheetError(
                fileMessage(path, QStringLiteral("the workbook is protected by a password")));
        throw UnsupportedJobError(
            fileMessage(path, QStringLiteral("the zip package holds no spreadsheet workbook")));
    }

    // Pairs of sheet name and relationship id, in workbook order. They can only be resolved once
    // the workbook's relationships are read below.
    std::vector<std::pair<QString, std::string>> sheetIds;
    {
        // The block scope releases the workbook part's bytes as soon as its sheets and settings
        // are taken.
        const LargeBuffer xml = readPart(m_workbookPart);
        try {
            XmlScanner scanner(xml);
            for (auto token = scanner.next(); token != XmlScanner::Token::EndOfDocument;
                 token = scanner.next()) {
                if (token != XmlScanner::Token::StartElement)
                    continue;
                const auto name = scanner.localName();
                if (name == "sheet") {
                    sheetIds.emplace_back(QString::fromStdString(decoded(scanner.attribute("name"))),
                                          decoded(scanner.attribute("id")));
                } else if (name == "workbookPr") {
                    const auto v = scanner.attribute("date1904");
                    // Only "1" or "true" set the flag; an absent attribute reads as empty and so
                    // gives false.
                    m_date1904 = v == "1" || v == "true";
                } else if (name == "fileSharing") {
                    // protection against changes, not encryption: readable as is
                }
            }
        } catch (const XmlError& e) {
            failInPart(m_workbookPart, e.what());
        }
    }

    // Read once and used both for the shared parts and for the sheets. If several relationships
    // have the same type, the last one wins.
    const auto rels = readRelationships(m_workbookPart);
    for (const auto& rel : rels) {
        if (endsWith(rel.type, "/sharedStrings"))
            m_sharedStringsPart = resolveTarget(m_workbookPart, rel.target);
        else if (endsWith(rel.type, "/styles"))
            m_stylesPart = resolveTarget(m_workbookPart, rel.target);
    }
    // Each sheet is matched to the relationship with its id and a "/worksheet" type. A sheet with
    // no such relationship is left out of worksheets(), so indexes there can differ from the
    // workbook's sheet list.
    for (const auto& [name, id] : sheetIds) {
        for (const auto& rel : rels) {
            if (rel.id == id && endsWith(rel.type, "/worksheet")) {
                m_sheets.push_back({name, resolveTarget(m_workbookPart, rel.target)});
                break;
            }
        }
    }
}

// Returns an empty list when the relationships part does not exist. External targets are skipped
// because they do not name parts inside the package.
std::vector<WorkbookPackage::Relationship> WorkbookPackage::readRelationships(const std::string& sourcePart)
{
    std::vector<Relationship> rels;
    const std::string part = sourcePart.empty() ? std::string("_rels/.rels") : relationshipsPart(sourcePart);
    if (!m_zip.find(part))
        return rels;
    const LargeBuffer xml = readPart(part);
    try {
        XmlScanner scanner(xml);
        for (auto token = scanner.next(); token != XmlScanner::Token::EndOfDocument; token = scanner.next()) {
            if (token != XmlScanner::Token::StartElement || scanner.localName() != "Relationship")
                continue;
            if (scanner.attribute("TargetMode") == "External")
                continue;
            rels.push_back({decoded(scanner.attribute("Id")), decoded(scanner.attribute("Type")),
                            decoded(scanner.attribute("Target"))});
        }
    } catch (const XmlError& e) {
        failInPart(part, e.what());
    }
    return rels;
}

LargeBuffer WorkbookPackage::readPart(const std::string& part)
{
    return m_zip.read(part);
}

// Returns nothing once strings are cached, whether loaded here or given to setSharedStrings(), so
// the other thread never parses them twice.
std::optional<PackedPart> WorkbookPackage::packSharedStrings()
{
    if (m_sharedStrings || m_sharedStringsPart.empty() || !m_zip.find(m_sharedStringsPart))
        return std::nullopt;
    return m_zip.pack(m_sharedStringsPart);
}

void WorkbookPackage::failInPart(const std::string& part, const char* what) const
{
    // The message reads as "what (in part)", for example "malformed XML at byte 12: ... (in
    // xl/styles.xml)".
    throw SpreadsheetError(fileMessage(
        path(), QStringLiteral("%1 (in %2)").arg(QString::fromUtf8(what), QString::fromStdString(part))));
}

// A missing part caches an empty SharedStrings, so later calls do not search again. A parse error
// throws before the assignment and leaves the cache null, so the next call tries the part again.
std::shared_ptr<const SharedStrings> WorkbookPackage::sharedStrings()
{
    if (!m_sharedStrings) {
        if (m_sharedStringsPart.empty() || !m_zip.find(m_sharedStringsPart)) {
            m_sharedStrings = std::make_shared<SharedStrings>();
        } else {
            const LargeBuffer xml = readPart(m_sharedStringsPart);
            try {
                m_sharedStrings = std::make_shared<SharedStrings>(xml);
            } catch (const XmlError& e) {
                failInPart(m_sharedStringsPart, e.what());
            }
        }
    }
    return m_sharedStrings;
}

std::shared_ptr<const Styles> WorkbookPackage::styles()
{
    // Follows the same rules as sharedStrings(): empty Styles when there is no part, cached after
    // the first success, retried after a parse error.
    if (!m_styles) {
        if (m_stylesPart.empty() || !m_zip.find(m_stylesPart)) {
            m_styles = std::make_shared<Styles>();
        } else {
            const LargeBuffer xml = readPart(m_stylesPart);
            try {
                m_styles = std::make_shared<Styles>(xml);
            } catch (const XmlError& e) {
                failInPart(m_stylesPart, e.what());
            }
        }
    }
    return m_styles;
}

} // namespace spreadsheet
