/*
 * Shows one model at a time inside the box of a page's button and lets the mouse turn it.
 * showEntry clones a cached scene, strips it down, lights it and hangs it with a camera under one
 * group. Each update then validates, reads the mouse and places the model, in that order:
 * followMouse feeds yaw, pitch and zoom, and modelTransform makes one matrix of them and the
 * model's bounds. The entry list must be filled before showEntry can find an index in it.
 */
#include "game/frontend/menu/AircraftViewer.h"

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/AlphaController.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIState.h"
#include "game/frontend/menu/CraftLists.h"

#include <algorithm>
#include <cctype>
#include <cmath>

using Brak::CBoundingBox;
using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;

namespace StartMenu {

namespace {

// Yaw, pitch and roll of the three lights.
constexpr float kLightAngles[3][3] = {
    {0.7853982f, 0.7853982f, 0.0f},
    {0.3490658f, -0.7853982f, 0.0f},
    {1.0471976f, 3.1415927f, 0.0f},
};
// 30 degrees. The model is scaled to a largest extent of 1 and at this angle and the distance
// below about 0.8 units of height fit the view at its origin.
constexpr float kCameraFov = 0.5235988f;
constexpr float kCameraNear = 0.01f;
constexpr float kCameraFar = 3.0f;
// The model is moved by -zoom towards the camera, so its origin lies 1.5 - zoom away: 1.1 at
// maxZoom, 1.8 at minZoom, both between the near and far planes.
constexpr float kCameraDistance = 1.5f;

bool isPropellerName(const std::string& name)
{
    // sizeof counts the terminating zero, hence the - 1 and i + 1: ten characters are compared.
    // "Propeller_1" matches, "propeller" is too short.
    static const char prefix[] = "propeller_";
    if (name.size() < sizeof prefix - 1)
        return false;
    for (std::size_t i = 0; i + 1 < sizeof prefix; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i])
            return false;
    return true;
}

// Removes the named node when it is a direct child of the scene.
void removeDirectChild(Brak::JScene& scene, const char* name)
{
    const auto found = scene.namedNodes.find(name);
    if (found == scene.namedNodes.end() || !found->second)
        return;
    // A node of that name deeper in the tree stays where it is.
    if (found->second->getParent() == &scene)
        scene.removeChild(found->second.get());
}

} // namespace

bool J3DViewer::leftDrag = false;
bool J3DViewer::rightDrag = false;

J3DViewer::J3DViewer() { setRenderMode(StateSorted); }

// The shown entry is not taken over: model starts null and currentEntry at -2, so update places
// nothing until showEntry is called on the copy. The name sheets are the same objects as the
// source's.
J3DViewer::J3DViewer(const J3DViewer& source, Brak::CloneMap* cloneMap)
    : JViewport(source, cloneMap), area(source.area), entries(source.entries), pitch(source.pitch),
      yaw(source.yaw), zoom(source.zoom), nameSheet(source.nameSheet), shadowSheet(source.shadowSheet),
      names(source.names)
{
}

J3DViewer::~J3DViewer() = default;

void J3DViewer::clone(CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void J3DViewer::setArea(Brak::UI::JButton* button)
{
    // markChanged makes the next update validate again, which moves the viewport onto the new
    // button's box.
    area = button;
    markChanged();
}

void J3DViewer::setNameSheets(Brak::JTextSheet* name, Brak::JTextSheet* shadow, const CLocaleStrings* table)
{
    nameSheet = name;
    shadowSheet = shadow;
    // Kept as a plain pointer: the table has to live as long as showEntry may look up names in it.
    names = table;
}

void J3DViewer::setViewAngles(float newPitch, float newYaw, float newZoom)
{
    // Stored without clamping and applied at the next update; the limits take hold when a drag
    // changes the values.
    pitch = newPitch;
    yaw = newYaw;
    zoom = newZoom;
}

void J3DViewer::loadAircraftList() { loadAircraftModelPaths(entries); }

void J3DViewer::loadGalleryObjects() { loadGalleryObjectPaths(entries); }

void J3DViewer::validate()
{
    CRefPtr<Brak::JNode> box;
    if (area && area->getLayerNode(box)) {
        CBoundingBox<float> bounds;
        box->getBoundingBox(bounds);
        if (!bounds.isEmpty()) {
            // The corners as they land on the screen through our frame: the
            // viewport takes its lower left corner first, and a page's
            // frame turns its rows downwards.
            D3DXVECTOR2 low(bounds.min.x, bounds.min.y);
            D3DXVECTOR2 high(bounds.max.x, bounds.max.y);
            // The frame only decides which corner is the lower left one; the corners handed on
            // stay in their own coordinates. With rows from 0 to 50 and a frame that negates y,
            // the ends land on 0 and -50, so low.y becomes 50 and high.y 0.
            CMatrix frame;
            Brak::JNode::getFrameMatrix(frame, this, nullptr);
            D3DXVECTOR3 a(low.x, low.y, 0), b(high.x, high.y, 0), ta, tb;
            D3DXVec3TransformCoord(&ta, &a, &frame);
            D3DXVec3TransformCoord(&tb, &b, &frame);
            if (ta.x > tb.x)
                std::swap(low.x, high.x);
            if (ta.y > tb.y)
                std::swap(low.y, high.y);
            setMinCorner(low);
            setMaxCorner(high);
        }
    }
    // 1 is the far end of the depth range, so nothing drawn on the page before can hide the model.
    setClearDepth(1.0f);
    JViewport::validate();
}

void J3DViewer::setInvalid(bool value)
{
    JViewport::setInvalid(value);
    for (const std::string& entry : entries)
        Brak::loadScene(entry, nullptr)->setInvalid(value);
}

void J3DViewer::update()
{
    ensureValid();
    JViewport::update();
    // Read before the transform is built, so that a drag shows in the same update.
    followMouse();
    if (model)
        model->setTransform(modelTransform(modelBounds, yaw, pitch, zoom));
}

void J3DViewer::followMouse()
{
    const Brak::UI::CInputState& input = Brak::UI::getInputState();
    // The first call has no earlier position to compare with and counts as no movement. The
    // position is stored at every call, dragging or not, so a drag never begins with a jump from
    // an old place.
    const float dx = seenCursor ? input.mouseX - lastX : 0.0f;
    const float dy = seenCursor ? input.mouseY - lastY : 0.0f;
    lastX = input.mouseX;
    lastY = input.mouseY;
    seenCursor = true;

    bool inside = false;
    CRefPtr<Brak::JNode> box;
    if (area && area->getLayerNode(box)) {
        CBoundingBox<float> bounds;
        box->getBoundingBox(bounds);
        if (!bounds.isEmpty()) {
            CMatrix frame;
            Brak::JNode::getFrameMatrix(frame, area.get(), nullptr);
            D3DXVECTOR3 lo(bounds.min.x, bounds.min.y, bounds.min.z), hi(bounds.max.x, bounds.max.y, bounds.max.z);
            D3DXVECTOR3 tlo, thi;
            D3DXVec3TransformCoord(&tlo, &lo, &frame);
            D3DXVec3TransformCoord(&thi, &hi, &frame);
            // The page's frame turns rows downwards, so the box's minimum y lands on the larger
            // screen y; that is why the y comparison runs the other way from x. Points on the edge
            // count as outside.
            inside = tlo.x < input.mouseX && input.mouseX < thi.x && thi.y < input.mouseY && input.mouseY < tlo.y;
        }
    }
    // Where the press happened decides the whole drag: it goes on when the cursor leaves the box,
    // and a press outside never becomes a drag by moving in. The flag may outlast the release, but
    // the button is tested too and the next press sets it again.
    if (input.leftDown && !input.leftWasDown)
        leftDrag = inside;
    if (input.rightDown && !input.rightWasDown)
        rightDrag = inside;
    if (leftDrag && input.leftDown) {
        // Yaw may grow without limit as it only wraps around, while pitch stops at a quarter turn
        // either way so the model can't tip over. Moving by dx = 0.1 turns it by -0.2 radians.
        yaw -= 2.0f * dx;
        pitch = std::clamp(pitch + dy, -maxPitch, maxPitch);
    }
    if (rightDrag && input.rightDown)
        zoom = std::clamp(zoom + dy, minZoom, maxZoom);
}

CMatrix J3DViewer::modelTransform(const CBoundingBox<float>& bounds, float yaw, float pitch, float zoom)
{
    // With x from -2 to 6, y from 0 to 2 and z from 0 to 4, s is 8 and the centre is (2, 2): after
    // scaling x runs from -0.5 to 0.5, z from -0.25 to 0.25 and y from 0 to 0.25.
    const float s = std::max({bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z});
    CMatrix placed = CMatrix::identity();
    if (std::isfinite(s) && s > 0.0f) {
        const float cx = 0.5f * (bounds.min.x + bounds.max.x);
        const float cz = 0.5f * (bounds.min.z + bounds.max.z);
        placed = CMatrix::createTranslation(D3DVECTOR{-cx, 0.0f, -cz}) *
            CMatrix::createScaling(D3DVECTOR{1.0f / s, 1.0f / s, 1.0f / s});
    }
    CMatrix pitchRotation;
    D3DXMatrixRotationX(&pitchRotation, pitch);
    // Row vectors are used, so the leftmost matrix acts first. Pitch after yaw tilts about the
    // screen's horizontal axis however far the model has turned.
    return placed * CMatrix::createRotationY(yaw) * pitchRotation *
        CMatrix::createTranslation(D3DVECTOR{0.0f, 0.0f, -zoom});
}

void J3DViewer::clearEntry()
{
    // Taken from the end, so the indices of the remaining children don't shift.
    while (getChildCount() != 0)
        removeChildAt(getChildCount() - 1);
    model = nullptr;
    setCamera(nullptr);
    currentEntry = -2;
}

void J3DViewer::showEntry(int index)
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || std::size_t(index) >= entries.size()) {
        clearEntry();
        return;
    }
    while (getChildCount() != 0)
        removeChildAt(getChildCount() - 1);
    CRefPtr<Brak::JModelGroup> holder(new Brak::JModelGroup());

    // Our own copy of the cached scene.
    const CRefPtr<Brak::JScene> shared = Brak::loadScene(entries[std::size_t(index)], nullptr);
    CRefPtr<Brak::JSceneGraphObject> copy;
    Brak::cloneTemplate(shared.get(), copy, nullptr);
    CRefPtr<Brak::JScene> scene(static_cast<Brak::JScene*>(copy.get()));

    // The animation stands still. An alpha still shared with the cached
    // scene is replaced by our own first: stopping the cache's would stop
    // every later copy, the flight's aircraft among them.
    if (scene->alpha) {
        if (scene->alpha == shared->alpha) {
            CRefPtr<Brak::JAbstractValue<float>> own;
            Brak::cloneObject(scene->alpha.get(), own, nullptr);
            scene->alpha = own;
        }
        if (auto* alpha = dynamic_cast<Brak::JAlpha*>(scene->alpha.get())) {
            alpha->markChanged();
            alpha->setRunning(false);
        }
    }

    // Only the finest detail level, and no propellers.
    removeDirectChild(*scene, "low");
    removeDirectChild(*scene, "medium");
    // Collected first and removed afterwards, so the tree does not change during the walk over
    // namedNodes. Unlike the detail levels, propellers are removed at any depth.
    std::vector<CRefPtr<Brak::JNode>> propellers;
    for (const auto& [name, node] : scene->namedNodes)
        if (node && isPropellerName(name))
            propellers.push_back(node);
    for (const CRefPtr<Brak::JNode>& node : propellers)
        if (Brak::JGroup* parent = node->getParent())
            parent->removeChild(node.get());

    Brak::showCursor(false);

    // Measured after the removals, so that the parts taken out don't affect the centring and
    // scale.
    modelBounds = CBoundingBox<float>();
    scene->getBoundingBox(modelBounds);
    addAndAttach(*holder, scene.get());

    for (const auto& angles : kLightAngles) {
        CRefPtr<Brak::JDirectionalLight> light(new Brak::JDirectionalLight(
            CVector3<float>(0.1f, 0.1f, 0.1f), CVector3<float>(1, 1, 1), CVector3<float>(1, 1, 1)));
        CMatrix rotation;
        D3DXMatrixRotationYawPitchRoll(&rotation, angles[0], angles[1], angles[2]);
        light->setTransform(rotation);
        light->addLitNode(*scene);
        addAndAttach(*holder, light.get());
    }

    CRefPtr<Brak::JCamera> camera(new Brak::JCamera(kCameraFov, kCameraNear, kCameraFar, Brak::JCamera::FovVertical));
    camera->setTransform(CMatrix::createTranslation(D3DVECTOR{0.0f, 0.0f, -kCameraDistance}));
    addAndAttach(*holder, camera.get());
    setCamera(camera.get());

    addAndAttach(*this, holder.get());

    if (nameSheet) {
        // Stands in when no table was given, so the lookup needs no second path. The shadow sheet
        // is written only together with the name sheet.
        static const CLocaleStrings none;
        const std::string& text = (names ? *names : none).get(entries[std::size_t(index)]);
        Brak::setSheetText(nameSheet.get(), true, text);
        if (shadowSheet)
            Brak::setSheetText(shadowSheet.get(), true, text);
    }

    currentEntry = index;
    // Set before update, which places the model only through this pointer; the new entry thus has
    // its transform before it is first drawn.
    model = scene;
    update();
}

void J3DViewer::render(bool effectPass, Brak::IRenderContext& context)
{
    Brak::CNoCameraScope scope;
    // The model turns: every frame is drawn while it is shown.
    Brak::requestRedraw();
    JViewport::render(effectPass, context);
}

} // namespace StartMenu
