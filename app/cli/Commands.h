#pragma once

#include <QStringList>
#include <QTextStream>

// One subcommand of zelka-cli: it gets the arguments after its name and
// returns the exit status (0 done, 1 failed, 2 usage error).
struct CliCommand {
    const char* name;
    const char* summary;
    int (*run)(const QStringList& args, QTextStream& out, QTextStream& err);
};

int RunQuery(const QStringList& args, QTextStream& out, QTextStream& err);
int RunLookup(const QStringList& args, QTextStream& out, QTextStream& err);
int RunRows(const QStringList& args, QTextStream& out, QTextStream& err);
