// The lines of the error log: the date, the time and the type of each
// error before its text.
#pragma once

#include <string>
#include <typeinfo>

// "## MM/DD/YY # HH:MM:SS ## <type> # <message>\r\n" at the local time now,
// every long quoted run of the message cut (see capQuotedRuns) and its line
// breaks escaped (see escapeLineBreaks): one entry is one line.
std::string formatErrorLogLine(const std::string& type, const std::string& message);

// The type's name as the source writes it ("Brak::dsound::CWaveError"); a
// class in an anonymous namespace reads as if the namespace were not there.
std::string readableTypeName(const std::type_info& type);

// Writes a note (something the game goes on after) to the error log as one
// line with the same header: the type names what made it.
void writeErrorLogNote(const std::string& type, const std::string& message);
