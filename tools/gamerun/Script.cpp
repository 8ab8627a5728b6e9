/*
 * Turns the text of an input script into a list of commands and plays them on a host, frame by
 * frame. Parsing checks the whole script before anything is played; names of objects and controls
 * are looked up only when their command runs. While playing, execute sends events or reads state,
 * and step is the one way to a frame: it lets the scripted pilot set its keys first and checks the
 * speed watch afterwards. The runner's frame count, quit flag, queued flag and held keys last from
 * command to command. Leading signal commands may be run before the rest, and the main pass then
 * goes on behind them.
 */
#include "tools/gamerun/Script.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/text/TextLines.h"
#include "engine/ui/image/PSDPath.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/text/Text2D.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/ui/widgets/ScrollTable.h"

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace gamerun {

namespace {

using Brak::CRefPtr;

// Frames that waitfor and until allow when the script gives no count. At 20 ms a frame this is 10
// seconds of game time.
constexpr int kDefaultWaitFor = 500;
// Bounds counts, numbers and the magnitude of compared values alike. It has to fit an int, because
// number() casts what it has checked against it.
constexpr long long kMaxCount = 1000000;
// Bounds the row and the column of expect separately while parsing. Whether the cell exists is
// known only when the command runs, and cellText tests that.
constexpr long long maxTableCells = 1024;

// The quotes are dropped from the text but remembered, because a quoted word is not taken as a
// number, a command name or the word off. So steer "off" follows an object of that name, while
// steer off ends the steering.
struct CWord {
    std::string text;
    bool quoted = false;
};

// The words of a line up to a comment; throws std::runtime_error for an
// open quote or a bad escape.
std::vector<CWord> splitWords(const std::string& line, std::string& source)
{
    // Gathers words from left to right. An empty pair of quotes is a word too, with empty text, so
    // commands that need a name or a text test for emptiness themselves.
    std::vector<CWord> words;
    std::size_t end = 0; // the end of the last word, for the source text
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // Tested only between words, so // inside quotes stays part of the text. A single slash
        // starts an ordinary word.
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            break;
        CWord word;
        // A quote ends an unquoted word as well as starting a new one: ab"cd" is read as the two
        // words ab and cd.
        if (c == '"') {
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // The bounds test comes first, so a backslash at the end of the line is an error
                // and not a read past it.
                if (d == '\\') {
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\'))
                        throw std::runtime_error("only \\\" and \\\\ may follow a backslash");
                    d = line[i++];
                }
                word.text += d;
            }
            if (!closed)
                throw std::runtime_error("the quote is not closed");
        } else {
            // Takes at least one character on entry, since blanks, a quote and // were all ruled
            // out above. Without that the outer loop would not move on.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' &&
                   !(line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/'))
                word.text += line[i++];
        }
        end = i;
        words.push_back(std::move(word));
    }
    // The source runs from the first word to the end of the last, without the indent and the
    // comment: "  wait 5 // x" gives "wait 5". On a line with only a comment end is still 0, and
    // the source is empty.
    const std::size_t begin = line.find_first_not_of(" \t");
    source = begin == std::string::npos || end <= begin ? std::string() : line.substr(begin, end - begin);
    return words;
}

// The limit of ten digits lets number() call stoll without an overflow; the true range is tested
// there. A sign is not a digit, so -1 is no number here.
bool isNumber(const CWord& word)
{
    if (word.quoted || word.text.empty() || word.text.size() > 10)
        return false;
    for (char c : word.text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The limit is included in the range and must fit an int. The order of the test matters: stoll
// sees only words that isNumber has accepted, and so cannot throw for bad text.
int number(const CWord& word, const char* what, long long limit)
{
    if (!isNumber(word) || std::stoll(word.text) > limit)
        throw std::runtime_error(std::string("bad ") + what + " \"" + word.text + "\" (0 to " + std::to_string(limit) +
                                 ")");
    return int(std::stoll(word.text));
}

// The commands by the word that starts a line. clickControl and moveControl are left out on
// purpose of the lookup: parsing turns click and move into them when a control is named instead of
// pixels.
const std::map<std::string, ECommand>& commandNames()
{
    static const std::map<std::string, ECommand> names = {
        {"key", ECommand::key},         {"down", ECommand::down},       {"up", ECommand::up},
        {"type", ECommand::type},       {"move", ECommand::move},       {"press", ECommand::press},
        {"release", ECommand::release}, {"click", ECommand::click},     {"select", ECommand::select},
        {"waitfor", ECommand::waitfor}, {"expect", ECommand::expect},   {"wait", ECommand::wait},
        {"shot", ECommand::shot},       {"close", ECommand::close},     {"hide", ECommand::hide},
        {"show", ECommand::show},       {"during", ECommand::during},   {"until", ECommand::until},
        {"hold", ECommand::hold},       {"steer", ECommand::steer},     {"aim", ECommand::aim},
        {"watch", ECommand::watch},     {"signal", ECommand::signal},
    };
    return names;
}

void arguments(const std::vector<CWord>& words, std::size_t least, std::size_t most, const char* form);

constexpr const char* kUntilUsage = "until speed|height|pitch|bank >|< VALUE [N] | until "
                                    "heading-to|distance-to|elevation-to|height-to|sight-to OBJECT >|< VALUE [N] | until "
                                    "mission-state|prompt S [N] | until destroyed OBJECT [N]";

// A value to compare with: digits with an optional fraction, at most a
// million; a leading minus where signed.
double decimal(const CWord& word, bool signed_)
{
    // A minus counts as a sign only with something behind it. A lone "-", or a minus where no sign
    // is allowed, stays in the text and fails the digit test below.
    const bool negative = signed_ && !word.quoted && word.text.size() > 1 && word.text[0] == '-';
    const std::string t = negative ? word.text.substr(1) : word.text;
    const std::size_t dot = t.find('.');
    const std::string whole = t.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    const auto digits = [](const std::string& part) {
        for (char c : part)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    // Both sides of a dot need digits: 0.5 passes, while .5, 5. and 1.2.3 do not. Seven whole
    // digits are just enough for 1000000, and the last test refuses values such as 1000000.5. stod
    // runs only on text that has passed the other tests.
    if (word.quoted || whole.empty() || whole.size() > 7 || !digits(whole) || !digits(fraction) ||
        (dot != std::string::npos && fraction.empty()) || std::stod(t) > double(kMaxCount))
        throw std::runtime_error("bad value \"" + word.text + "\" (" +
                                 (signed_ ? "-" + std::to_string(kMaxCount) : "0") + " to " +
                                 std::to_string(kMaxCount) + ")");
    return negative ? -std::stod(t) : std::stod(t);
}

// Fills in the quantity, the comparison, the value and the frame count, and the object where one
// is needed. The quantity word counts as an argument, so "until speed > 300" has three.
void parseUntil(const std::vector<CWord>& words, CCommand& c)
{
    static const std::map<std::string, EQuantity> quantities = {
        {"speed", EQuantity::speed},
        {"height", EQuantity::height},
        {"heading-to", EQuantity::headingTo},
        {"distance-to", EQuantity::distanceTo},
        {"mission-state", EQuantity::missionState},
        {"prompt", EQuantity::prompt},
        {"destroyed", EQuantity::destroyed},
        {"pitch", EQuantity::pitch},
        {"bank", EQuantity::bank},
        {"elevation-to", EQuantity::elevationTo},
        {"height-to", EQuantity::heightTo},
        {"sight-to", EQuantity::sightTo},
    };
    if (words.size() < 2)
        throw std::runtime_error(std::string("usage: ") + kUntilUsage);
    const auto found = words[1].quoted ? quantities.end() : quantities.find(words[1].text);
    if (found == quantities.end())
        throw std::runtime_error("unknown quantity \"" + words[1].text +
                                 "\" (speed, height, pitch, bank, heading-to, distance-to, elevation-to, height-to, sight-to, "
                                 "mission-state, prompt, destroyed)");
    c.quantity = found->second;
    // Index of the first word not yet used; after the branches it points at the optional frame
    // count. For "until speed > 300 200" it goes from 2 to 4, where 200 stands. For "until
    // distance-to X < 500" it ends at 5, past the last word, and the default count is taken.
    std::size_t next = 2;
    if (c.quantity == EQuantity::missionState || c.quantity == EQuantity::prompt) {
        arguments(words, 2, 3, kUntilUsage);
        // The script cannot write this sign. It leads holds() to its default branch, where whole
        // numbers are compared.
        c.compare = '=';
        c.value = number(words[2], c.quantity == EQuantity::prompt ? "prompt" : "mission state", kMaxCount);
        next = 3;
    } else if (c.quantity == EQuantity::destroyed) {
        arguments(words, 2, 3, kUntilUsage);
        c.object = words[2].text;
        if (c.object.empty())
            throw std::runtime_error("no object named");
        c.compare = '=';
        c.value = 1.0;
        next = 3;
    } else {
        const bool named = c.quantity == EQuantity::headingTo || c.quantity == EQuantity::distanceTo ||
                           c.quantity == EQuantity::elevationTo || c.quantity == EQuantity::heightTo ||
                           c.quantity == EQuantity::sightTo;
        if (named) {
            arguments(words, 4, 5, kUntilUsage);
            c.object = words[2].text;
            if (c.object.empty())
                throw std::runtime_error("no object named");
            next = 3;
        } else {
            arguments(words, 3, 4, kUntilUsage);
        }
        const std::string& op = words[next].text;
        if (words[next].quoted || (op != "<" && op != ">"))
            throw std::runtime_error("compare with < or >, not \"" + op + "\"");
        c.compare = op[0];
        // These five can lie on either side of zero, so they take a minus. The other quantities
        // compared with < or > accept only values from zero up.
        c.value = decimal(words[next + 1], c.quantity == EQuantity::pitch || c.quantity == EQuantity::bank ||
                                               c.quantity == EQuantity::elevationTo ||
                                               c.quantity == EQuantity::heightTo || c.quantity == EQuantity::sightTo);
        next += 2;
    }
    c.count = words.size() > next ? number(words[next], "frame count", kMaxCount) : kDefaultWaitFor;
}

// Whether the command surely runs a frame of its own.
bool runsAFrame(const CCommand& c)
{
    // Must answer true only when a frame is certain. The run uses it to decide which frame has to
    // be drawn for a later shot, and a wrong true would leave that shot without one. until and
    // waitfor can be met at once and then run no frame, and wait 0 runs none either.
    switch (c.kind) {
    case ECommand::key:
    case ECommand::click:
    case ECommand::clickControl:
    case ECommand::select:
        return true;
    case ECommand::wait:
        return c.count > 0;
    default:
        return false;
    }
}

// Less and greater are strict, so speed > 300 is not met at exactly 300. Equality rounds both
// sides first: a reading of 3.4 matches 3.
bool holds(const CCommand& c, double value)
{
    switch (c.compare) {
    case '<':
        return value < c.value;
    case '>':
        return value > c.value;
    default:
        return std::lround(value) == std::lround(c.value);
    }
}

// Counts the words after the command name and throws the usage line when there are too few or too
// many. It needs at least the name itself, or the subtraction would wrap; parseScript skips lines
// without words for that reason.
void arguments(const std::vector<CWord>& words, std::size_t least, std::size_t most, const char* form)
{
    const std::size_t n = words.size() - 1;
    if (n < least || n > most)
        throw std::runtime_error(std::string("usage: ") + form);
}

// "X Y" (back-buffer pixels) or "OBJECT CONTROL" (the command becomes
// byName).
void pixelsOrControl(const std::vector<CWord>& words, CCommand& c, ECommand byName)
{
    // Both words must be numbers to be taken as pixels. "click 10 OK" names the control OK of the
    // object 10, and a control whose name is all digits can be reached by quoting it.
    if (isNumber(words[1]) && isNumber(words[2])) {
        c.x = number(words[1], "x", 65535);
        c.y = number(words[2], "y", 65535);
        return;
    }
    c.kind = byName;
    c.object = words[1].text;
    c.control = words[2].text;
}

// Makes one command from the words of a line, of which there must be at least one. Each case
// checks the number of words before it reads them by index, so a new command has to do the same.
// Only the form is checked here; a misspelt object or control shows when the command is played.
CCommand parseLine(const std::vector<CWord>& words)
{
    const std::string& name = words[0].text;
    const auto found = words[0].quoted ? commandNames().end() : commandNames().find(name);
    if (found == commandNames().end())
        throw std::runtime_error("unknown command \"" + name + "\"");
    CCommand c;
    c.kind = found->second;
    switch (c.kind) {
    case ECommand::key:
    case ECommand::down:
    case ECommand::up: {
        arguments(words, 1, 1, "key|down|up NAME");
        const SDL_Keycode code = SDL_GetKeyFromName(words[1].text.c_str());
        if (words[1].text.empty() || code == SDLK_UNKNOWN)
            throw std::runtime_error("unknown key \"" + words[1].text + "\"");
        // SDL keeps names of keycodes and of scancodes apart. A name known only as a keycode gets
        // its scancode from that keycode under the current keyboard layout.
        SDL_Scancode scan = SDL_GetScancodeFromName(words[1].text.c_str());
        if (scan == SDL_SCANCODE_UNKNOWN)
            scan = SDL_GetScancodeFromKey(code);
        c.keycode = int(code);
        c.scancode = int(scan);
        c.text = words[1].text;
        break;
    }
    case ECommand::type:
        arguments(words, 1, 1, "type \"TEXT\"");
        if (words[1].text.empty())
            throw std::runtime_error("nothing to type");
        c.text = words[1].text;
        break;
    case ECommand::move:
        arguments(words, 2, 2, "move X Y | move OBJECT CONTROL");
        pixelsOrControl(words, c, ECommand::moveControl);
        break;
    case ECommand::press:
    case ECommand::release:
        arguments(words, 0, 1, "press|release [left|right]");
        if (words.size() == 2) {
            if (words[1].text != "left" && words[1].text != "right")
                throw std::runtime_error("unknown button \"" + words[1].text + "\" (left or right)");
            c.right = words[1].text == "right";
        }
        break;
    case ECommand::click:
        arguments(words, 2, 2, "click X Y | click OBJECT CONTROL");
        pixelsOrControl(words, c, ECommand::clickControl);
        break;
    case ECommand::select:
        arguments(words, 3, 3, "select OBJECT TABLE ROW");
        c.object = words[1].text;
        c.control = words[2].text;
        // The row travels in count. It is compared with the table's visible rows only when the
        // click is made.
        c.count = number(words[3], "row", kMaxCount);
        break;
    case ECommand::waitfor:
        arguments(words, 1, 2, "waitfor OBJECT [N]");
        c.object = words[1].text;
        c.count = words.size() == 3 ? number(words[2], "frame count", kMaxCount) : kDefaultWaitFor;
        break;
    case ECommand::expect:
        // The two forms have three or five arguments and nothing between, which a least and a most
        // cannot express. The short form leaves column alone, and execute tells the forms apart by
        // a column below zero. The expected text may be empty.
        if (words.size() != 4 && words.size() != 6)
            throw std::runtime_error("usage: expect OBJECT CONTROL \"TEXT\" | expect OBJECT TABLE ROW COLUMN \"TEXT\"");
        c.object = words[1].text;
        c.control = words[2].text;
        if (words.size() == 6) {
            c.count = number(words[3], "row", maxTableCells);
            c.column = number(words[4], "column", maxTableCells);
        }
        c.text = words.back().text;
        break;
    case ECommand::wait:
        arguments(words, 1, 1, "wait N");
        c.count = number(words[1], "frame count", kMaxCount);
        break;
    case ECommand::shot: {
        arguments(words, 1, 1, "shot NAME.png");
        const std::string& file = words[1].text;
        // A bare ".png" is refused by the length test. Folders are refused because the name is
        // joined to the output folder when the shot is taken, and an absolute path would replace
        // that folder.
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".png") != 0 ||
            file.find_first_of("/\\") != std::string::npos)
            throw std::runtime_error("the shot needs a file name ending in .png, without a folder: \"" + file + "\"");
        c.text = file;
        break;
    }
    case ECommand::close:
        arguments(words, 0, 0, "close");
        break;
    case ECommand::hide:
        arguments(words, 0, 0, "hide");
        break;
    case ECommand::show:
        arguments(words, 0, 0, "show");
        break;
    case ECommand::during: {
        const char* const usage = "during menu-load|flight-load";
        arguments(words, 1, 1, usage);
        if (words[1].quoted || (words[1].text != "menu-load" && words[1].text != "flight-load"))
            throw std::runtime_error(std::string("usage: ") + usage);
        c.load = words[1].text == "menu-load" ? ELoad::menu : ELoad::flight;
        break;
    }
    case ECommand::signal: {
        const char* const usage =
            "signal TERM|INT|HUP|STOP menu-load|flight-end|mission-end|at-once|quit-save|tear-down|exit|opening FILE";
        arguments(words, 2, 3, usage);
        const std::map<std::string, int> signals = {
            {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"STOP", SIGSTOP}};
        const std::map<std::string, ESignalPoint> points = {{"menu-load", ESignalPoint::menuLoad},
                                                            {"flight-end", ESignalPoint::flightEnd},
                                                            {"mission-end", ESignalPoint::missionEnd},
                                                            {"at-once", ESignalPoint::atOnce},
                                                            {"quit-save", ESignalPoint::quitSave},
                                                            {"tear-down", ESignalPoint::tearDown},
                                                            {"exit", ESignalPoint::exit},
                                                            {"opening", ESignalPoint::opening}};
        const auto found = signals.find(words[1].text);
        const auto point = points.find(words[2].text);
        // The file name must be there for opening and must be absent for the other points;
        // comparing the two conditions covers both mistakes at once. The tests for an unknown
        // signal or point come first, so point is not read when nothing was found.
        if (found == signals.end() || words[1].quoted || point == points.end() || words[2].quoted ||
            (words.size() == 4) != (point->second == ESignalPoint::opening) ||
            (words.size() == 4 && words[3].text.empty()))
            throw std::runtime_error(std::string("usage: ") + usage);
        // For this command count holds the number of the signal, not a count; execute passes it on
        // to the host as such.
        c.count = found->second;
        c.point = point->second;
        if (words.size() == 4)
            c.text = words[3].text;
        break;
    }
    case ECommand::until:
        parseUntil(words, c);
        break;
    case ECommand::hold:
        // Leaves before on is set. The command then reaches execute as a switch-off, which lets go
        // of the keys.
        if (words.size() == 2 && words[1].text == "off" && !words[1].quoted)
            break;
        arguments(words, 2, 2, "hold pitch DEGREES | hold off");
        if (words[1].text != "pitch" || words[1].quoted)
            throw std::runtime_error("usage: hold pitch DEGREES | hold off");
        c.quantity = EQuantity::pitch;
        c.value = decimal(words[2], true);
        c.on = true;
        break;
    case ECommand::steer:
        arguments(words, 1, 1, "steer OBJECT | steer off");
        if (words[1].text == "off" && !words[1].quoted)
            break;
        if (words[1].text.empty())
            throw std::runtime_error("no object named");
        c.object = words[1].text;
        // until does not offer this quantity; it serves the steering alone. The steering brings
        // the bearing to 0, where the object is straight ahead.
        c.quantity = EQuantity::bearingTo;
        c.on = true;
        break;
    case ECommand::aim:
        arguments(words, 1, 1, "aim OBJECT | aim off");
        if (words[1].text == "off" && !words[1].quoted)
            break;
        if (words[1].text.empty())
            throw std::runtime_error("no object named");
        c.object = words[1].text;
        c.on = true;
        break;
    case ECommand::watch:
        if (words.size() == 2 && words[1].text == "off" && !words[1].quoted)
            break;
        arguments(words, 3, 3, "watch speed-drop < PERCENT | watch off");
        if (words[1].text != "speed-drop" || words[1].quoted || words[2].text != "<" || words[2].quoted)
            throw std::runtime_error("usage: watch speed-drop < PERCENT | watch off");
        c.quantity = EQuantity::speed;
        c.compare = '<';
        c.value = decimal(words[3], false);
        // decimal() lets values up to a million through, so the upper end of a percentage needs
        // its own test.
        if (c.value > 100.0)
            throw std::runtime_error("bad percent \"" + words[3].text + "\" (0 to 100)");
        c.on = true;
        break;
    // No word of a script leads here, since the kind is still the one written when the switch
    // looks at it. The cases are there to name the whole enumeration.
    case ECommand::clickControl:
    case ECommand::moveControl:
        break;
    }
    return c;
}

// Clip space to back-buffer pixels, rounded to the nearest pixel.
void clipToPixel(const Brak::CVector3<float>& p, unsigned width, unsigned height, int& x, int& y)
{
    // Clip space runs from -1 to 1 with y upwards, pixels from 0 with y downwards. On an 800 x 600
    // screen the point (0, 0.5) becomes (400, 150).
    const double px = (double(p.x) + 1.0) * 0.5 * width;
    const double py = (1.0 - double(p.y)) * 0.5 * height;
    // The test for finite values is needed on its own, because a NaN fails every range comparison
    // and would slip through. A point exactly at the width or height is outside, as the last pixel
    // is one less.
    if (!std::isfinite(px) || !std::isfinite(py) || px < 0 || py < 0 || px >= width || py >= height) {
        std::ostringstream text;
        text << "its centre (" << px << ", " << py << ") is off the " << width << " x " << height << " screen";
        throw std::runtime_error(text.str());
    }
    // Both values are in range here, so the cast cannot overflow. The floor picks the pixel that
    // holds the point: 400.7 gives 400.
    x = int(std::floor(px));
    y = int(std::floor(py));
}

// Takes the middle of the path's bounding box in its own space, moves it through the frame matrix
// and turns it into a pixel. A null node fails the cast and is reported like a node of another
// type. Errors of the conversion get the name of the control or row put in front.
void pathPixel(Brak::JNode* hit, const std::string& what, unsigned width, unsigned height, int& x, int& y)
{
    auto* path = dynamic_cast<Brak::JPSDPath*>(hit);
    if (!path || !path->hasClosedSubpath())
        throw std::runtime_error(what + " has no hit path");
    const Brak::CBoundingBox<float>& box = path->getBounds();
    const Brak::CVector3<float> centre((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, 0.0f);
    Brak::CMatrix frame;
    Brak::JNode::getFrameMatrix(frame, path, nullptr);
    try {
        clipToPixel(centre.transformCoord(frame), width, height, x, y);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(what + ": " + e.what());
    }
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The text without its style switches (byte 14 and the style's byte).
std::string plainText(const std::string& text)
{
    std::string out;
    // Skips two bytes at a switch, one here and one by the loop. A switch as the last byte of the
    // text just ends the loop.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x0E') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

// Parses line by line and throws at the first bad one, so a script with a mistake gives no
// commands at all. Blank lines and comments are counted too, which keeps the numbers in the
// messages equal to those of the file.
CScript parseScript(const std::string& text, const std::string& file)
{
    CScript script;
    script.file = file;
    int number = 0;
    for (const std::string_view view : textLines(text)) {
        ++number;
        const std::string line(view);
        try {
            std::string source;
            const std::vector<CWord> words = splitWords(line, source);
            if (words.empty())
                continue;
            CCommand command = parseLine(words);
            command.line = number;
            command.source = source;
            script.commands.push_back(std::move(command));
        } catch (const std::runtime_error& e) {
            throw CScriptError(file + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return script;
}

CScript loadScript(const std::string& path)
{
    // On some platforms a folder can be opened like a file and fails only when read, hence the
    // separate test for one.
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path))
        throw CScriptError("cannot read the script \"" + path + "\"");
    std::stringstream text;
    // Copying an empty file sets the fail state of the receiving stream, not of the file. Only the
    // file's own bad state is tested after this, so an empty script is accepted and has no
    // commands.
    text << in.rdbuf();
    if (in.bad())
        throw CScriptError("cannot read the script \"" + path + "\"");
    return parseScript(text.str(), path);
}

void controlPixel(const std::string& object, const std::string& control, unsigned width, unsigned height, int& x,
                  int& y)
{
    CRefPtr<Brak::UI::JUIObject> owner;
    Brak::UI::findUIObject(owner, object);
    CRefPtr<Brak::JNode> node;
    owner->getControl<Brak::JNode>(control.c_str(), node);
    CRefPtr<Brak::JNode> hit = node;
    // A bar is clicked at its base position.
    if (auto* bar = dynamic_cast<Brak::UI::JScrollBar*>(node.get()))
        node = bar->getBaseButton();
    // Comes after the scroll bar's case on purpose: the bar has been swapped for its base button,
    // and that button's layer is what gets hit. A node that is neither bar nor button must be a
    // path itself.
    if (auto* button = dynamic_cast<Brak::UI::JButton*>(node.get()))
        button->getLayerNode(hit);
    pathPixel(hit.get(), "control " + quoted(control), width, height, x, y);
}

void tableRowPixel(const std::string& object, const std::string& table, int row, unsigned width, unsigned height,
                   int& x, int& y)
{
    CRefPtr<Brak::UI::JUIObject> owner;
    Brak::UI::findUIObject(owner, object);
    CRefPtr<Brak::UI::JScrollTable> widget;
    owner->getControl<Brak::UI::JScrollTable>(table.c_str(), widget);
    // Rows are counted from 0 among the visible ones, so with 10 visible rows 9 is the last one
    // accepted. In cell mode the buttons lie row after row: row 2 of a table with 4 columns starts
    // at button 8.
    const int rows = widget->getVisibleRows();
    if (row >= rows)
        throw std::runtime_error("row " + std::to_string(row) + " is beyond the " + std::to_string(rows) +
                                 " visible rows of " + quoted(table));
    // Line mode: the row's line; cell mode: its first cell.
    Brak::UI::JButton* button = widget->isLineMode()
                                    ? widget->getLineButtons()[std::size_t(row)].get()
                                    : widget->getCellButtons()[std::size_t(row) * std::size_t(widget->getColumns())].get();
    CRefPtr<Brak::JNode> hit;
    if (button)
        button->getLayerNode(hit);
    pathPixel(hit.get(), "row " + std::to_string(row) + " of " + quoted(table), width, height, x, y);
}

// Reads two kinds of control: a text sheet, whose style switches are removed, and a plain text,
// which is returned as it is. Other controls are an error, not an empty text, so that an expect on
// the wrong control fails with a clear message.
std::string controlText(const std::string& object, const std::string& control)
{
    CRefPtr<Brak::UI::JUIObject> owner;
    Brak::UI::findUIObject(owner, object);
    CRefPtr<Brak::JNode> node;
    owner->getControl<Brak::JNode>(control.c_str(), node);
    if (auto* sheet = dynamic_cast<Brak::JTextSheet*>(node.get())) {
        // The shown text image, else the sheet's own (not drawn yet).
        const CRefPtr<Brak::JPictureSheetImage> shown = sheet->getImage();
        if (const auto* image = dynamic_cast<const Brak::JTextSheetImage*>(shown.get()))
            return plainText(image->text);
        // A sheet without any text image reads as empty, and an expect of "" passes on it.
        return sheet->getTextImage() ? plainText(sheet->getTextImage()->text) : std::string();
    }
    if (auto* text = dynamic_cast<Brak::JText2D*>(node.get()))
        return text->getText();
    throw std::runtime_error("control " + quoted(control) + " shows no text");
}

std::string cellText(const std::string& object, const std::string& table, int row, int column)
{
    CRefPtr<Brak::UI::JUIObject> owner;
    Brak::UI::findUIObject(owner, object);
    CRefPtr<Brak::UI::JScrollTable> widget;
    owner->getControl<Brak::UI::JScrollTable>(table.c_str(), widget);
    // The row is measured against all rows of the table, not just the visible ones as for a click.
    // The same number can thus be valid for expect and refused by select.
    if (row >= widget->getRowCount() || column >= widget->getColumns())
        throw std::runtime_error("cell " + std::to_string(row) + ", " + std::to_string(column) + " is outside the " +
                                 std::to_string(widget->getRowCount()) + " x " + std::to_string(widget->getColumns()) +
                                 " cells of " + quoted(table));
    return widget->getCellText(row, column);
}

// The cap applies to all frames this runner steps, not to one command. The output stream is held
// by reference, as streams cannot be copied, and has to outlive the runner.
CScriptRunner::CScriptRunner(IScriptHost& host, int cap, std::string outDir, std::ostream& out)
    : host(host), cap(cap), outDir(std::move(outDir)), out(out)
{
}

// Does not return: it throws with file, line, command text and reason, as in "a.txt:12: wait 5:
// ...". Callers rely on that and go on without a return of their own.
void CScriptRunner::fail(const CScript& script, const CCommand& command, const std::string& what) const
{
    throw CScriptError(script.file + ":" + std::to_string(command.line) + ": " + command.source + ": " + what);
}

// Plays one frame. The command is passed only so that an error can name the line that asked for
// the frame.
void CScriptRunner::step(const CScript& script, const CCommand& command, bool drawn)
{
    if (quit)
        fail(script, command, "the game quit at frame " + std::to_string(frameCount));
    // Tested before the frame runs: with a cap of 100 the hundredth frame is still played and the
    // call after it fails.
    if (frameCount >= cap)
        fail(script, command, "the cap of " + std::to_string(cap) + " frames is reached");
    // The pilot's keys go out ahead of the frame so that this frame already feels them. The same
    // frame takes up the events queued so far, hence the flag is cleared here.
    pilotKeys(script, command);
    queued = false;
    const IScriptHost::EFrame result = host.frame(drawn || drawAll);
    // A frame reported as quit is not counted. Results other than ran and quit are counted, yet
    // end the game as well.
    if (result != IScriptHost::EFrame::quit)
        ++frameCount;
    // Quitting is not an error at this point, since the last command of a script may well end the
    // game. The error comes when a later command or frame is asked for.
    quit = result != IScriptHost::EFrame::ran;
    if (!quit)
        checkWatch(script);
}

// Compares the speed after each frame with the highest seen since the watch was set. A frame
// without a known speed is passed over and the highest stays as it was.
void CScriptRunner::checkWatch(const CScript& script)
{
    if (!watchOn)
        return;
    const CReading speed = readOrFail(script, watchCommand, EQuantity::speed, "");
    if (!speed.known)
        return;
    if (!watchKnown || speed.value > watchHighest) {
        watchKnown = true;
        watchHighest = speed.value;
        watchHighestFrame = frameCount;
        return;
    }
    // With a highest of 400 and a speed of 320 the drop is 20 percent, and a watch of 20 fails,
    // since reaching the limit is enough. The test for zero avoids a division by it.
    const double drop = watchHighest > 0.0 ? 100.0 * (watchHighest - speed.value) / watchHighest : 0.0;
    if (drop < watchCommand.value)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "at frame %d: %s, %.1f %% below the %.1f km/h of frame %d", frameCount,
                  describeReading(EQuantity::speed, "", speed.value).c_str(), drop, watchHighest, watchHighestFrame);
    // Names the line of the watch command, not the line that was being played when the speed fell.
    fail(script, watchCommand, text);
}

namespace {

// Frames ahead the scripted hand looks: the aircraft keeps turning after a
// key is let go.
constexpr double kLeadFrames = 12.0;
// Within this many degrees of the aim no key is held.
constexpr double kDeadBand = 0.5;

void nameKey(const char* name, int& keycode, int& scancode)
{
    keycode = int(SDL_GetKeyFromName(name));
    scancode = int(SDL_GetScancodeFromName(name));
}

} // namespace

void CScriptRunner::nameAxisKeys()
{
    // The keys are looked up once, and a key code that is set marks this as done. Hold, steer and
    // aim come through here before they press anything, or the host would be sent empty key codes.
    if (pitchAxis.raise.keycode)
        return;
    // Down pulls the nose up; the object right of the nose (a positive
    // bearing) wants the right rudder, which lowers it; Right rolls the
    // object standing right of the canopy toward the top (lowers its roll).
    nameKey("Down", pitchAxis.raise.keycode, pitchAxis.raise.scancode);
    nameKey("Up", pitchAxis.lower.keycode, pitchAxis.lower.scancode);
    nameKey("a", steerAxis.raise.keycode, steerAxis.raise.scancode);
    nameKey("d", steerAxis.lower.keycode, steerAxis.lower.scancode);
    nameKey("Left", rollAxis.raise.keycode, rollAxis.raise.scancode);
    nameKey("Right", rollAxis.lower.keycode, rollAxis.lower.scancode);
}

// Sends an event only when the state changes, so it may be called on every frame. The script's own
// key, down and up commands go straight to the host and do not touch this record.
void CScriptRunner::setKey(CHeldKey& key, bool down)
{
    if (key.down == down)
        return;
    key.down = down;
    host.key(key.keycode, key.scancode, down);
}

// Tells two cases apart: an exception of the host ends the run as an error of the command, while a
// reading that is not known at the moment is handed back for the caller to deal with.
CReading CScriptRunner::readOrFail(const CScript& script, const CCommand& command, EQuantity quantity,
                                   const std::string& object)
{
    CReading reading;
    try {
        reading = host.read(quantity, object);
    } catch (const std::exception& e) {
        fail(script, command, e.what());
    }
    return reading;
}

// An axis that is off is left alone here; its keys are released where it is switched off. Only the
// bearing wraps around, so only it is treated as an angle.
void CScriptRunner::drive(const CScript& script, const CCommand& command, CAxis& axis, EQuantity quantity)
{
    if (!axis.on)
        return;
    driveOn(axis, readOrFail(script, command, quantity, axis.object), quantity == EQuantity::bearingTo);
}

void CScriptRunner::driveOn(CAxis& axis, const CReading& reading, bool angle)
{
    // Lets go of both keys while there is no value. Forgetting the last reading keeps the next
    // rate from being taken across the gap.
    if (!reading.known) {
        axis.known = false;
        setKey(axis.raise, false);
        setKey(axis.lower, false);
        return;
    }
    // Where it will be if the present rate goes on: keys ease off before
    // the aim, not after it.
    double rate = axis.known ? reading.value - axis.last : 0.0;
    // Takes the short way round: from 179 to -179 degrees is a step of 2, not of -358.
    if (angle)
        rate = std::remainder(rate, 360.0);
    // With a target of 10 and a value that went from 4 to 5, the look ahead is 5 + 12 = 17, and
    // the nose is already pushed down although it is still below the target. Going from 4.8 to 5
    // gives 7.4, and it is still raised.
    const double ahead = reading.value + rate * kLeadFrames;
    axis.known = true;
    axis.last = reading.value;
    // The two conditions exclude each other, so the pair is not held together. For a target of 10
    // both keys are up while the look ahead lies between 9.5 and 10.5.
    setKey(axis.raise, ahead < axis.target - kDeadBand);
    setKey(axis.lower, ahead > axis.target + kDeadBand);
}

// Runs ahead of every frame. The aim switches the pitch and steer axes off when it starts, so the
// two drive calls do nothing then and the keys are not set from two sides.
void CScriptRunner::pilotKeys(const CScript& script, const CCommand& command)
{
    drive(script, command, pitchAxis, EQuantity::pitch);
    drive(script, command, steerAxis, EQuantity::bearingTo);
    aimKeys(script, command);
}

namespace {

// "aim": farther off the nose than this (degrees) the aircraft banks and
// pulls; nearer than kAimNear it aims with the stick and the rudder.
constexpr double kAimFar = 15.0;
constexpr double kAimNear = 8.0;
// Nearer than this to the nose the bank stays as it is.
constexpr double kAimOnNose = 1.5;
// Banked within this of the object's side, the pull goes on.
constexpr double kPullWithin = 45.0;

// The pitch axis expects a value that grows when its raise key is held, but pulling the nose up
// makes the object's height above the nose shrink. Turned round, an object 5 degrees above reads
// -5 against a target of 0, and the raise key is pressed.
CReading negated(CReading reading)
{
    reading.value = -reading.value;
    return reading;
}

} // namespace

// Picks one of two ways to fly by the object's angle off the nose: far off it banks and pulls,
// near it uses stick and rudder. The roll axis's on flag remembers the way taken on the last frame
// and serves no other purpose here.
void CScriptRunner::aimKeys(const CScript& script, const CCommand& command)
{
    if (!aimOn)
        return;
    const CReading right = readOrFail(script, command, EQuantity::aimRight, aimObject);
    const CReading up = readOrFail(script, command, EQuantity::aimUp, aimObject);
    if (!right.known || !up.known) {
        for (CAxis* axis : {&pitchAxis, &steerAxis, &rollAxis}) {
            axis->known = false;
            setKey(axis->raise, false);
            setKey(axis->lower, false);
        }
        return;
    }
    const double off = std::hypot(right.value, up.value);
    const bool wasFar = rollAxis.on;
    // Two limits keep the way from flipping back and forth. Coming from far off, 10 degrees still
    // counts as far; coming from near, the same 10 degrees still counts as near.
    const bool far = off > (wasFar ? kAimNear : kAimFar);
    // The two ways feed the axes differently, so the last readings mean nothing after a change.
    // Kept, they would give a false rate on the first frame.
    if (far != wasFar)
        for (CAxis* axis : {&pitchAxis, &steerAxis, &rollAxis})
            axis->known = false;
    rollAxis.on = far;
    if (far) {
        // Bank until the object stands above the canopy, pull while it
        // nearly does; the rudder stays central.
        const CReading roll = readOrFail(script, command, EQuantity::aimRoll, aimObject);
        driveOn(rollAxis, roll, true);
        setKey(pitchAxis.lower, false);
        // At 30 degrees of roll left the aircraft already pulls while it goes on banking; at 60 it
        // only banks. An unknown roll lets the stick go.
        setKey(pitchAxis.raise, roll.known && std::fabs(roll.value) < kPullWithin);
        setKey(steerAxis.raise, false);
        setKey(steerAxis.lower, false);
        return;
    }
    // Near: the stick (Down takes the object down toward the nose) and the
    // rudder aim; the bank follows the object's turn, keeping it straight
    // above or below the nose, until it sits on the nose.
    driveOn(pitchAxis, negated(up), false);
    driveOn(steerAxis, right, false);
    CReading roll = readOrFail(script, command, EQuantity::aimRoll, aimObject);
    // Near the nose, straight below is as good as straight above, so the roll is folded to within
    // 90 degrees: 170 becomes -10 and -120 becomes 60. The bank then takes the shorter way.
    if (roll.known && std::fabs(roll.value) > 90.0)
        roll.value -= std::copysign(180.0, roll.value);
    // So close to the nose a tiny shift of the object swings its roll angle widely, and following
    // it would only rock the wings.
    if (off < kAimOnNose) {
        rollAxis.known = false;
        setKey(rollAxis.raise, false);
        setKey(rollAxis.lower, false);
    } else {
        driveOn(rollAxis, roll, true);
    }
}

// Takes two frames, so that the game sees the press and the release apart. It is always the left
// button, and only the second frame can be the one a picture needs.
void CScriptRunner::clickAt(const CScript& script, const CCommand& command, int x, int y, bool pictureDue)
{
    host.move(x, y);
    host.button(false, true);
    step(script, command, false);
    host.button(false, false);
    step(script, command, pictureDue);
}

void CScriptRunner::until(const CScript& script, const CCommand& c, bool pictureDue)
{
    // The condition is read before the first frame, so one that already holds costs no frame. A
    // count of 3 allows three frames and four readings.
    for (int waited = 0;; ++waited) {
        CReading reading;
        std::string error;
        try {
            reading = host.read(c.quantity, c.object);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty())
            fail(script, c, error);
        if (reading.known && holds(c, reading.value))
            return;
        // The message gives the last reading, or the reason why there was none, so that a near
        // miss can be told from an object that was not there.
        if (waited >= c.count)
            fail(script, c,
                 "not reached after " + std::to_string(c.count) + " frames: " +
                     (reading.known ? describeReading(c.quantity, c.object, reading.value) : reading.why));
        step(script, c, pictureDue);
        if (quit)
            fail(script, c, "the game quit at frame " + std::to_string(frameCount));
    }
}

// Plays one command. Cases that leave by break have sent an event or changed held keys and still
// need a frame, which the flag at the end records. Cases that return have run their own frames or
// need none. A new command must choose the right way out, or its event may never get a frame.
void CScriptRunner::execute(const CScript& script, const CCommand& c, bool pictureDue)
{
    if (quit)
        fail(script, c, "the game quit at frame " + std::to_string(frameCount));
    unsigned width = 0, height = 0;
    switch (c.kind) {
    // Down and up fall into separate frames, as with a click. down and up alone run no frame, so
    // several keys can be changed for the same one.
    case ECommand::key:
        host.key(c.keycode, c.scancode, true);
        step(script, c, false);
        host.key(c.keycode, c.scancode, false);
        step(script, c, pictureDue);
        return;
    case ECommand::down:
    case ECommand::up:
        host.key(c.keycode, c.scancode, c.kind == ECommand::down);
        break;
    case ECommand::type:
        host.text(c.text);
        break;
    case ECommand::move:
        host.move(c.x, c.y);
        break;
    case ECommand::press:
    case ECommand::release:
        host.button(c.right, c.kind == ECommand::press);
        break;
    case ECommand::click:
        clickAt(script, c, c.x, c.y, pictureDue);
        return;
    case ECommand::clickControl:
    case ECommand::moveControl:
    case ECommand::select: {
        host.backBufferSize(width, height);
        int x = 0, y = 0;
        // The place is worked out now, not while parsing, so the control must be on screen
        // already; a waitfor in front sees to that. Lookup errors are rethrown with the script
        // line.
        try {
            if (c.kind == ECommand::select)
                tableRowPixel(c.object, c.control, c.count, width, height, x, y);
            else
                controlPixel(c.object, c.control, width, height, x, y);
        } catch (const std::exception& e) {
            fail(script, c, e.what());
        }
        if (c.kind != ECommand::moveControl) {
            clickAt(script, c, x, y, pictureDue);
            return;
        }
        host.move(x, y);
        break;
    }
    case ECommand::waitfor:
        for (int waited = 0;; ++waited) {
            std::string found;
            try {
                CRefPtr<Brak::UI::JUIObject> object;
                Brak::UI::findUIObject(object, c.object);
                // Drawn means drawn in the current frame, not at some earlier time. The frame
                // count keeps the test from passing before this runner has played a frame.
                if (object->getLastRenderFrame() == Brak::UI::currentFrame() && frameCount > 0)
                    return;
                found = "it was not drawn";
            } catch (const std::exception& e) {
                // A failed lookup is only remembered as the reason, because the object may still
                // come up. until differs here and fails on the first exception.
                found = e.what();
            }
            if (waited >= c.count)
                fail(script, c, "not drawn after " + std::to_string(c.count) + " frames: " + found);
            step(script, c, pictureDue);
            if (quit)
                fail(script, c, "the game quit at frame " + std::to_string(frameCount));
        }
    case ECommand::expect: {
        std::string found;
        try {
            found = c.column < 0 ? controlText(c.object, c.control) : cellText(c.object, c.control, c.count, c.column);
        } catch (const std::exception& e) {
            fail(script, c, e.what());
        }
        if (found != c.text)
            fail(script, c, "the text is \"" + found + "\"");
        return;
    }
    case ECommand::wait:
        // Only the last frame is drawn for a coming picture; the ones before it would be
        // overwritten anyway.
        for (int i = 0; i < c.count; ++i)
            step(script, c, pictureDue && i + 1 == c.count);
        return;
    case ECommand::until:
        until(script, c, pictureDue);
        return;
    case ECommand::shot: {
        const std::string path = (std::filesystem::path(outDir) / c.text).string();
        try {
            host.shot(path);
        } catch (const std::exception& e) {
            fail(script, c, "cannot write the shot \"" + path + "\": " + e.what());
        }
        out << "shot " << c.text << " at frame " << frameCount << "\n";
        return;
    }
    case ECommand::close:
        host.close();
        break;
    case ECommand::hide:
    case ECommand::show:
        try {
            if (c.kind == ECommand::hide)
                host.hide();
            else
                host.show();
        } catch (const std::exception& e) {
            fail(script, c, e.what());
        }
        break;
    case ECommand::during:
        try {
            host.sendDuring(c.load);
        } catch (const std::exception& e) {
            fail(script, c, e.what());
        }
        return;
    case ECommand::signal:
        try {
            host.signalAt(c.count, c.point, c.text);
        } catch (const std::exception& e) {
            fail(script, c, e.what());
        }
        return;
    case ECommand::aim:
        nameAxisKeys();
        // The aim takes the stick and the rudder from "hold" and "steer".
        for (CAxis* axis : {&pitchAxis, &steerAxis, &rollAxis}) {
            // Done for aim off as well, so no key stays down. The target goes back to 0 because a
            // hold may have left another one, and with the roll axis off the aim starts in its
            // near way.
            axis->on = false;
            axis->known = false;
            axis->target = 0.0;
            setKey(axis->raise, false);
            setKey(axis->lower, false);
        }
        aimOn = c.on;
        aimObject = c.object;
        break;
    case ECommand::watch:
        watchOn = c.on;
        // The whole command is kept: its value is the limit, and its line is what a failure names.
        // Setting a watch again starts a new highest speed.
        watchCommand = c;
        watchKnown = false;
        watchHighest = 0.0;
        return;
    case ECommand::hold:
    case ECommand::steer: {
        const bool pitch = c.kind == ECommand::hold;
        CAxis& axis = pitch ? pitchAxis : steerAxis;
        nameAxisKeys();
        // Ends a running aim first and releases all three axes, or a roll key could stay held with
        // nothing left to release it. Without an aim the other axis is not touched, so hold and
        // steer can work together.
        if (aimOn) {
            aimOn = false;
            for (CAxis* other : {&pitchAxis, &steerAxis, &rollAxis}) {
                other->on = false;
                setKey(other->raise, false);
                setKey(other->lower, false);
            }
        }
        axis.on = c.on;
        axis.target = pitch ? c.value : 0.0;
        axis.object = c.object;
        axis.known = false;
        if (!c.on) {
            setKey(axis.raise, false);
            setKey(axis.lower, false);
        }
        break;
    }
    }
    queued = true;
}

// Plays the signal commands at the head of the script and stops at the first other command. The
// index is kept, so a later run starts behind them and does not ask for the same signals twice.
void CScriptRunner::runLeadingSignals(const CScript& script)
{
    for (; leadingSignals < script.commands.size() && script.commands[leadingSignals].kind == ECommand::signal;
         ++leadingSignals)
        execute(script, script.commands[leadingSignals], false);
}

void CScriptRunner::run(const CScript& script)
{
    const std::vector<CCommand>& commands = script.commands;
    // due[i]: a shot (or the end's picture) comes after command i before
    // any command that surely runs a frame.
    std::vector<bool> due(commands.size());
    bool pending = pictureAtEnd;
    // Walks backwards, carrying the need for a picture to the commands before a shot. For a click,
    // "wait 2" and a shot, the wait is marked and clears the need, so the click's frames are not
    // drawn for it. An until passes the need on to the command before it as well, since it may run
    // no frame.
    for (std::size_t i = commands.size(); i-- > 0;) {
        due[i] = pending;
        if (commands[i].kind == ECommand::shot)
            pending = true;
        else if (runsAFrame(commands[i]))
            pending = false;
    }
    for (std::size_t i = leadingSignals; i < commands.size(); ++i)
        execute(script, commands[i], due[i]);
    // Events of the last lines still get their frame.
    if (queued && !quit && !commands.empty())
        step(script, commands.back(), pictureAtEnd);
}

// Words a reading for failure messages, with one decimal. Prompt and mission state are rounded to
// whole numbers, the same way holds() compares them.
std::string describeReading(EQuantity quantity, const std::string& object, double value)
{
    char number[48];
    std::snprintf(number, sizeof number, "%.1f", value);
    switch (quantity) {
    case EQuantity::speed:
        return std::string("speed ") + number + " km/h";
    case EQuantity::height:
        return std::string("height ") + number + " m";
    case EQuantity::pitch:
        return std::string("pitch ") + number + " degrees";
    case EQuantity::bank:
        return std::string("bank ") + number + " degrees";
    case EQuantity::bearingTo:
        return "bearing to " + object + " " + number + " degrees";
    case EQuantity::headingTo:
        return "heading to " + object + " " + number + " degrees";
    case EQuantity::elevationTo:
        return "elevation to " + object + " " + number + " degrees";
    case EQuantity::heightTo:
        return "height to " + object + " " + number + " m";
    case EQuantity::sightTo:
        return object + " ahead of the bomb view's mark " + number + " m";
    case EQuantity::aimRight:
        return object + " right of the nose " + number + " degrees";
    case EQuantity::aimUp:
        return object + " above the nose " + number + " degrees";
    case EQuantity::aimRoll:
        return object + " off the canopy's top " + number + " degrees";
    case EQuantity::distanceTo:
        return "distance to " + object + " " + number + " m";
    case EQuantity::destroyed:
        return object + (value != 0.0 ? " destroyed" : " not destroyed");
    case EQuantity::prompt:
        return "prompt " + std::to_string(std::lround(value));
    // Leaves the switch so that the line after it answers, which also gives the function a return
    // for a value outside the enumeration.
    case EQuantity::missionState:
        break;
    }
    return "mission state " + std::to_string(std::lround(value));
}

} // namespace gamerun
