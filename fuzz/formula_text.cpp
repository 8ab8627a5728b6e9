// Mission formulas over arbitrary text: the input is the inside of a
// formula section, parsed, copied and evaluated (the copy too) against an
// empty mission state.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/MissionState.h"
#include "game/objects/base/GameObject.h"

#include <cstdint>
#include <string>

namespace {

class CNoResults : public IMissionResults {
public:
    void addObjectsTotal(int, int) override {}
    void countWeaponHit(int) override {}
    void scoreHit(int, bool) override {}
    void scoreDestroyed(int, bool) override {}
    void scoreHitOur(int) override {}
    void scoreDestrOur(int) override {}
    int pickBonusKind(bool) override { return 6; }
    void addBonus(int) override {}
    void countWeaponFired(int, float) override {}
    float usePowerGun(float) override { return 0.0f; }
};

// A running mission with no objects, flags, counters or events.
class CEmptyMission : public IMissionState {
public:
    JGameObject* playerAircraft() override { return nullptr; }
    JGameObject* findObject(const std::string&) override { return nullptr; }
    bool cheatOn(int) override { return false; }
    IMissionResults& results() override { return noResults; }
    void addClockClient(IClockClient*, int) override {}
    void removeClockClient(IClockClient*, int) override {}
    Brak::JGroup* group() override { return root.get(); }
    void addObject(JGameObject*) override {}
    const std::vector<Brak::CRefPtr<JGameObject>>& objects() override { return noObjects; }
    int difficulty() override { return 1; }
    int gameTimeMs() override { return 10000; }
    void broadcastExplosion(const Brak::CVector3<float>&, float, float, float, JGameObject*) override {}
    IRoadNetwork* roads() override { return nullptr; }
    int flag(const std::string&) override { return 0; }
    int counter(const std::string&) override { return 0; }
    CMissionCircle missionCircle() override { return {}; }
    int missionState() override { return 3; }
    bool eventResult(const std::string&) override { return false; }
    bool isRemovedName(const std::string&) override { return false; }
    float gameTime() override { return 10.0f; }
    bool hasMissionTimer() override { return false; }

private:
    CNoResults noResults;
    std::vector<Brak::CRefPtr<JGameObject>> noObjects;
    Brak::CRefPtr<Brak::JGroup> root{new Brak::JGroup()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CEmptyMission mission;
    setMissionState(&mission);
    const std::string text = "{ " + std::string(reinterpret_cast<const char*>(data), size) + "\n}";
    CStructuredDataText reader;
    try {
        reader.init(text.data(), text.size());
        reader.enterSection();
        Brak::CRefPtr<JFormula> formula(new JFormula(reader));
        reader.leaveSection();
        formula->evaluate();
        Brak::CRefPtr<JCondition> copy = formula->copyCondition();
        copy->evaluateCondition();
    } catch (const CStructuredDataText::exception&) {
    }
    setMissionState(nullptr);
    return 0;
}
