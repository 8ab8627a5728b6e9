// JPreanimated: a cut-scene of "scenario/preanimated.txt" placed in the
// mission world. Its scene file plays once over its animation alpha while
// the main view looks through the scene's numbered cameras ("0cam", "2.5x":
// the number is the second the camera takes over); particle effects and
// sounds start on the scene's nodes at their times. While it plays the
// player's aircraft model is shown; at the end the view, the HUD's
// letterbox and the model's visibility are given back.
//
// The table file: entries "name { sceneFile "<file>" [particles { <node>
// <effect> <seconds> ... }] [sounds { <node> <sound> <seconds> ... }] }".
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/values/AlphaController.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CStructuredDataText;

namespace Brak {
class JCamera;
class JViewport;
} // namespace Brak

struct CPreanimatedItem {
    std::string node;
    std::string effect;
    float seconds = 0.0f;
    std::uint32_t line = 0; // in the table file
};

struct CPreanimatedDesc {
    std::uint32_t line = 0; // of the entry's name in the table file
    std::string sceneFile;
    std::vector<CPreanimatedItem> particles;
    std::vector<CPreanimatedItem> sounds;
};

// Entry names compared with case.
using CPreanimatedTable = std::map<std::string, CPreanimatedDesc>;

// Reads entries from the reader's position to its end into table, a later
// entry replacing an earlier one of the same name. Errors are the reader's
// exceptions (file, line, column).
void readPreanimatedTable(CStructuredDataText& reader, CPreanimatedTable& table);
// The table, read from its file on first use and kept.
const CPreanimatedTable& getPreanimatedTable();
// Tests: forgets the table (read again on next use) and the playing scene.
void clearPreanimatedTable();
// Checks, when a mission that plays the named scene loads, what playing it
// reads: the table's entry ("No such pre-animated scene - "<name>" in
// "<table>""), its scene and its particle descriptions. An error of these
// names the table's line that led to it; a reader's error of the table or
// of a description passes as it is.
void checkPreanimatedScene(const std::string& name);

// The viewport whose camera cut-scenes switch: the flight's main viewport
// (null: the view is left alone).
void setPreanimatedViewport(Brak::JViewport* viewport);
Brak::JViewport* getPreanimatedViewport();

// The number a camera name starts with, in seconds: plain decimal digits
// with at most one "."; false when the name starts with neither a digit
// nor "." and a digit.
bool cameraCueSeconds(const std::string& name, float& seconds);

// Hands the game instance its cut-scene start and stop: a start builds the
// named scene, adds it to the game instance at the placement and plays it
// through the flight's main viewport; a stop ends the scene now playing.
void registerPreanimatedScenes();

class JPreanimated : public Brak::JGroup {
public:
    struct CCameraCue {
        Brak::CRefPtr<Brak::JCamera> camera;
        float alphaTime = 0.0f;
    };
    struct CPreanimatedCue {
        std::string effect;
        Brak::CRefPtr<Brak::JNode> node;
        float alphaTime = 0.0f;
        bool fired = false;
    };

    // Builds the scene of the table entry: loads and clones its scene file,
    // stops its alpha at 0 and collects the cues. Raises "No such
    // pre-animated scene - "<name>"" for a missing entry, a runtime_error
    // naming entry and file for a scene without an animation alpha, and the
    // file system's or the scene lookup's errors.
    explicit JPreanimated(const std::string& entryName);
    ~JPreanimated() override;

    // Starts playing (once; a scene without camera cues never starts). A
    // scene playing elsewhere is stopped first.
    void start();
    // Ends playing and gives the view, the letterbox and the model back;
    // nothing when not playing.
    void stop();
    // Fires the cues due at the alpha's value.
    void step();
    // The children's update, then while the alpha runs: stop at its end,
    // else step.
    void update() override;

    Brak::JAlpha* getAlpha() const { return alpha.get(); }
    Brak::JScene* getInstance() const { return instance.get(); }
    const std::vector<CCameraCue>& getCameraCues() const { return cameraCues; }
    const std::vector<CPreanimatedCue>& getParticleCues() const { return particleCues; }
    const std::vector<CPreanimatedCue>& getSoundCues() const { return soundCues; }
    int getCameraIndex() const { return cameraIndex; }
    bool isPlaying() const { return playing; }

    // The scene now playing, or null.
    static JPreanimated* getPlaying();

private:
    std::string entry;
    Brak::CRefPtr<Brak::JScene> instance;
    Brak::CRefPtr<Brak::JAlpha> alpha;
    std::vector<CCameraCue> cameraCues;
    std::vector<CPreanimatedCue> particleCues;
    std::vector<CPreanimatedCue> soundCues;
    Brak::CRefPtr<Brak::JCamera> savedCamera;
    int cameraIndex = -1;
    bool playing = false;
};
