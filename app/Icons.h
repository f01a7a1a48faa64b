#pragma once

#include <QIcon>

// The toolbar and tray images, drawn by the program itself so that it ships
// no image files of unclear origin.
enum class ToolIcon { OpenFile, Export, Filter, Search, Remove, Companions, Exit, Tray };

QIcon MakeToolIcon(ToolIcon which, int size = 48);
