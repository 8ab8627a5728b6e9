// The control file: a pilot's key bindings in "Storage", "control<N>.txt"
// for the input layer's control-file number N. 35 lines, one per
// configurable action, each with the action's four codes as unsigned
// decimals separated by one blank and ended by CR LF; 4294967295 is
// unbound. The reader only counts numbers: line breaks and blanks carry no
// meaning, and "-1" reads as unbound.
#pragma once

#include <string>

class CStructuredDataText;

// "control<N>.txt".
std::string getControlFileName(int number);

// The defaults, then the file's 140 numbers when there is a file, then the
// reverse maps rebuilt from the table. A file that does not read is set
// aside (or, unreadable, kept) and reported with the reader's error (file,
// line, column), and the defaults stand; nothing is thrown for it.
void loadControlFile();
// The numbers of a control file from a reader over it, then the maps
// rebuilt (also when the reader fails); the defaults are the caller's.
void readControlFile(CStructuredDataText& reader);
// Writes the table atomically. False (and nothing thrown) when the layer is
// down or the write failed; the old file then stays.
bool saveControlFile();
// The file's text for the current table.
std::string formatControlFile();
