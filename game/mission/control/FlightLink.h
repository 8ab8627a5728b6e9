// What the player control and the cheats reach of the flight under way:
// its end, its restart, the prompt pop-up, the viewport and the quit
// request. The flight manager implements it and sets the program-wide
// pointer for its flight; null outside a flight, and then the prompts do
// nothing.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/ui/image/TextSheet.h"

#include <string>

// The pop-up of the in-flight prompts, from its layered image: the root,
// the three highlight layers, the "restart" button's sheet and the title
// sheet.
struct CPromptPopup {
    Brak::CRefPtr<Brak::JNode> root;
    Brak::CRefPtr<Brak::JNode> okOver;
    Brak::CRefPtr<Brak::JNode> restartOver;
    Brak::CRefPtr<Brak::JNode> cancelOver;
    Brak::CRefPtr<Brak::JNode> restart;
    Brak::CRefPtr<Brak::JTextSheet> title;
};

// The resource the flight manager loads the pop-up from.
inline constexpr const char* kPromptPopupName = "ui/game/popup_break.psd";

// Binds the pop-up's parts in scene (the root is the scene itself). Throws
// std::runtime_error naming source and the missing part.
CPromptPopup makePromptPopup(Brak::JScene& scene, const std::string& source);

class IFlightLink {
public:
    virtual ~IFlightLink() = default;

    // Ends the mission (success or failure) after delay seconds; nothing
    // when an end is already pending.
    virtual void finishMission(bool success, float delay) = 0;
    virtual void failMission() = 0;
    // Starts the mission again from its beginning.
    virtual void requestRestart() = 0;

    // The prompt pop-up, or null when the flight has none.
    virtual CPromptPopup* promptPopup() = 0;
    // The viewport the flight draws through (its flag 0 goes to 0 while a
    // prompt is open), or null.
    virtual Brak::JNode* flightViewport() = 0;
    // Asks the flight manager to end the program's main loop.
    virtual void setQuitRequest(bool on) = 0;

    // Loads the named mission after delay seconds.
    virtual void requestMission(const std::string& name, float delay) = 0;
    // Takes the aircraft from the player for a scripted flight (the chase
    // camera, the autopilot on, the control disabled).
    virtual void lockUserControl() = 0;
    // The flight's sequence value, which lifts the camera rig's pull-back
    // (0 at the start).
    virtual float sequenceValue() = 0;
};

IFlightLink* getCurrentFlight();
void setCurrentFlight(IFlightLink* flight);
