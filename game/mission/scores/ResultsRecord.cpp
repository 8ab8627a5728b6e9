/*
 * Combines mission records and converts them to and from the text of the statistics files. write
 * and read build the same keys, so a saved record loads back apart from the fractions lost in
 * rounding. accumulate and mergeBest are two ways to join records, as a sum or as the best of each
 * figure, and sumResultsRecords applies the first over a range. The number helpers hold integer
 * results within the int range, since both long sums and edited text can exceed it.
 */
#include "game/mission/scores/ResultsRecord.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace Scores {

namespace {

// Hand-edited statistics may hold values near the int limits: sums stop there.
int addSaturated(int a, int b)
{
    // Added in 64 bits because signed int overflow is undefined: 2147483647 plus 1 is formed
    // exactly, then cut back to 2147483647.
    const std::int64_t sum = std::int64_t(a) + b;
    return int(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX));
}

void writeLine(std::ostream& out, const std::string& key, int value)
{
    // The CR is written explicitly, so the stream should not translate line ends itself, or each
    // line would get a second CR.
    out << "  " << key << ' ' << value << "\r\n";
    out.flush();
}

void writeEmptyLine(std::ostream& out)
{
    out << "\r\n";
    out.flush();
}

int readKey(const std::map<std::string, std::string>& section, const std::string& key)
{
    const auto it = section.find(key);
    return it != section.end() ? leadingInt(it->second) : 0;
}

} // namespace

int roundToInt(float f)
{
    // NaN fails both range checks below and would reach the cast, which is undefined for it.
    if (std::isnan(f))
        return 0;
    // Compared as double, which holds INT_MAX exactly while float would round it up to 2147483648.
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(double(f));
    if (r >= double(INT_MAX))
        return INT_MAX;
    if (r <= double(INT_MIN))
        return INT_MIN;
    return int(r);
}

int leadingInt(std::string_view text)
{
    std::size_t i = 0;
    // The range from tab to CR also takes in line feed, vertical tab and form feed.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The negative side reaches one further, 2147483648 against 2147483647, so INT_MIN can be read
    // back.
    const std::int64_t limit = negative ? -std::int64_t(INT_MIN) : std::int64_t(INT_MAX);
    std::int64_t magnitude = 0;
    // Capping after each digit keeps the next multiplication by 10 far inside 64 bits, however
    // long the number is. " -12x" goes through 1 and 12, stops at x and gives -12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), limit);
    return int(negative ? -magnitude : magnitude);
}

void CResultsRecord::reset(float initial)
{
    *this = CResultsRecord();
    // Has to follow the assignment, which sets this field to 0 as well.
    initialScores = initial;
}

int CResultsRecord::getBonuses(BonusKind kind) const
{
    return isStockedBonus(kind) ? bonus[std::size_t(numberOf(kind))] : 0;
}

int CResultsRecord::getDestroyed(int category) const
{
    return category >= 0 && category < categoryCount ? destroyed[std::size_t(category)] : 0;
}

int CResultsRecord::getTotal(int category) const
{
    return category >= 0 && category < categoryCount ? total[std::size_t(category)] : 0;
}

void CResultsRecord::accumulate(const CResultsRecord& other)
{
    // Replaced rather than added, so the order of the calls decides which scores remain.
    scores = other.scores;
    for (std::size_t i = 0; i < bonus.size(); ++i)
        bonus[i] = addSaturated(bonus[i], other.bonus[i]);
    for (std::size_t i = 0; i < destroyed.size(); ++i) {
        destroyed[i] = addSaturated(destroyed[i], other.destroyed[i]);
        total[i] = addSaturated(total[i], other.total[i]);
    }
    // A float sum needs no int limit here; roundToInt applies it when the value is written.
    bulletsFired += other.bulletsFired;
    bulletsHit = addSaturated(bulletsHit, other.bulletsHit);
    rocketsFired = addSaturated(rocketsFired, other.rocketsFired);
    rocketsHit = addSaturated(rocketsHit, other.rocketsHit);
    bombsFired = addSaturated(bombsFired, other.bombsFired);
    bombsHit = addSaturated(bombsHit, other.bombsHit);
    torpedoesFired = addSaturated(torpedoesFired, other.torpedoesFired);
    torpedoesHit = addSaturated(torpedoesHit, other.torpedoesHit);
}

void CResultsRecord::mergeBest(const CResultsRecord& other)
{
    // Each figure is compared on its own, so the result may match no single mission: 10 rockets
    // fired with 2 hits merged with 4 fired and 3 hits gives 10 and 3.
    scores = std::max(scores, other.scores);
    for (std::size_t i = 0; i < bonus.size(); ++i)
        bonus[i] = std::max(bonus[i], other.bonus[i]);
    for (std::size_t i = 0; i < destroyed.size(); ++i) {
        destroyed[i] = std::max(destroyed[i], other.destroyed[i]);
        total[i] = std::max(total[i], other.total[i]);
    }
    bulletsFired = std::max(bulletsFired, other.bulletsFired);
    bulletsHit = std::max(bulletsHit, other.bulletsHit);
    rocketsFired = std::max(rocketsFired, other.rocketsFired);
    rocketsHit = std::max(rocketsHit, other.rocketsHit);
    bombsFired = std::max(bombsFired, other.bombsFired);
    bombsHit = std::max(bombsHit, other.bombsHit);
    torpedoesFired = std::max(torpedoesFired, other.torpedoesFired);
    torpedoesHit = std::max(torpedoesHit, other.torpedoesHit);
}

void CResultsRecord::write(std::ostream& out) const
{
    writeLine(out, "scores", roundToInt(scores));
    for (int kind = 0; kind < bonusKindCount; ++kind)
        writeLine(out, "bonus" + std::to_string(kind), bonus[std::size_t(kind)]);
    writeEmptyLine(out);
    // Starts at 1 because category 0 collects the types without a category of their own.
    for (int category = 1; category < categoryCount; ++category) {
        const std::string name = categoryName(category);
        writeLine(out, name, destroyed[std::size_t(category)]);
        writeLine(out, name + "All", total[std::size_t(category)]);
    }
    writeEmptyLine(out);
    writeLine(out, "bulletsFired", roundToInt(bulletsFired));
    writeLine(out, "bulletsHit", bulletsHit);
    writeLine(out, "rocketsFired", rocketsFired);
    writeLine(out, "rocketsHit", rocketsHit);
    writeLine(out, "bombsFired", bombsFired);
    writeLine(out, "bombsHit", bombsHit);
    writeLine(out, "torpedoesFired", torpedoesFired);
    writeLine(out, "torpedoesHit", torpedoesHit);
}

void CResultsRecord::read(const std::map<std::string, std::string>& section)
{
    scores = float(readKey(section, "scores"));
    for (int kind = 0; kind < bonusKindCount; ++kind)
        bonus[std::size_t(kind)] = readKey(section, "bonus" + std::to_string(kind));
    // Starts at 0, unlike write. Text made by write has no keys for category 0, so its counts
    // become 0 instead of keeping old values.
    for (int category = 0; category < categoryCount; ++category) {
        const std::string name = categoryName(category);
        destroyed[std::size_t(category)] = readKey(section, name);
        total[std::size_t(category)] = readKey(section, name + "All");
    }
    bulletsFired = float(readKey(section, "bulletsFired"));
    bulletsHit = readKey(section, "bulletsHit");
    rocketsFired = readKey(section, "rocketsFired");
    rocketsHit = readKey(section, "rocketsHit");
    bombsFired = readKey(section, "bombsFired");
    bombsHit = readKey(section, "bombsHit");
    torpedoesFired = readKey(section, "torpedoesFired");
    torpedoesHit = readKey(section, "torpedoesHit");
}

void sumResultsRecords(const std::vector<CResultsRecord>& records, CResultsRecord& out, int first, int last)
{
    // Clears out before anything is read, so out must not be an element of records.
    out.reset(0.0f);
    first = std::max(first, 0);
    // The size becomes int before the subtraction, so an empty list gives -1 and the loop is
    // skipped. With three records, a range of -2 to 9 becomes 0 to 2, and the scores are those of
    // record 2.
    last = std::min(last, int(records.size()) - 1);
    for (int i = first; i <= last; ++i)
        out.accumulate(records[std::size_t(i)]);
}

} // namespace Scores
