#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// An open or save dialog for one file, as the window's handlers use it, and
// a seam: a test installs an answerer in the place of the real dialog.
class TFileDialog
{
public:
    enum class Kind { Open, Save };
    explicit TFileDialog(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }

    // "Name|patterns|Name|patterns", patterns separated by ';'.
    QString Filter;
    int FilterIndex = 1; // the entry preselected, from 1
    QString FileName;    // the name proposed, and after Execute() the one chosen
    QString Title;

    // Shows the dialog; true with FileName set when a file was chosen.
    bool Execute(QWidget* parent);

    // The filter in the form of a Qt dialog: "Name (p1 p2);;Name (p3)". "*.*"
    // means every file, as the filter intends.
    static QString QtFilter(const QString& filter, QString* selected = nullptr, int index = 1);

private:
    Kind m_kind;
};

// Answers a dialog: the chosen path, or nothing for Cancel.
using FileDialogAnswerer = std::function<std::optional<QString>(const TFileDialog& dialog)>;

// Installs the answerer (an empty one restores the real dialog) and returns
// the one it replaces.
FileDialogAnswerer SetFileDialogAnswerer(FileDialogAnswerer answerer);
