#include "game/mission/scores/ScoresDescription.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace Scores {

namespace {

constexpr const char* bonusKindNames[bonusKindCount] = {"maneuver", "sgmissile", "powerweapon",
                                                        "powergun", "life",      "skull"};
constexpr const char* categoryNames[categoryCount] = {"none",      "fighter", "bomber", "battleship",
                                                      "transship", "object",  "base"};

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        x = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
        y = (y >= 'A' && y <= 'Z') ? char(y - 'A' + 'a') : y;
        if (x != y)
            return false;
    }
    return true;
}

// A mission inheriting another shares its table instead of copying it:
// the objects are layers (a block appends its own entries to the layers it
// inherits) and the type names a persistent tree (a registration copies the
// path to its name and shares the rest). A chain of missions thus holds
// what each block gives, and a mission's whole table is put together only
// when it is selected.
struct CObjectLayer {
    const CObjectLayer* base = nullptr;
    std::size_t first = 0; // the table index of own[0]
    std::vector<CObjectScore> own;
};

// A treap node: ordered by name without case, a max-heap by priority.
struct CNameNode {
    const CNameNode* left = nullptr;
    const CNameNode* right = nullptr;
    std::uint64_t priority = 0;
    const std::string* name = nullptr; // as first registered
    int index = 0;
    CObjectScore entry; // objects[index]
};

// A stored mission: its values (the objects and names of values stay empty)
// and its shared table.
struct CStoredSettings {
    CMissionScoreSettings values;
    const CObjectLayer* objects = nullptr;
    const CNameNode* names = nullptr;

    std::size_t objectCount() const { return objects ? objects->first + objects->own.size() : 0; }
};

struct CScoreTables {
    std::map<std::string, CStoredSettings, Brak::CNoCaseLess> missions;
    CMissionScoreSettings current;
    // What the stored missions share; kept until the table is emptied.
    std::deque<CObjectLayer> layers;
    std::deque<CNameNode> nameNodes;
    std::deque<std::string> names;
    std::uint64_t nextPriority = 0;
    // The file the table was read from.
    std::string fileName;

    void clearStored()
    {
        missions.clear();
        layers.clear();
        nameNodes.clear();
        names.clear();
        nextPriority = 0;
    }
};

CScoreTables& tables()
{
    static CScoreTables t;
    return t;
}

// A well-mixed priority from a counter (splitmix64).
std::uint64_t mixPriority(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

const CNameNode* makeNode(const CNameNode& node)
{
    CScoreTables& t = tables();
    t.nameNodes.push_back(node);
    return &t.nameNodes.back();
}

// The tree with name registered to index and entry; the given tree stays.
const CNameNode* insertName(const CNameNode* node, const std::string& name, int index, const CObjectScore& entry)
{
    const Brak::CNoCaseLess less;
    if (!node) {
        CScoreTables& t = tables();
        t.names.push_back(name);
        return makeNode({nullptr, nullptr, mixPriority(t.nextPriority++), &t.names.back(), index, entry});
    }
    CNameNode copy = *node;
    if (less(name, *node->name)) {
        const CNameNode* left = insertName(node->left, name, index, entry);
        if (left->priority > node->priority) {
            copy.left = left->right;
            CNameNode top = *left;
            top.right = makeNode(copy);
            return makeNode(top);
        }
        copy.left = left;
    } else if (less(*node->name, name)) {
        const CNameNode* right = insertName(node->right, name, index, entry);
        if (right->priority > node->priority) {
            copy.right = right->left;
            CNameNode top = *right;
            top.left = makeNode(copy);
            return makeNode(top);
        }
        copy.right = right;
    } else {
        copy.index = index;
        copy.entry = entry;
    }
    return makeNode(copy);
}

const CNameNode* findName(const CNameNode* node, std::string_view name)
{
    const Brak::CNoCaseLess less;
    while (node) {
        if (less(name, *node->name))
            node = node->left;
        else if (less(*node->name, name))
            node = node->right;
        else
            return node;
    }
    return nullptr;
}

void addNames(const CNameNode* node, std::map<std::string, int, Brak::CNoCaseLess>& out)
{
    // In order, so every name goes in at the end; the depth is the tree's.
    while (node) {
        addNames(node->left, out);
        out.emplace_hint(out.end(), *node->name, node->index);
        node = node->right;
    }
}

// The stored mission's whole settings.
CMissionScoreSettings resolve(const CStoredSettings& stored)
{
    CMissionScoreSettings out = stored.values;
    std::vector<const CObjectLayer*> chain;
    for (const CObjectLayer* layer = stored.objects; layer; layer = layer->base)
        chain.push_back(layer);
    out.objects.reserve(stored.objectCount());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        out.objects.insert(out.objects.end(), (*it)->own.begin(), (*it)->own.end());
    addNames(stored.names, out.typeNames);
    return out;
}

// Scores are kept and saved as ints: an amount must fit one (the
// largest float below 2^31).
constexpr float scoreLimit = 2147483520.0f;

void readOptionalAmount(CStructuredDataText& reader, const char* key, float& out)
{
    reader.readOptionalFloatInRange(key, -scoreLimit, scoreLimit, out);
}

// At "=": consumes it and reads the name after it into base.
bool readBaseName(CStructuredDataText& reader, std::string& base)
{
    if (!reader.atDataElement() || reader.getToken() != "=")
        return false;
    reader.nextToken();
    reader.readStringInto(base);
    return true;
}

// The block's own objects go to layer (made on the table the mission
// inherits) and their names to the mission's tree.
void readObjects(CStructuredDataText& reader, CObjectLayer& layer, CStoredSettings& settings)
{
    std::string typeName, base, category;
    while (!reader.atSectionEnd()) {
        reader.readStringInto(typeName);
        CObjectScore entry;
        // A name not yet known counts as type 0: the zero entry that the
        // first block of the chain put there.
        if (readBaseName(reader, base))
            if (const CNameNode* found = findName(settings.names, base))
                entry = found->entry;
        if (reader.atSectionStart()) {
            reader.enterSection();
            if (reader.readOptionalString("category", category))
                entry.category = categoryFromName(category);
            readOptionalAmount(reader, "destr", entry.destr);
            readOptionalAmount(reader, "destrOur", entry.destrOur);
            readOptionalAmount(reader, "hit", entry.hit);
            readOptionalAmount(reader, "hitOur", entry.hitOur);
            reader.leaveSection();
        }
        layer.own.push_back(entry);
        settings.names = insertName(settings.names, typeName, int(layer.first + layer.own.size() - 1), entry);
    }
}

void readSettingsBlock(CStructuredDataText& reader, CStoredSettings& stored)
{
    CMissionScoreSettings& settings = stored.values;
    readOptionalAmount(reader, "initialScores", settings.initialScores);
    readOptionalAmount(reader, "bulletCost", settings.bulletCost);
    readOptionalAmount(reader, "timeCost", settings.timeCost);
    if (reader.enterSectionIf("maxBonuses")) {
        std::string kindName;
        while (!reader.atSectionEnd()) {
            reader.readStringInto(kindName);
            int value = 0;
            // The cap feeds counters of the 0..999 range.
            reader.readIntInRange(kindName.c_str(), 0, maxBonusCount, value);
            const BonusKind kind = bonusKindFromName(kindName);
            if (kind != BonusKind::None)
                settings.maxBonuses[std::size_t(numberOf(kind))] = value;
        }
        reader.leaveSection();
    }
    settings.restricted.fill(false);
    if (reader.enterSectionIf("restrictedBonuses")) {
        std::string kindName;
        while (!reader.atSectionEnd()) {
            reader.readStringInto(kindName);
            const BonusKind kind = bonusKindFromName(kindName);
            if (kind != BonusKind::None)
                settings.restricted[std::size_t(numberOf(kind))] = true;
        }
        reader.leaveSection();
    }
    // The block's layer starts with its zero type.
    CScoreTables& t = tables();
    CObjectLayer& layer = t.layers.emplace_back();
    layer.base = stored.objects;
    layer.first = stored.objectCount();
    layer.own.push_back(CObjectScore{});
    stored.objects = &layer;
    if (reader.enterSectionIf("objects")) {
        readObjects(reader, layer, stored);
        reader.leaveSection();
    }
}

} // namespace

CObjectScore CMissionScoreSettings::object(int type) const
{
    if (type < 0 || std::size_t(type) >= objects.size())
        return {};
    return objects[std::size_t(type)];
}

BonusKind bonusKindFromName(std::string_view name)
{
    for (int number = 0; number < bonusKindCount; ++number)
        if (equalNoCase(name, bonusKindNames[number]))
            return bonusKindFrom(number);
    return BonusKind::None;
}

int categoryFromName(std::string_view name)
{
    for (int category = 1; category < categoryCount; ++category)
        if (equalNoCase(name, categoryNames[category]))
            return category;
    return 0;
}

const char* categoryName(int category)
{
    return category >= 0 && category < categoryCount ? categoryNames[category] : categoryNames[0];
}

void loadScoresDescription(CStructuredDataText& reader)
{
    CScoreTables& t = tables();
    t.clearStored();
    t.current = CMissionScoreSettings();
    t.fileName = reader.getFileName();

    // The last "_default" read becomes current once the reading ends, an
    // error included.
    std::optional<CStoredSettings> defaults;
    try {
        reader.expectKeyword("missions");
        reader.enterSection();
        std::string name, base;
        while (!reader.atSectionEnd()) {
            reader.readStringInto(name);
            CStoredSettings settings;
            if (readBaseName(reader, base)) {
                const auto it = t.missions.find(base);
                if (it != t.missions.end())
                    settings = it->second;
            }
            if (reader.atSectionStart()) {
                reader.enterSection();
                readSettingsBlock(reader, settings);
                reader.leaveSection();
            }
            if (equalNoCase(name, "_default"))
                defaults = settings;
            t.missions.insert_or_assign(name, std::move(settings));
        }
        // The reader stands on the section's "}": what follows stays unread.
    } catch (...) {
        if (defaults)
            t.current = resolve(*defaults);
        throw;
    }
    if (defaults)
        t.current = resolve(*defaults);
}

void loadScoresDescription(const std::string& fileName)
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, fileName, nullptr);
    CStructuredDataText reader(file.get());
    loadScoresDescription(reader);
}

void clearMissionScoreTable() { tables().clearStored(); }

const CMissionScoreSettings& getCurrentScoreSettings() { return tables().current; }

void selectScoreSettings(const std::string& missionName)
{
    CScoreTables& t = tables();
    const auto it = t.missions.find(missionName);
    t.current = it != t.missions.end() ? resolve(it->second) : CMissionScoreSettings();
}

std::optional<CMissionScoreSettings> findMissionScoreSettings(const std::string& missionName)
{
    const auto& missions = tables().missions;
    const auto it = missions.find(missionName);
    if (it == missions.end())
        return std::nullopt;
    return resolve(it->second);
}

std::size_t missionScoreTableSize() { return tables().missions.size(); }

std::size_t storedScoreRecords()
{
    const CScoreTables& t = tables();
    std::size_t entries = 0;
    for (const CObjectLayer& layer : t.layers)
        entries += layer.own.size();
    return entries + t.nameNodes.size();
}

void registerScoreTypes()
{
    setScoreTypeLookup(&getScoreOType);
    setScoreTypeCheck(&isScoreOTypeName, &scoreTypeTableFile);
}

bool isScoreOTypeName(const std::string& typeName)
{
    const auto& names = tables().current.typeNames;
    return names.empty() || names.count(typeName) != 0;
}

const std::string& scoreTypeTableFile() { return tables().fileName; }

int getScoreOType(const std::string& typeName)
{
    const auto& names = tables().current.typeNames;
    const auto it = names.find(typeName);
    return it != names.end() ? it->second : 0;
}

} // namespace Scores
