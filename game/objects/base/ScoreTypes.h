// Score object types: the categories a destroyed object scores in. The
// scoring tables register the lookup from a category name to its type;
// without one every category is type 0 (an object that does not score).
#pragma once

#include <string>

class CStructuredDataText;

// The score object type of a category name; 0 for a name it does not hold.
using ScoreTypeLookup = int (*)(const std::string& category);
// Registers the lookup (null: none).
void setScoreTypeLookup(ScoreTypeLookup lookup);
// The score object type of category through the registered lookup.
int getScoreOType(const std::string& category);

// Whether the scoring tables hold a category name, and the file they were
// read from (empty: none), for the error of a misspelt one.
using ScoreTypeKnown = bool (*)(const std::string& category);
using ScoreTypeFile = const std::string& (*)();
// Registers the check (null: every name is taken).
void setScoreTypeCheck(ScoreTypeKnown known, ScoreTypeFile file);

// At the key "setScoreOType" (any letter case): reads the category name
// after it and returns its type. Otherwise consumes nothing and returns
// fallback. A name the registered check does not know fails the reader at
// the name ("No score type "<name>" (the types of "<file>")"); the
// reader's errors pass through.
int readScoreOType(CStructuredDataText& reader, int fallback);
