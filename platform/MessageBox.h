#pragma once

#include <QString>

#include <functional>

// The one message box of the program, as a seam: the window program installs
// a real box, tests install an answerer, and a program without a user
// interface gets the fallback (the text on stderr, Cancel for questions, so
// nothing goes ahead unasked).
namespace platform
{

enum class MessageKind { Information, Warning, Error, Question };

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

using MessageBoxHandler = std::function<int(const QString& text, const QString& caption, MessageKind kind)>;

// Installs the handler and returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows the box and returns the button pressed (IDOK or IDCANCEL).
int MessageBox(const QString& text, const QString& caption, MessageKind kind);

} // namespace platform
