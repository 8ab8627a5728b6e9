// What the player control and the cheats reach of the flight under way:
// its end, its restart, the prompt pop-up, the viewport and the quit
// request. The flight manager implements it and sets the program-wide
// pointer for its flight; null outside a flight, and then the prompts do
// nothing.
#pragma once

class IFlightLink {
public:
    virtual ~IFlightLink() = default;

    // Ends the mission (success or failure) after delay seconds; nothing
    // when an end is already pending.
    virtual void finishMission(bool success, float delay) = 0;
    virtual void failMission() = 0;
    // Starts the mission again from its beginning.
    virtual void requestRestart() = 0;
};

IFlightLink* getCurrentFlight();
void setCurrentFlight(IFlightLink* flight);
