/*
 * Implements the query subcommand. It reads the arguments into a list of numbers, checks that the
 * location database file exists, and loads the whole database into an in-memory segment table.
 * Only then does it print one tab-separated line per number. The exit status is 0 on success, 2
 * for a usage error and 1 when the database cannot be found or read.
 */
#include "app/cli/Commands.h"

#include "lookup/Carrier.h"
#include "lookup/DataManager.h"
#include "lookup/LoadMob.h"
#include "lookup/Trim.h"
#include "shell/Global.h"

#include <QFileInfo>

namespace
{

void PrintQueryHelp(QTextStream& stream)
{
    stream << "Usage: zelka-cli query NUMBER...\n\n"
              "Prints one line per number:\n"
              "  number<TAB>province<TAB>city<TAB>carrier<TAB>card\n"
              "The segment is the number's first seven characters; the four fields stay\n"
              "empty when the location database does not know it.\n";
}

} // namespace

int RunQuery(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QStringList numbers;
    // Becomes false after "--", so later arguments such as "-5" are taken as numbers rather than
    // options.
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == u"--") {
            options = false;
        } else if (options && (arg == u"--help" || arg == u"-h")) {
            PrintQueryHelp(out);
            return 0;
        } else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            err << "zelka-cli query: unknown option '" << arg << "'\n";
            PrintQueryHelp(err);
            return 2;
        } else {
            numbers.append(arg);
        }
    }
    if (numbers.isEmpty()) {
        err << "zelka-cli query: no number given\n";
        PrintQueryHelp(err);
        return 2;
    }

    // Opening a missing file would leave an empty database in its place.
    const QString path = GetAppPath() + QStringLiteral("Data/") + LocationDbName;
    if (!QFileInfo(path).isFile()) {
        err << "zelka-cli: cannot open the location database \"" << path << "\": no such file\n";
        return 1;
    }
    TSegmentTable table;
    try {
        // The table is filled completely before any output, so a DataError here leaves stdout
        // empty.
        TDataManager data(LocationDbName, LocationDbKeyNumber);
        FillSegmentTable(data, table);
    } catch (const DataError& e) {
        err << "zelka-cli: cannot read the location database \"" << path << "\": " << e.message() << '\n';
        return 1;
    }

    for (const QString& arg : numbers) {
        const QStringView number = TrimBlanks(arg);
        // The trimmed view is echoed, not the raw argument.
        out << number;
        // A null result means the segment is unknown; the four tabs keep five columns per line.
        // CarrierOf is only called for known segments.
        if (const TAreaInfo* info = table.Value(SegmentKeyOf(number)))
            out << '\t' << info->proi << '\t' << info->city << '\t' << CarrierOf(number) << '\t'
                << info->card;
        else
            out << "\t\t\t\t";
        out << '\n';
    }
    return 0;
}
