#pragma once

#include <QString>

// Writes an .xlsx in the shape of a customer list: a header row, then rows of
// name (shared string), mobile number and amount (number, "0.00"). Mobile
// numbers alternate between numbers and shared-string text, and about one in
// ten repeats an earlier number.
void generateWorkbook(const QString& path, int rows);
