/*
 * Holds the one record of tuning values, handed out by mutable reference.
 */
#include "game/objects/sound/Tuning.h"

namespace {

CTuningTables tables;

} // namespace

CTuningTables& tuningTables() { return tables; }
