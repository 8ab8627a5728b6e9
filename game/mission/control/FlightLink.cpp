/*
 * Finds the prompt pop-up's layers by name in a loaded scene and holds the one program-wide
 * pointer to the flight under way. The pointer is not owned, so its setter must put null back
 * before the flight goes.
 */
#include "game/mission/control/FlightLink.h"

#include <stdexcept>

namespace {

IFlightLink* currentFlight = nullptr;

Brak::CRefPtr<Brak::JNode> requireNode(Brak::JScene& scene, const char* name, const std::string& source)
{
    auto it = scene.namedNodes.find(name);
    if (it == scene.namedNodes.end() || !it->second)
        throw std::runtime_error("File " + source + ": no layer \"" + name + "\" for the prompt");
    return it->second;
}

} // namespace

CPromptPopup makePromptPopup(Brak::JScene& scene, const std::string& source)
{
    CPromptPopup popup;
    popup.root = &scene;
    popup.okOver = requireNode(scene, "ok_over_r", source);
    popup.restartOver = requireNode(scene, "restart_over_r", source);
    popup.cancelOver = requireNode(scene, "cancel_over_r", source);
    popup.restart = requireNode(scene, "restart", source);
    Brak::CRefPtr<Brak::JNode> title = requireNode(scene, "title", source);
    // The cast gives null for a node of another type, so a layer named "title" must also be a text
    // sheet.
    popup.title = dynamic_cast<Brak::JTextSheet*>(title.get());
    if (!popup.title)
        throw std::runtime_error("File " + source + ": layer \"title\" is no text layer");
    return popup;
}

IFlightLink* getCurrentFlight() { return currentFlight; }

void setCurrentFlight(IFlightLink* flight) { currentFlight = flight; }
