/*
 * Implements the rows subcommand. It accepts exactly one file and hands its absolute path to a
 * TExeclOpr reader that fills a string list. It waits for the reader to finish and then prints the
 * rows, or the reader's error text with exit status 1. Usage errors exit with 2.
 */
#include "app/cli/Commands.h"

#include "sheets/ExeclOpr.h"

#include <QFileInfo>

namespace
{

void PrintRowsHelp(QTextStream& stream)
{
    stream << "Usage: zelka-cli rows FILE\n\n"
              "Imports the spreadsheet FILE as the program does (the first worksheet\n"
              "with content, trailing blank rows removed) and prints its row list:\n"
              "one line per row, cells separated by tabs, line 1 the header row.\n";
}

} // namespace

int RunRows(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QStringList files;
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == u"--") {
            options = false;
        } else if (options && (arg == u"--help" || arg == u"-h")) {
            PrintRowsHelp(out);
            return 0;
        } else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            err << "zelka-cli rows: unknown option '" << arg << "'\n";
            PrintRowsHelp(err);
            return 2;
        } else {
            files.append(arg);
        }
    }
    // Zero files and several files both count as usage errors, each with its own message.
    if (files.size() != 1) {
        err << (files.isEmpty() ? "zelka-cli rows: no file given\n" : "zelka-cli rows: one file at a time\n");
        PrintRowsHelp(err);
        return 2;
    }

    const QString path = QFileInfo(files.first()).absoluteFilePath();
    QStringList rows;
    TExeclOpr reader(&rows, path);
    // The import is started and then waited for, so rows and Failed() are only read once the
    // reader has finished.
    reader.start();
    reader.wait();
    if (reader.Failed()) {
        // The message names the file as the user typed it, not the absolute path handed to the
        // reader.
        err << "zelka-cli rows: cannot import \"" << files.first() << "\": " << reader.ErrorText() << '\n';
        return 1;
    }
    for (const QString& row : rows)
        out << row << '\n';
    // Flushes explicitly so every row is written before the status is returned.
    out.flush();
    return 0;
}
