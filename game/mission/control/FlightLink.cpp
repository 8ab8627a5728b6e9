#include "game/mission/control/FlightLink.h"

namespace {

IFlightLink* currentFlight = nullptr;

} // namespace

IFlightLink* getCurrentFlight() { return currentFlight; }

void setCurrentFlight(IFlightLink* flight) { currentFlight = flight; }
