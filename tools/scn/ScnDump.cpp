/*
 * Mounts a game folder's resources, loads one scene by name and writes its node tree as indented
 * text. run checks the arguments, mounts, registers the render types and only then loads; the
 * scene goes to CTreePrinter, which recurses through groups and finds out by dynamic_cast which
 * lines a node gets. The slot and text helpers format the values, so an empty slot, a constant and
 * a connected value look alike for each value type. Mounts, caches and scene types are
 * process-wide state, which run gives back after the scene is released, whether the load worked or
 * threw.
 */
#include "tools/scn/ScnDump.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFolder.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/sound/Sound3D.h"
#include "tools/common/ToolMain.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace scn {

namespace {

using namespace Brak;

// The class of a value or node, "none" for null.
template <class T>
std::string className(const T* object)
{
    // For a polymorphic T, typeid of the dereferenced pointer gives the object's real class, so a
    // camera held as a JNode prints as a camera. Null is tested first because typeid would throw
    // std::bad_typeid on it.
    return object ? getTypeName(typeid(*object)) : "none";
}

// The overloads share one name so that slot can format its value without knowing the type. %g
// keeps six significant digits and drops trailing zeros: 1.0 prints as 1, and values that differ
// only beyond the sixth digit print alike.
std::string text(const float& v) { return formatString("%g", v); }
std::string text(const CVector3<float>& v) { return formatString("(%g, %g, %g)", v.x, v.y, v.z); }
// Padded to eight hex digits, so 255 prints as 0x000000FF.
std::string text(const std::uint32_t& v) { return formatString("0x%08X", v); }
std::string text(const bool& v) { return v ? "true" : "false"; }
std::string text(const CMatrix& m)
{
    std::string s = "[";
    // The sixteen floats are walked as one array from _11 on, which relies on the matrix keeping
    // its elements next to each other.
    const float* f = &m._11;
    // The space goes in front of each number but the first, so none is left over at either end.
    for (int i = 0; i < 16; ++i)
        s += formatString(i ? " %g" : "%g", f[i]);
    return s + "]";
}

// "none", "<value>" for an own constant, "<class> = <value>" for a connected value.
template <class T>
std::string slot(const CValueSlot<T>& s)
{
    // The value pointer is dereferenced below, so an empty slot has to leave here.
    if (s.isEmpty())
        return "none";
    const std::string value = text(*s.getValuePtr());
    if (!s.isConnected())
        return value;
    return className(s.get()) + " = " + value;
}

// Prints a tree; a node met again is printed as a reference to the line of
// its first print, so a tree that shares nodes costs one line per place.
class CTreePrinter {
public:
    // Keeps a reference to the stream, which must outlive the printer. Lines are counted from the
    // printer's own first line, whatever the stream held before.
    explicit CTreePrinter(std::ostream& o) : out(o) {}
    void printNode(JNode& node, int depth);

private:
    void line(int depth, const std::string& s)
    {
        // One call has to write exactly one line, since the back references are made from this
        // count; s should therefore hold no line break.
        out << std::string(2 * depth, ' ') << s << '\n';
        ++lines;
    }

    std::ostream& out;
    // Lines written so far, so the next one gets the number lines + 1.
    std::size_t lines = 0;
    // Keyed by address, not by name: two nodes with the same class and name are still printed
    // separately. The value is the line of the node's head, counted from 1.
    std::map<const JNode*, std::size_t> printedAt;
};

void CTreePrinter::printNode(JNode& node, int depth)
{
    const std::string head = getTypeName(typeid(node)) + " \"" + node.getName() + "\"";
    if (const auto it = printedAt.find(&node); it != printedAt.end()) {
        line(depth, head + ": the node of line " + std::to_string(it->second));
        return;
    }
    printedAt.emplace(&node, lines + 1);
    line(depth, head);
    const int d = depth + 1;
    line(d, "transform: " + slot(node.getTransformSlot()));
    std::string flags = "flags:";
    // Flag slots 0 to 3 share one line in index order; an empty slot prints "none", so the
    // positions stay readable.
    for (std::uint32_t i = 0; i < 4; ++i)
        flags.append(" ").append(slot(node.getFlagSlot(i)));
    line(d, flags);
    line(d, "visible: " + slot(node.getVisibleSlot()));
    // From here on the tests are separate, not an else chain: a node whose class derives from
    // several of these types gets the lines of each. A node that matches none keeps just the
    // common lines above.
    if (auto* camera = dynamic_cast<JCamera*>(&node)) {
        line(d, "fov: " + slot(camera->getFOVSlot()) + ", mode " + std::to_string(camera->getFOVMode()));
        line(d, "near: " + slot(camera->getNearPlaneSlot()) + ", far: " + slot(camera->getFarPlaneSlot()));
    }
    if (auto* light = dynamic_cast<JLight*>(&node)) {
        line(d, "ambient: " + slot(light->getAmbientSlot()) + ", diffuse: " + slot(light->getDiffuseSlot()) +
                         ", specular: " + slot(light->getSpecularSlot()));
        std::vector<std::string> lit;
        for (JNode* n : light->getLitNodes())
            lit.push_back("\"" + n->getName() + "\"");
        // Sorted by name, so the line does not depend on the order in which the light lists its
        // nodes. Equal names are kept. The lit nodes are only named here, not descended into.
        std::sort(lit.begin(), lit.end());
        std::string names;
        for (const auto& n : lit)
            names += " " + n;
        line(d, "lights:" + names);
    }
    if (auto* point = dynamic_cast<JPointLight*>(&node))
        line(d, "position: " + slot(point->getPositionSlot()) + ", attenuation: " + slot(point->getAttenuationSlot()));
    if (auto* spot = dynamic_cast<JSpotLight*>(&node))
        line(d, "theta: " + slot(spot->getThetaSlot()) + ", phi: " + slot(spot->getPhiSlot()) +
                         ", falloff: " + slot(spot->getFalloffSlot()));
    if (auto* sound = dynamic_cast<JSound3D*>(&node)) {
        line(d, "sound: " + className(sound->getSoundDataSlot().get()) +
                         ", looping " + text(sound->isLooping()));
        line(d, "volume: " + slot(sound->getVolumeSlot()) + ", min distance: " + slot(sound->getMinDistanceSlot()));
    }
    if (auto* model = dynamic_cast<JModelGroup*>(&node)) {
        JModelGroupData* data = model->getData();
        // A group without data prints "no data", which tells it apart from one whose data holds 0
        // meshes.
        line(d, "meshes: " + std::string(data ? std::to_string(data->getMeshes().size()) : "no data") +
                         ", materials: " + std::to_string(model->getMaterials().size()) +
                         ", collision: " + (model->getCollisionData() ? "yes" : "no"));
    }
    if (auto* skin = dynamic_cast<JSkinnedModel*>(&node))
        line(d, "bones: " + std::to_string(skin->getBones().size()) + ", materials: " +
                         std::to_string(skin->getMaterials().size()) + ", mesh: " + (skin->getMesh() ? "yes" : "no"));
    // Children come after the node's own lines, one level deeper; a null entry is passed over
    // without a line.
    if (auto* group = dynamic_cast<JGroup*>(&node))
        for (const auto& child : group->getChildren())
            if (child)
                printNode(*child, d);
}

} // namespace

bool mountGameFolder(const std::filesystem::path& folder, bool withMedia)
{
    // Becomes true as soon as one part mounts; the |= keeps that when a later part fails, so a
    // folder with only some of the parts is still accepted.
    bool mounted = false;
    if (withMedia && std::filesystem::is_directory(folder / "Media"))
        mounted |= mountResourceComponent((folder / "Media").string().c_str());
    // The packages are mounted in the order this list has, so that order decides which comes
    // first.
    const std::vector<std::string> packages = gamePackageNames(folder.string());
    for (const auto& package : packages)
        mounted |= mountResourceComponent((folder / package).string().c_str());
    // The storage folder the game would use.
    const std::string storage = Brak::findStorageFolder(folder.string());
    // No storage folder is a normal case: it is passed over and does not undo what was mounted
    // before.
    if (!storage.empty() && std::filesystem::is_directory(storage))
        mounted |= mountResourceComponent(storage.c_str());
    return mounted;
}

void printUsage(std::ostream& out)
{
    // One text for the whole tool: run, parseOptions and roundtrip write it to the error stream on
    // bad arguments, so a new option has to be described here as well.
    out << "usage: scn dump <game folder> <scene name>\n"
           "       scn view <game folder> <scene name> [--size WxH] [--frames N]\n"
           "       scn shot <game folder> <scene name> --out <file.png> [--size WxH] [--time T]\n"
           "                [--step MS] [--frames N] [--camera NAME]\n"
           "       scn roundtrip <in.scn> <out.scn>\n"
           "       scn --help\n"
           "\n"
           "  dump       Loads a scene as the game does and prints its tree: each node's\n"
           "             class and name, transform, flags, visibility and values, then\n"
           "             the scene's named nodes. <game folder> is mounted as the game\n"
           "             mounts it (Media, the packages data####.bpk, Storage).\n"
           "             <scene name> is a resource name relative to those mounted\n"
           "             components, such as Scenes/demo.scn (letter case and / or \\\n"
           "             do not matter).\n"
           "  view       Shows the scene in a window (1024x768 unless --size) as the\n"
           "             engine draws it, with its sounds. Without a node named\n"
           "             \"Camera\" an orbit camera frames it: drag with the left button\n"
           "             to turn, with the right button or the wheel to zoom. Space\n"
           "             stops and restarts the scene clock; Escape or closing the\n"
           "             window quits. --frames N quits after N frames.\n"
           "  shot       Draws the scene off screen (no display needed) at 320x240\n"
           "             unless --size, with frames of MS milliseconds (default 20)\n"
           "             from time 0 to T seconds (default 0), and writes the picture\n"
           "             as a PNG; every run gives\n"
           "             the same file. --frames N writes N pictures at equal steps up\n"
           "             to T, named <file>-1.png to <file>-N.png. --camera NAME shoots\n"
           "             through the scene's camera node of that name (an unknown name\n"
           "             gives status 1).\n"
           "             In both, a named node called after a particle description\n"
           "             (\"particles/<name>.txt\") shows that effect, and the scene's\n"
           "             texture map \"Flare\" is the lens flare of its sun lights; a\n"
           "             named node \"Smoke trail\" leaves a smoke trail drawn with the\n"
           "             texture map of that name.\n"
           "  roundtrip  Reads the scene file <in.scn>, writes it to <out.scn> as\n"
           "             version 15 and checks that it reads back the same. Only the\n"
           "             file's own records are rewritten: the textures, effects,\n"
           "             sounds and scene files it names keep their names and are\n"
           "             not opened, so the file may lie outside any game folder.\n"
           "\n"
           "examples:\n"
           "  scn dump build/game Scenes/demo.scn\n"
           "  scn view build/game Scenes/demo.scn\n"
           "  scn shot build/game Scenes/demo.scn --size 320x240 --time 1.5 --out demo.png\n"
           "  scn roundtrip build/game/Media/Scenes/demo.scn /tmp/demo.scn\n";
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    // argc counts the program name, so 2 means that the help option stands alone.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        printUsage(out);
        return 0;
    }
    // Program, "dump", folder and scene name make 4; more or fewer words, or another command, end
    // in the usage.
    if (argc != 4 || std::string(argv[1]) != "dump") {
        printUsage(err);
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    if (!mountGameFolder(folder)) {
        err << "scn: \"" << folder.string() << "\" has no Media, data####.bpk or Storage to mount\n";
        return 2;
    }
    registerRenderSceneTypes();
    int code = 0;
    try {
        // The reference lives inside the try block, so the scene is released before the caches and
        // the resource system are taken down below.
        CRefPtr<JScene> scene = loadScene(argv[3], nullptr);
        CTreePrinter(out).printNode(*scene, 0);
        // Printed after the tree because a name may belong to a node that does not hang in it. An
        // entry without a node prints "none".
        for (const auto& [name, node] : scene->namedNodes)
            out << "named \"" << name << "\": "
                << (node ? className(node.get()) + " \"" + node->getName() + "\"" : std::string("none")) << '\n';
    } catch (...) {
        // Whatever was thrown becomes one message and status 1, and control falls through to the
        // clean-up.
        tool::sayError(err, "scn: " + tool::describe(std::current_exception(), argv[3]));
        code = 1;
    }
    // Runs after success and failure alike: cached resources go first, then the system they were
    // loaded through, then the type registration made above.
    clearResourceCaches();
    shutdownResourceSystem();
    setSceneFileTypes(nullptr);
    return code;
}

} // namespace scn
