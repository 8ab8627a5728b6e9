// missioncheck <game folder> <mission file> [--time <s>]
//
// Mounts the game folder as the game does and reads the mission file's
// "objectives", "failure", the "formula" of each event in "events" and the
// objects' "born" and "die" conditions, refusing what the game refuses. The
// header keys and the rest of the object sections are passed over. Then it
// reads the game folder's files through the start's own readers, in the
// start's order, refusing what the start refuses: the locale's settings,
// the program's texts and the loading screen (readProgramFiles), the
// loading pictures' sets, the scoring rules with the tables of equipment,
// aircraft, vehicles and objects that name its types, the ordnance caps,
// the intro's name, and the menu's set-up itself (StartMenu::checkMenuSetUp,
// with no device): the tree, the texts of its missions, the aircraft lists
// with their aircraft, the gallery with its texts and models, the control
// names and the pictures of the tree's groups (readMenuFiles, game/frontend/
// menu/MissionFiles.h), then the menu's layout with the pictures, effect and
// translations it names, the binding of its pages and the menu's sounds.
// Each formula is evaluated against a mission with no objects at the given
// game time and printed as an indented tree, each node with its value. An
// error names its file, and the line where the start's does; each ends the
// tool with status 1.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Group.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/ui/image/FatalFileError.h"
#include "game/frontend/loading/SplashSets.h"
#include "game/frontend/menu/MissionFiles.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/mission/formula/EmptyMission.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/objects/base/GameObject.h"
#include "platform/win32/PrintableText.h"
#include "tools/common/ToolMain.h"
#include "tools/psdview/Viewer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

void printUsage(std::ostream& out)
{
    out << "usage: missioncheck <game folder> <mission file> [--time <s>]\n"
           "Prints the mission's objectives, failure and event formulas as trees with their\n"
           "values against a mission with no objects at game time <s> (default 0); checks the\n"
           "game folder's mission files as the game's start does.\n";
}

// The node's value in the field of its kind.
std::string valueOf(const JFormula& node, char kind)
{
    char buffer[32];
    switch (kind) {
    case 'F':
        std::snprintf(buffer, sizeof buffer, "%g", double(node.floatValue));
        return buffer;
    case 'I':
        return std::to_string(node.intValue);
    case 'S':
        return "\"" + node.text + "\"";
    default:
        return node.boolValue ? "true" : "false";
    }
}

// The kind of argument i of a keyword (B for words not in the table).
char argumentKind(const std::string& keyword, std::size_t i)
{
    const CFormulaKeyword* entry = findFormulaKeyword(keyword);
    if (!entry)
        return 'B';
    const std::string fixed = entry->fixed;
    const std::string repeated = entry->repeated;
    if (i < fixed.size())
        return fixed[i];
    return repeated.empty() ? 'B' : repeated[(i - fixed.size()) % repeated.size()];
}

void printTree(std::ostream& out, const JFormula& node, char kind, int indent)
{
    out << std::string(std::size_t(indent) * 2, ' ');
    if (node.keyword.empty())
        out << platform::printableText(valueOf(node, kind)) << "\n";
    else
        out << node.keyword << " " << platform::printableText(valueOf(node, kind)) << "\n";
    for (std::size_t i = 0; i < node.arguments.size(); ++i)
        printTree(out, *node.arguments[i], argumentKind(node.keyword, i), indent + 1);
}

// Passes over the section the reader stands at, braces balanced.
void skipSection(CStructuredDataText& reader)
{
    reader.enterSection();
    reader.skipToSectionEnd();
    reader.leaveSection();
}

Brak::CRefPtr<JFormula> readFormulaSection(CStructuredDataText& reader, bool condition)
{
    reader.enterSection();
    Brak::CRefPtr<JFormula> formula = condition ? readConditionFormula(reader) : Brak::CRefPtr<JFormula>(new JFormula(reader));
    reader.leaveSection();
    return formula;
}

using TitledFormulas = std::vector<std::pair<std::string, Brak::CRefPtr<JFormula>>>;

// Passes over the section the reader stands at, reading the objects'
// "born" and "die" conditions in it (at any depth) as the game reads them.
void readObjectConditions(CStructuredDataText& reader, const std::string& owner, TitledFormulas& formulas)
{
    reader.enterSection();
    std::string last = owner;
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart()) {
            readObjectConditions(reader, last, formulas);
        } else if (reader.getToken() == "born" || reader.getToken() == "die") {
            const std::string title = reader.readString() + " " + owner;
            if (reader.atSectionStart())
                formulas.emplace_back(title, readFormulaSection(reader, true));
        } else {
            last = reader.readString();
        }
    }
    reader.leaveSection();
}

// The titled formulas of the file, in file order.
TitledFormulas readMissionFormulas(CStructuredDataText& reader)
{
    TitledFormulas formulas;
    std::string last;
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart()) {
            readObjectConditions(reader, last, formulas);
        } else if (reader.isToken("objectives") || reader.isToken("failure")) {
            std::string title = reader.readString();
            formulas.emplace_back(std::move(title), readFormulaSection(reader, true));
        } else if (reader.enterSectionIf("events")) {
            while (!reader.atSectionEnd()) {
                const std::string name = reader.readString();
                reader.enterSection();
                while (!reader.atSectionEnd()) {
                    if (reader.atSectionStart())
                        skipSection(reader);
                    else if (reader.isToken("formula")) {
                        reader.nextToken();
                        formulas.emplace_back("event " + name, readFormulaSection(reader, false));
                    } else
                        reader.nextToken();
                }
                reader.leaveSection();
            }
            reader.leaveSection();
        } else {
            last = reader.readString();
        }
    }
    return formulas;
}

// A picture that does not read ends the reads with the start's error (no box).
void noBox(const std::string&) {}

// The start's files, in the start's order, each error naming its own file.
void readStartFiles(const std::string& gameFolder)
{
    viewer::installUi();
    Brak::UI::setFatalFileErrorHandler(&noBox);
    try {
        readProgramFiles(gameFolder);
        CSplashSets::load();
        // The scoring rules, and the tables whose objects name its types.
        Scores::registerScoreTypes();
        loadStartTables(gameStartTables());
        // The intro's, as a start with the intro on reads it.
        readIntroVideoName();
        StartMenu::checkMenuSetUp();
    } catch (const Brak::UI::CFatalFileError& e) {
        throw std::runtime_error(e.what());
    }
}

int run(const std::vector<std::string>& args, std::ostream& out)
{
    if (args.size() != 2 && args.size() != 4)
        throw tool::CUsageError("");
    float seconds = 0.0f;
    if (args.size() == 4) {
        if (args[2] != "--time")
            throw tool::CUsageError("unknown option \"" + args[2] + "\"");
        const std::string& text = args[3];
        const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(seconds))
            throw tool::CUsageError("--time wants seconds, got \"" + text + "\"");
    }
    if (!viewer::mountGameFolder(args[0]))
        throw std::runtime_error("\"" + args[0] + "\" has no Media, data####.bpk or Storage to mount");
    readStartFiles(args[0]);

    // Then the mission's.
    tool::concerning(args[1]);
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, args[1], nullptr);
    CStructuredDataText reader(file.get());
    const auto formulas = readMissionFormulas(reader);
    tool::concerning("");

    CEmptyMission mission(seconds);
    setMissionState(&mission);
    for (const auto& [title, formula] : formulas) {
        formula->evaluate();
        out << platform::printableText(title) << " " << (formula->boolValue ? "true" : "false") << "\n";
        printTree(out, *formula, 'B', 1);
    }
    setMissionState(nullptr);
    viewer::unmountAll();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("missioncheck", argc, argv, &printUsage,
        [](const std::vector<std::string>& args) { return run(args, std::cout); }, std::cout, std::cerr);
}
