// A program that opens a workbook in its own office, prints the office's
// process id and then ends as told: "quit" quits the office first, "exit"
// ends at once without any clean-up (both once a line comes on standard
// input), "wait" waits to be killed.
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeApplication.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QTextStream out(stdout);
    try {
        spreadsheet::OfficeApplication office;
        office.WorkBooks().Open(args[1]);
        out << office.officeProcessId() << Qt::endl;
        if (args[2] != QLatin1String("wait"))
            QTextStream(stdin).readLine();
        if (args[2] == QLatin1String("quit")) {
            office.Quit();
            return 0;
        }
        if (args[2] == QLatin1String("exit"))
            ::_exit(0);
        for (;;)
            ::pause();
    } catch (const spreadsheet::SpreadsheetError& e) {
        QTextStream(stderr) << e.message() << Qt::endl;
        return 1;
    }
}
