/*
 * Converts text between Qt strings and office strings by reinterpreting one UTF-16 buffer as the
 * other, and builds the property values and property sequences that office calls take. It also
 * turns local paths into percent-encoded file URLs and trims exception messages to their readable
 * part.
 */
#include "spreadsheet/office/Uno.h"

#include <QUrl>

namespace spreadsheet::unoutil
{

rtl::OUString toOUString(const QString& text)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), sal_Int32(text.size()));
}

QString toQString(const rtl::OUString& text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

css::beans::PropertyValue property(const char* name, const css::uno::Any& value)
{
    css::beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

css::uno::Sequence<css::beans::PropertyValue>
properties(std::initializer_list<css::beans::PropertyValue> list)
{
    return css::uno::Sequence<css::beans::PropertyValue>(list.begin(), sal_Int32(list.size()));
}

rtl::OUString fileUrl(const QString& path)
{
    return toOUString(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

QString describe(const css::uno::Exception& e)
{
    QString message = toQString(e.Message);
    // A message that starts with a location gives 0, so the whole text is dropped and "no reason
    // given" is returned. Otherwise everything from the first " at ./" on is cut, so "Cannot open
    // at ./x.cxx:12" becomes "Cannot open".
    const qsizetype at =
        message.startsWith(QStringLiteral("at ./")) ? 0 : message.indexOf(QStringLiteral(" at ./"));
    if (at >= 0)
        message.truncate(at);
    message = message.trimmed();
    return message.isEmpty() ? QStringLiteral("no reason given") : message;
}

} // namespace spreadsheet::unoutil
