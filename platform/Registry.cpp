/*
 * Maps Windows-style key paths onto per-user QSettings files. splitKey checks the path's shape,
 * RegistryFilePath asks QSettings for the file of that vendor and key, and each Reg function opens
 * that file directly as INI, so all of them work on one file per key.
 */
#include "platform/Registry.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace platform
{
namespace
{

struct KeyParts {
    QString vendor;
    QString key;
};

bool splitKey(const QString& keyPath, KeyParts& parts)
{
    QString path = keyPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList items = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Both slashes separate parts and empty parts are dropped: "Software/Acme//Tool" gives
    // SOFTWARE, Acme, Tool and is accepted, while "SOFTWARE\A\B\C" has four parts and is refused.
    if (items.size() != 3 || items[0].compare(QStringLiteral("SOFTWARE"), Qt::CaseInsensitive) != 0)
        return false;
    // Vendor and key become file names: refuse anything that would leave the folder.
    for (const QString& part : {items[1], items[2]}) {
        if (part == QStringLiteral(".") || part == QStringLiteral(".."))
            return false;
    }
    parts = {items[1], items[2]};
    return true;
}

} // namespace

QString RegistryFilePath(const QString& keyPath)
{
    KeyParts parts;
    if (!splitKey(keyPath, parts))
        return {};
    // This QSettings object is only asked for its file name; nothing is read from it.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, parts.vendor, parts.key);
    return settings.fileName();
}

bool RegKeyExists(const QString& keyPath)
{
    const QString file = RegistryFilePath(keyPath);
    // A key exists only once its file does.
    return !file.isEmpty() && QFileInfo::exists(file);
}

bool RegValueExists(const QString& keyPath, const QString& valueName)
{
    const QString file = RegistryFilePath(keyPath);
    if (file.isEmpty())
        return false;
    QSettings settings(file, QSettings::IniFormat);
    return settings.contains(valueName);
}

QString RegReadString(const QString& keyPath, const QString& valueName, const QString& defaultValue)
{
    const QString file = RegistryFilePath(keyPath);
    if (file.isEmpty())
        return defaultValue;
    QSettings settings(file, QSettings::IniFormat);
    return settings.value(valueName, defaultValue).toString();
}

bool RegWriteString(const QString& keyPath, const QString& valueName, const QString& value)
{
    const QString file = RegistryFilePath(keyPath);
    if (file.isEmpty())
        return false;
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(valueName, value);
    // sync writes the file now, so status reports a write failure here rather than later.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace platform
