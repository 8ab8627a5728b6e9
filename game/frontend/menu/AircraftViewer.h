// StartMenu::J3DViewer: the start menu's 3D preview of an aircraft or a
// gallery object, drawn in the rectangle of a page's "viewport" button.
//
// The viewer is a viewport placed over the button's box; it holds a list
// of entries (scene paths, each also the key of the entry's display name)
// and shows one of them lit by three directional lights through its own
// camera. Dragging with the left button from inside the box turns the
// model, dragging with the right button moves it nearer or farther.
//
// It draws with no camera of the page current and leaves none behind, so
// what the page draws after it lands where it would without the viewer.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/core/Viewport.h"

#include <string>
#include <vector>

class CLocaleStrings;

namespace Brak {
class JTextSheet;
}
namespace Brak::UI {
class JButton;
}

namespace StartMenu {

class J3DViewer : public Brak::JViewport {
public:
    static constexpr float startPitch = -0.4363323f; // -25 degrees
    static constexpr float startYaw = -2.0943952f;   // -120 degrees
    static constexpr float maxPitch = 1.5707964f;
    static constexpr float minZoom = -0.3f;
    static constexpr float maxZoom = 0.4f;

    // No area, no entries, no model; state-sorted drawing.
    J3DViewer();
    J3DViewer(const J3DViewer& source, Brak::CloneMap* cloneMap);
    ~J3DViewer() override;

    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;
    // The group's operation, then the same on the cached scene of every
    // entry, so that they are loaded and ready with the viewer.
    void setInvalid(bool value) override;
    // Validates when invalid, updates the children, follows the mouse and
    // places the model.
    void update() override;
    // The viewport's drawing with no camera current around it.
    void render(bool effectPass, Brak::IRenderContext& context) override;

    // The button whose box the viewer covers and whose box takes the drags.
    void setArea(Brak::UI::JButton* button);
    Brak::UI::JButton* getArea() const { return area.get(); }
    // The sheets that show the entry's display name (either may be null)
    // and the table the names come from.
    void setNameSheets(Brak::JTextSheet* name, Brak::JTextSheet* shadow, const CLocaleStrings* names);

    std::vector<std::string>& getEntries() { return entries; }
    const std::vector<std::string>& getEntries() const { return entries; }
    // Appends the model path of every aircraft of "scenario/aircrafts.txt".
    void loadAircraftList();
    // Appends every path of "scenario/gallery_objs.txt".
    void loadGalleryObjects();

    // Replaces the content by entry index: its scene's own copy (animation
    // stopped, "low" and "medium" detail and propellers removed), three
    // lights and a camera. An index outside the list empties the viewer.
    void showEntry(int index);
    // No children, no model, no entry.
    void clearEntry();

    int getCurrentEntry() const { return currentEntry; }
    Brak::JScene* getModel() const { return model.get(); }
    const Brak::CBoundingBox<float>& getModelBounds() const { return modelBounds; }

    float getPitch() const { return pitch; }
    float getYaw() const { return yaw; }
    float getZoom() const { return zoom; }
    void setViewAngles(float newPitch, float newYaw, float newZoom);

    // The model's transform: centred in x and z, scaled to a largest extent
    // of 1 (scale 1 and no centring when that extent is not a positive
    // finite number), turned by yaw about y, then by pitch about x, then
    // moved by -zoom along z.
    static Brak::CMatrix modelTransform(const Brak::CBoundingBox<float>& bounds, float yaw, float pitch, float zoom);

    // The drags in progress, shared by all viewers.
    static bool leftDrag;
    static bool rightDrag;

protected:
    // Places the viewport on the area button's box and clears depth.
    void validate() override;

private:
    void followMouse();

    Brak::CRefPtr<Brak::UI::JButton> area;
    std::vector<std::string> entries;
    int currentEntry = -2;
    Brak::CRefPtr<Brak::JScene> model;
    Brak::CBoundingBox<float> modelBounds{{-1, -1, -1}, {1, 1, 1}};
    float pitch = startPitch;
    float yaw = startYaw;
    float zoom = 0.0f;
    Brak::CRefPtr<Brak::JTextSheet> nameSheet;
    Brak::CRefPtr<Brak::JTextSheet> shadowSheet;
    const CLocaleStrings* names = nullptr;
    // The cursor as the last update saw it.
    float lastX = 0.0f;
    float lastY = 0.0f;
    bool seenCursor = false;
};

} // namespace StartMenu
