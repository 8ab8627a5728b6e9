// The flyover's scene: the terrain of a flight world lit by a sun, under a
// state-sorted viewport with a camera, and the fixed path the camera flies.
// Shared by the flyover tool, its benchmark and the render tests.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/Light.h"
#include "engine/render/core/Viewport.h"
#include "engine/world/terra/Terra.h"
#include "tools/flyover/FlyoverWorld.h"
#include "tools/psdview/Viewer.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace flyover {

// Milliseconds per frame of the flight.
constexpr std::uint32_t frameStep = 20;
// Height of the path above the ground.
constexpr float pathHeight = 300.0f;

struct CScene {
    Brak::CRefPtr<Brak::JViewport> viewport;
    Brak::CRefPtr<Brak::JGroup> cameraFrame;
    Brak::CRefPtr<Brak::JCamera> camera;
    Brak::CRefPtr<Brak::JTerra> terrain;
    Brak::CRefPtr<Brak::JDirectionalLight> sun;
};

// Terrain (setUpWorld), sun, viewport (sky-blue clear, depth clear,
// state sorted) and camera (FOV pi/4, far plane 65536).
CScene buildScene(const CWorldOptions& options);

// The camera's world matrix at frame of count: a straight run north (+z)
// for the first half, ending 2.5 km south of the first airfield (world 0,
// 0) and looking at it, then a climbing turn to the west; pathHeight above
// the ground (the current terrain's height under the camera).
Brak::CMatrix cameraAt(int frame, int count);

// One frame of the flight: camera placed, frameMove(frameStep),
// renderFrame. The triangles drawn.
int flyFrame(CScene& scene, int frame, int count);

// Median and 95th percentile of samples (sorted copy); 0 for none.
double percentile(std::vector<double> samples, double fraction);

// The tool's usage.
void printUsage(std::ostream& out);

// Opens the flyover's device off screen: presenting at once, so frame
// times are not paced to a display.
void openTimedDevice(viewer::CViewerDevice& view, std::uint32_t width, std::uint32_t height);

// The tool: parses the arguments (without the program name), flies, prints
// the "median ..." line to out; errors to err. The exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace flyover
