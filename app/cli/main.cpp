// zelka-cli: the command-line companion of zelka, on the same program folder
// and the same location database.

#include "app/cli/Commands.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace
{

// One line per subcommand.
constexpr CliCommand Commands[] = {
    {"query", "print province, city, carrier and card type of mobile numbers", RunQuery},
    {"rows", "import a spreadsheet file and print its row list", RunRows},
    {"lookup", "look up a spreadsheet file's numbers and write the enlarged workbook", RunLookup},
};

// Lists the commands in table order, with each name padded to ten characters so the summaries line
// up.
void PrintUsage(QTextStream& stream)
{
    stream << "Usage: zelka-cli COMMAND [ARGS...]\n"
              "       zelka-cli COMMAND --help\n\n"
              "Commands:\n";
    for (const CliCommand& command : Commands)
        stream << "  " << QString::fromUtf8(command.name).leftJustified(10)
               << QString::fromUtf8(command.summary) << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // mid(1) drops the program name.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        PrintUsage(err);
        return 2;
    }
    // takeFirst leaves only the subcommand's own arguments in args.
    const QString name = args.takeFirst();
    // Asking for help prints to stdout and exits 0, while calling with no arguments prints the
    // same text to stderr and exits 2.
    if (name == u"--help" || name == u"-h" || name == u"help") {
        PrintUsage(out);
        return 0;
    }
    for (const CliCommand& command : Commands) {
        // The first entry whose name matches exactly runs, and its return value becomes the exit
        // status.
        if (name == QLatin1StringView(command.name))
            return command.run(args, out, err);
    }
    err << "zelka-cli: unknown command '" << name << "'\n\n";
    PrintUsage(err);
    return 2;
}
