// "scn view" and "scn shot": a scene of a game folder drawn by the engine
// itself. The folder is mounted as the game mounts it, the scene comes
// through the scene cache, and the framework makes the window and the
// device; the frame is the engine's frame move and render under a
// viewport. The scene's camera is its named node "Camera" when it has one;
// otherwise an orbit camera frames the scene's bounding box (left drag
// turns, right drag and the wheel zoom).
//
// What a scene file cannot hold is added as the game's code would add it:
// a named node whose name is a particle description ("particles/....txt")
// gets a running copy of that effect in its frame (its particles stay
// behind in the scene's frame); the scene's texture map named "Flare"
// becomes the lens flare of its directional lights; a named node "Smoke
// trail" gets a smoke trail behind it, drawn with the texture map of that
// name. The viewport sorts its opaque work by state.
//
// "view" runs in a window until Escape or the window's close button
// (status 0), or SIGINT or SIGTERM (status 1); Space stops and restarts the
// scene clock. "shot"
// runs headless with a fixed frame step from time 0 and writes PNGs: the
// same picture on every run. Only the frames it saves are drawn.
#pragma once

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/camera/OrbitController.h"

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace scn {

struct CViewerOptions {
    std::string folder;
    std::string scene;
    unsigned width = 1024;
    unsigned height = 768;
    // view: frames to run before quitting (0: until closed). shot: pictures.
    int frames = 0;
    // shot: scene time of the (last) picture, frame step, output file.
    double time = 0.0;
    int stepMs = 20;
    std::string out;
    // shot: the named camera node of the scene to shoot through (empty: the
    // scene's "Camera" or the orbit camera).
    std::string camera;
};

// A failure of the viewer, its text the one line to print after "scn: ".
class CViewerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the framework device's back buffer to path as a PNG, leaving no
// partial file; CViewerError naming path when there is none or it fails.
void saveBackBufferPng(const std::string& path);

// While it lives, when undrawn, frames run as frames nobody sees
// (Brak::setDrawingSkipped): the scene moves as when drawn and the device
// hands no draw or clear to GL. A shot draws only the frames it saves.
class CUndrawnFrame {
public:
    explicit CUndrawnFrame(bool undrawn);
    ~CUndrawnFrame();
    CUndrawnFrame(const CUndrawnFrame&) = delete;
    CUndrawnFrame& operator=(const CUndrawnFrame&) = delete;

private:
    bool undrawn;
};

// Holds the framework, the device, the mounted folder and the scene for
// its lifetime (one at a time: they are process-wide). Main thread only.
class CSceneViewer {
public:
    // Mounts, loads, checks the size against the device, opens the window
    // and device (hidden for a shot) and installs the scene under a
    // viewport. Throws CViewerError naming the file that failed.
    CSceneViewer(const CViewerOptions& options, bool window);
    ~CSceneViewer();
    CSceneViewer(const CSceneViewer&) = delete;
    CSceneViewer& operator=(const CSceneViewer&) = delete;

    // The framework's message loop until a quit (Escape, close, signal, the
    // frame count); its code.
    int run();
    // One pass of the loop by hand: the waiting messages, then one frame.
    void runFrame();
    // One frame of ms on the fixed clock: the frame move and the render,
    // drawn unless drawn is false (CUndrawnFrame).
    void stepFixed(int ms, bool drawn = true);
    // Writes the back buffer (before present) as a PNG; CViewerError
    // naming path on failure.
    void savePicture(const std::string& path);
    // Shows the frame drawn (immediate presentation).
    void present();

    Brak::JCamera& getCamera() const { return *camera; }
    // Null when the scene has its own camera.
    Brak::JOrbitController* getOrbit() const { return orbit.get(); }
    Brak::JScene& getScene() const { return *scene; }
    // The frames the root has moved.
    int getFramesMoved() const;

private:
    class CRoot;
    void dress();

    CViewerOptions options;
    struct CSession;
    std::unique_ptr<CSession> session;
    Brak::CRefPtr<Brak::JScene> scene;
    Brak::CRefPtr<Brak::JCamera> camera;
    Brak::CRefPtr<Brak::JOrbitController> orbit;
    Brak::CRefPtr<CRoot> root;
};

// The commands: argv[1] is "view" or "shot". 0 done, 1 the scene could not
// be shown or written (one line on err naming the file), 2 a wrong
// command line (the usage on err).
int view(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int shot(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The picture names of a shot of count pictures into out: out itself for
// one, else out's stem with "-1", "-2", ... before its extension.
std::vector<std::string> pictureNames(const std::string& out, int count);

} // namespace scn
