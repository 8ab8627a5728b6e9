/*
 * Shows text messages as a stack of lines that fade out, kept in a ring of kSlots slots with head
 * at the newest. showMessage() cuts a text at line ends and blanks, then showLines() moves the old
 * lines along by the number of new ones, fills the next slots and starts their timers. update()
 * turns each line's fade value into the alpha of its text, shadow and plate. The fade keys are
 * shared between lines and managers, so a change made for one message reaches the others. The free
 * functions at the end act on one global manager and do nothing until it is set.
 */
#include "game/frontend/hud/MessageManager.h"

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/values/FontCharset.h"
#include "engine/ui/image/PSDPath.h"
#include "engine/ui/image/TextSheet.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudText.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using Brak::CRefPtr;
using Brak::CVector3;

// Each line holds its own reference, so after dropSharedFadePath() existing managers go on with
// the old path while the next one made gets a new path.
CRefPtr<Brak::JPath<float>> sharedFadePath;
// Live managers: a change of the shared path's keys makes their fades out
// of date.
std::set<JMessageManager*> liveManagers;
CRefPtr<JMessageManager>& globalManager = Brak::makeExitHeld<CRefPtr<JMessageManager>>();

CRefPtr<Brak::JPath<float>> makeFadePath()
{
    const Brak::CPathKey<float> keys[] = {{0.0f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.0f}};
    return CRefPtr<Brak::JPath<float>>(new Brak::JPath<float>(keys, 3));
}

// The extent of "x" in the template's font; the measuring font is bold for
// every layer weight but 0.
SIZE measureX(const Brak::JTextSheetImage& description)
{
    // Stays 0 by 0 if the device context cannot be made. A width of 0 makes wrapSegment() leave
    // segments whole, and a height of 0 puts all rows at the same place.
    SIZE size{0, 0};
    std::string face;
    int weight = 0;
    bool italic = false;
    float textSize = 0;
    if (!description.styles.empty()) {
        const auto& style = description.styles.front();
        textSize = style.size;
        if (style.face >= 0 && std::size_t(style.face) < description.faces.size()) {
            face = description.faces[std::size_t(style.face)].name;
            weight = description.faces[std::size_t(style.face)].weight;
            italic = description.faces[std::size_t(style.face)].italic;
        }
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return size;
    SetMapMode(dc, MM_TEXT);
    const double rounded = std::nearbyint(double(textSize));
    const int height = std::fabs(rounded) < 1e6 ? int(rounded) : 0;
    HFONT font = CreateFontA(height, 0, 0, 0, weight != 0 ? 700 : 400, italic ? 1 : 0, 0, 0,
                             DWORD(Brak::getFontCharset()), 0, 0, 0, 2, face.c_str());
    if (font) {
        HGDIOBJ previous = SelectObject(dc, font);
        GetTextExtentPoint32A(dc, "x", 1, &size);
        // The font has to be out of the context before it can be deleted.
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return size;
}

CVector3<float> translationOf(const Brak::JNode& node)
{
    const Brak::CMatrix m = node.getTransformSlot().getValueOr(Brak::CMatrix::identity());
    return CVector3<float>(m._41, m._42, m._43);
}

// Replaces only the translation, so scale and rotation survive. The offset is counted from a given
// origin, not from the present place, so repeated moves do not add up.
void placeAt(Brak::JNode& node, const CVector3<float>& origin, float dy)
{
    Brak::CMatrix m = node.getTransformSlot().getValueOr(Brak::CMatrix::identity());
    m._41 = origin.x;
    m._42 = origin.y + dy;
    m._43 = origin.z;
    node.setTransform(m);
}

template <class T>
CRefPtr<T> cloneNode(const T& source)
{
    CRefPtr<Brak::JSceneGraphObject> copy;
    source.clone(copy, nullptr);
    return CRefPtr<T>(dynamic_cast<T*>(copy.get()));
}

} // namespace

// A blank at the end adds no word, but two blanks in a row give an empty word between them, from
// which wrapSegment() restores the second blank.
void splitWords(const std::string& text, std::vector<std::string>& words)
{
    words.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t blank = text.find(' ', pos);
        if (blank == std::string::npos) {
            words.push_back(text.substr(pos));
            break;
        }
        words.push_back(text.substr(pos, blank - pos));
        pos = blank + 1;
    }
}

// CR, LF or the pair CR LF ends one segment. An empty line in the middle is kept as an empty
// segment, while a line end at the very end of the text adds none.
std::vector<std::string> splitSegments(const std::string& text)
{
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            segments.push_back(text.substr(pos));
            break;
        }
        segments.push_back(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    return segments;
}

// Treats each character as charWidth wide. With a width of 8 and a limit of 80, "hello big world"
// needs 120: "hello" takes 40, "big" with its blank makes 72, and "world" would make 120, so it
// starts a second line. A word longer than the limit gets a line of its own and is not cut. The
// 64-bit products keep long texts from overflowing.
std::vector<std::string> wrapSegment(const std::string& segment, int charWidth, int maxWidth)
{
    const long long cw = charWidth;
    if (cw * (long long)segment.size() <= maxWidth)
        return {segment};
    std::vector<std::string> words;
    splitWords(segment, words);
    std::vector<std::string> out;
    long long width = 0;
    for (const std::string& word : words) {
        const long long w = (long long)word.size();
        if (!out.empty() && width + (w + 1) * cw <= maxWidth) {
            out.back() += ' ';
            out.back() += word;
            width += (w + 1) * cw;
        } else {
            out.push_back(word);
            width = w * cw;
        }
    }
    return out;
}

// The scene has to hold Qwerty, Qwerty_shadow and text_back; message_plate is optional.
JMessageManager::JMessageManager(Brak::JScene& scene)
{
    if (scene.hasTransform())
        setTransform(scene.getTransformSlot().getValueOr(Brak::CMatrix::identity()));

    CRefPtr<Brak::JTextSheet> templateSheet;
    scene.find<Brak::JTextSheet>("Qwerty", templateSheet);
    CRefPtr<Brak::JTextSheetImage> description(templateSheet->getTextImage());

    CRefPtr<Brak::JText2D> textTemplate = getText2D(scene, "Qwerty");
    CRefPtr<Brak::JText2D> shadowTemplate = getText2D(scene, "Qwerty_shadow");
    textTemplate->setVisible(false);
    shadowTemplate->setVisible(false);
    // The plate shows only under a line: the template hides, and each copy
    // gets a material of its own to fade.
    CRefPtr<Brak::JPictureSheet> plateTemplate;
    if (scene.namedNodes.count("message_plate")) {
        scene.find<Brak::JPictureSheet>("message_plate", plateTemplate);
        plateTemplate->setVisible(false);
        if (Brak::JMaterial2* material = plateTemplate->getMaterial())
            material->setDuplicateOnClone(true);
        plateOrigin = translationOf(*plateTemplate);
    }

    CRefPtr<Brak::JPSDPath> area;
    scene.find<Brak::JPSDPath>("text_back", area);
    const Brak::CBoundingBox<float>& bounds = area->getBounds();
    areaWidth = bounds.max.x - bounds.min.x;
    areaHeight = bounds.max.y - bounds.min.y;
    const double rounded = std::nearbyint(double(areaWidth));
    maxWidth = std::fabs(rounded) < 1e9 ? int(rounded) : 0;

    if (description)
        charSize = measureX(*description);

    textOrigin = translationOf(*textTemplate);
    shadowOrigin = translationOf(*shadowTemplate);

    if (!sharedFadePath)
        sharedFadePath = makeFadePath();

    // Every plate is drawn before every text.
    if (plateTemplate)
        for (CMessageLine& line : lines) {
            line.plate = cloneNode(*plateTemplate);
            Brak::addAndAttach(*this, line.plate.get());
        }
    for (CMessageLine& line : lines) {
        line.text = cloneNode(*textTemplate);
        line.shadow = cloneNode(*shadowTemplate);
        line.text->setText("");
        line.shadow->setText("");
        line.text->setVisible(true);
        line.shadow->setVisible(true);
        Brak::addAndAttach(*this, line.shadow.get());
        Brak::addAndAttach(*this, line.text.get());
        line.timer = new Brak::JAlpha(1, kLineTime, kLineTime);
        line.timer->setSineEase(true);
        line.path = sharedFadePath;
        line.fade = new Brak::JPathInterpolator<float>(line.timer.get(), line.path.get());
    }
    liveManagers.insert(this);
}

JMessageManager::~JMessageManager()
{
    // Leaves the set first, so that another manager's showLines() cannot reach lines being taken
    // apart. Each fade is released before the path and timer it was built from.
    liveManagers.erase(this);
    for (CMessageLine& line : lines) {
        line.text = nullptr;
        line.shadow = nullptr;
        line.plate = nullptr;
        line.reserved = 0;
        line.fade = nullptr;
        line.path = nullptr;
        line.timer = nullptr;
    }
}

Brak::JPath<float>* JMessageManager::getSharedFadePath() { return sharedFadePath.get(); }

void JMessageManager::dropSharedFadePath() { sharedFadePath = nullptr; }

void JMessageManager::update()
{
    JGroup::update();
    updateColours();
}

void JMessageManager::place(CMessageLine& line, int row)
{
    const float dy = float(charSize.cy) * float(row);
    placeAt(*line.text, textOrigin, dy);
    placeAt(*line.shadow, shadowOrigin, dy);
    if (line.plate)
        placeAt(*line.plate, plateOrigin, dy);
}

void JMessageManager::showMessage(const std::string& text, DWORD colour)
{
    std::vector<std::string> all;
    for (const std::string& segment : splitSegments(text))
        for (std::string& line : wrapSegment(segment, charSize.cx, maxWidth))
            all.push_back(std::move(line));
    if (all.empty())
        return;
    // With more lines than slots, the first ones are dropped and the end of the message is kept.
    if (all.size() > std::size_t(kSlots))
        all.erase(all.begin(), all.end() - kSlots);
    showLines(all, colour);
}

void JMessageManager::showLines(const std::vector<std::string>& newLines, DWORD colour)
{
    const int n = int(std::min<std::size_t>(newLines.size(), kSlots));
    if (n == 0)
        return;
    // The results are not used; the timers are evaluated here before their times are read below.
    for (CMessageLine& line : lines)
        line.timer->getValue();

    const Brak::JAlpha& newest = *lines[std::size_t(head)].timer;
    const int remaining = std::max(0, newest.getIncreasingAlphaDuration() - newest.getTime());
    // Of the slots about to be reused, this one holds the youngest line. If its time is not up,
    // the ring is full, and the old lines are aged by the time the new ones add.
    const Brak::JAlpha& taken = *lines[std::size_t((head + n) % kSlots)].timer;
    const bool full = taken.getTime() < taken.getIncreasingAlphaDuration();

    // Goes back from the newest line. The second remainder keeps the index from being negative:
    // with 4 slots, head 0 and i 1 give -1, then 3. This must run before head moves, or the new
    // lines would be shifted and aged too.
    for (int i = 0; i < kSlots; ++i) {
        CMessageLine& line = lines[std::size_t(((head - i) % kSlots + kSlots) % kSlots)];
        place(line, i + n);
        if (full)
            line.timer->setTime(line.timer->getTime() + n * kLineTime);
    }

    // All lines of one message get the same duration: kLineTime for each of them plus what the
    // newest old line has left.
    const int total = n * kLineTime + remaining;
    // Puts the fade key 1000 before the end, as a share of the duration: a total of 5000 gives
    // 0.8, and 10000 gives 0.9.
    const float fadeKey = 1.0f - 1000.0f / float(total);
    // Filled from the last line to the first, so that the message's first line ends up at head and
    // in row 0.
    for (int k = n - 1; k >= 0; --k) {
        head = (head + 1) % kSlots;
        CMessageLine& line = lines[std::size_t(head)];
        line.text->setText(newLines[std::size_t(k)]);
        line.shadow->setText(newLines[std::size_t(k)]);
        line.text->setColour(colour);
        line.shadow->setColour(colour);
        line.timer->setTime(0);
        line.timer->setIncreasingAlphaDuration(total);
        if (line.path && line.path->getKeys().size() > 1) {
            line.path->changeKeys()[1].time = fadeKey;
            // Each fade that uses the changed path is given it again, in this manager and in the
            // other live ones.
            for (JMessageManager* manager : liveManagers)
                for (CMessageLine& other : manager->lines)
                    if (other.path == line.path)
                        other.fade->setPath(other.path.get());
        }
        place(line, k);
    }
}

void JMessageManager::updateColours()
{
    for (CMessageLine& line : lines) {
        const DWORD current = line.text->getColourSlot().getValueOr(0xFFFFFFFFu);
        const float fade = line.fade->getValue();
        const double scaled = std::clamp(double(fade) * 255.0, 0.0, 255.0);
        // Rounds to the nearest step, so a fade of 0.5 gives 127.5 and then 128. The text keeps
        // its colour but not the alpha passed to showLines(), and the shadow turns black.
        const DWORD a = DWORD(std::lround(scaled));
        line.text->setColour((a << 24) | (current & 0xFFFFFFu));
        line.shadow->setColour(a << 24);
        if (line.plate) {
            line.plate->setVisible(a != 0);
            setNodeAlpha(*line.plate, float(a) / 255.0f);
        }
    }
}

// Moves each timer to the end of its duration and applies the colours at once, without waiting for
// update(). A message shown right after it has no remaining time to add.
void JMessageManager::hideAll()
{
    for (CMessageLine& line : lines)
        line.timer->setTime(line.timer->getIncreasingAlphaDuration());
    updateColours();
}

void JMessageManager::setFadesRunning(bool running)
{
    for (CMessageLine& line : lines)
        line.timer->setRunning(running);
}

// The global pointer holds a reference to the manager. Passing null releases it and turns the
// calls below into no-ops.
void setMessageManager(JMessageManager* manager) { globalManager = manager; }

JMessageManager* getMessageManager() { return globalManager.get(); }

void showMessage(const std::string& text, DWORD colour)
{
    if (globalManager)
        globalManager->showMessage(text, colour);
}

void skipMessageFades()
{
    if (globalManager)
        globalManager->hideAll();
}

void setMessageFadesRunning(bool running)
{
    if (globalManager)
        globalManager->setFadesRunning(running);
}
