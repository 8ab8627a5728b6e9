/*
 * Hashes the lattice cells around a point through shared tables, blends the corner contributions
 * into gradient noise, and builds octave sums and cloud density on top. Calls that evaluate noise
 * first make sure the tables are drawn; then Axis turns each coordinate into two cells, two
 * offsets and a blend factor for the masked functions. The tables, the pending flag and the
 * exponent cache are unguarded file-wide state. latticeNoise4 goes another way and derives its
 * values from a jumped generator.
 */
#include "engine/core/math/Noise.h"

#include "engine/core/math/Random.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Brak {

namespace {

constexpr int B = noiseCells;
// A multiple of the 256-cell period, so adding it leaves the masked cell numbers unchanged while
// lifting inputs down to -4096 to zero or above.
constexpr float N = 4096.0f;

NoiseTables tables;
bool pending = true;

// fBm exponents frequency^-H for frequency = lacunarity^i.
constexpr int maxOctaves = 9;
float exponents[maxOctaves + 1];
float exponentH = 0;
float exponentLacunarity = 0;
bool exponentsValid = false;

// Drawing takes 1791 numbers from the shared generator (256 cells times 6, plus 255 for the
// shuffle), so the place of the first noise call affects all later random numbers of a seeded run.
void ensureTables()
{
    if (pending)
        initNoise();
}

// Gives steps of 1/256 from -1 to 255/256; 512 divides 32768, so the remainder favours no step. A
// draw of 41 gives (41 - 256) / 256 = -0.83984375.
float gradientDraw() { return static_cast<float>((Brak::rand() % (B + B)) - B) / B; }

// Unit length; a zero vector stays zero.
template <int D>
void normalizeGradient(float (&v)[D])
{
    float lengthSq = 0;
    for (float c : v)
        lengthSq += c * c;
    const float length = std::sqrt(lengthSq);
    for (float& c : v)
        c = length != 0 ? c / length : 0.0f;
}

// round(v - 0.49999988) in double: the integer part for v >= 0. Exact for
// every finite float. Below 2^51 adding and taking away 1.5 * 2^52 rounds
// the same way (to nearest, ties to even) without the library call, which
// saves and restores the floating-point environment on every use.
double latticeCell(float v)
{
    // Taking away slightly less than one half keeps whole numbers off the ties: 4097 becomes
    // 4096.50000012 and rounds to 4097, whereas 4096.5 would go to the even 4096.
    const double x = static_cast<double>(v) - static_cast<double>(0.49999988f);
    if (std::fabs(x) < 2251799813685248.0) {
        // The sum lies between 2^52 and 2^53, where neighbouring doubles are 1 apart, so the
        // addition itself rounds. Relaxed floating-point modes that cancel the two operations
        // would break this, here and in noise1.
        constexpr double kShift = 6755399441055744.0;
        return (x + kShift) - kShift;
    }
    return std::nearbyint(x);
}

// The cell number modulo 2^32 (the tables repeat every 256 cells, so the
// higher bits never matter), for cells of any size; 0 for NaN and infinity.
std::uint32_t cellBits(double cell)
{
    if (!std::isfinite(cell))
        return 0;
    // Whole numbers below 2^63 convert exactly; the low 32 bits are the
    // remainder fmod gives.
    if (std::fabs(cell) < 9.2e18)
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(cell));
    const double wrapped = std::fmod(cell, 4294967296.0); // exact
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
}

// Lattice set-up of one coordinate. A coordinate that is not finite has no
// cell: the noise through it is 0.
struct Axis {
    std::uint32_t b0, b1;
    float r0, r1;
    float s;
    bool finite;

    Axis(float c, std::uint32_t mask)
    {
        const float t = c + N;
        finite = std::isfinite(t);
        const double cell = finite ? latticeCell(t) : 0.0;
        // Negative cells wrap correctly because the conversion is modulo 2^32: cell -1 becomes
        // 0xFFFFFFFF and, with mask 255, entry 255.
        b0 = cellBits(cell) & mask;
        // The neighbour wraps with the same mask, so the last cell of a period blends into the
        // first and the noise tiles without a seam.
        b1 = (b0 + 1) & mask;
        r0 = finite ? static_cast<float>(static_cast<double>(t) - cell) : 0.0f;
        r1 = r0 - 1.0f;
        // The slope of 3r^2 - 2r^3 is 0 at both ends, so neighbouring cells meet without a crease.
        // For c = 0.25, r0 is 0.25, r1 is -0.75 and s is 0.0625 * 2.5 = 0.15625.
        s = r0 * r0 * (3.0f - 2.0f * r0);
    }
};

float lerp(float t, float a, float b) { return a + t * (b - a); }

// Needs drawn tables and a mask of at most 255. Each corner gives the dot product of its gradient
// and the offset from that corner to the point; the blend runs along x, then y. On a lattice point
// only the corner with zero offset has weight, hence the result 0.
float noise2Masked(const float point[2], std::uint32_t mask)
{
    const Axis x(point[0], mask), y(point[1], mask);
    if (!x.finite || !y.finite)
        return 0.0f;
    const auto& p = tables.p;
    const std::uint32_t i = p[x.b0], j = p[x.b1];
    // Both p[...] and the y cell are at most 255, so the index reaches 510 at most and stays
    // inside the 514 entries; the repeated part of p saves a second mask.
    const std::uint32_t b00 = p[i + y.b0], b10 = p[j + y.b0], b01 = p[i + y.b1], b11 = p[j + y.b1];
    auto at = [](std::uint32_t b, float rx, float ry) { return rx * tables.g2[b][0] + ry * tables.g2[b][1]; };
    const float a = lerp(x.s, at(b00, x.r0, y.r0), at(b10, x.r1, y.r0));
    const float b = lerp(x.s, at(b01, x.r0, y.r1), at(b11, x.r1, y.r1));
    return lerp(y.s, a, b);
}

// Extends the two-dimensional hash by adding the z cell to the hashed x and y value, without
// another lookup in p. That sum can reach 510, which is why g3 is repeated past entry 255 too.
float noise3Masked(const float point[3], std::uint32_t maskX, std::uint32_t maskY, std::uint32_t maskZ)
{
    const Axis x(point[0], maskX), y(point[1], maskY), z(point[2], maskZ);
    if (!x.finite || !y.finite || !z.finite)
        return 0.0f;
    const auto& p = tables.p;
    const std::uint32_t i = p[x.b0], j = p[x.b1];
    const std::uint32_t b00 = p[i + y.b0], b10 = p[j + y.b0], b01 = p[i + y.b1], b11 = p[j + y.b1];
    auto at = [](std::uint32_t b, float rx, float ry, float rz) {
        const float* q = tables.g3[b];
        return rx * q[0] + ry * q[1] + rz * q[2];
    };
    auto face = [&](std::uint32_t bz, float rz) {
        const float a = lerp(x.s, at(b00 + bz, x.r0, y.r0, rz), at(b10 + bz, x.r1, y.r0, rz));
        const float b = lerp(x.s, at(b01 + bz, x.r0, y.r1, rz), at(b11 + bz, x.r1, y.r1, rz));
        return lerp(y.s, a, b);
    };
    const float c = face(z.b0, z.r0);
    const float d = face(z.b1, z.r1);
    return lerp(z.s, c, d);
}

// Fills all ten exponents when H or the lacunarity changed.
void prepareExponents(float H, float lacunarity)
{
    // The comparison is exact. Callers that alternate between two parameter sets recompute all the
    // powers each time, and a NaN parameter never matches.
    if (exponentsValid && H == exponentH && lacunarity == exponentLacunarity)
        return;
    float frequency = 1.0f;
    for (float& e : exponents) {
        e = std::pow(frequency, -H);
        frequency *= lacunarity;
    }
    exponentH = H;
    exponentLacunarity = lacunarity;
    exponentsValid = true;
}

// Octaves clamped to [0, 9] (NaN -> 0), split into whole octaves and the rest.
struct Octaves {
    int whole;
    float remainder;

    explicit Octaves(float octaves)
    {
        // NaN is caught first because std::clamp would hand it through and converting it to int is
        // undefined. An input of 2.75 gives whole = 2 and remainder = 0.75.
        const float clamped = std::isnan(octaves) ? 0.0f : std::clamp(octaves, 0.0f, static_cast<float>(maxOctaves));
        whole = static_cast<int>(clamped);
        remainder = clamped - static_cast<float>(whole);
    }
};

struct Point3 {
    float v[3];

    void scale(float s)
    {
        for (float& c : v)
            c *= s;
    }
};

// Offsets of the lattice points that can lie within 1.4 of the local point.
constexpr LatticeRecord latticeRecords[] = {
    {{2.5f, 2.5f, 2.5f, 1.5f}, 3279704869u, 1079814685u},
    {{3.0f, 3.0f, 3.0f, 2.0f}, 3233871397u, 82344413u},
    {{3.5f, 3.5f, 3.5f, 2.5f}, 2832898341u, 2979695005u},
    {{2.5f, 2.5f, 3.5f, 1.5f}, 3797183061u, 1980195673u},
    {{3.0f, 3.0f, 4.0f, 2.0f}, 746675541u, 3003340569u},
    {{3.5f, 3.5f, 4.5f, 2.5f}, 1706250325u, 1973521113u},
    {{2.5f, 2.5f, 4.5f, 1.5f}, 3415455365u, 3793107669u},
    {{3.0f, 3.0f, 5.0f, 2.0f}, 3585866117u, 4171109013u},
    {{2.5f, 3.5f, 2.5f, 1.5f}, 749437669u, 1654676173u},
    {{3.0f, 4.0f, 3.0f, 2.0f}, 3048629733u, 2742483597u},
    {{3.5f, 4.5f, 3.5f, 2.5f}, 3713419493u, 3525565005u},
    {{2.0f, 3.0f, 3.0f, 1.0f}, 1189317397u, 1106144585u},
    {{2.5f, 3.5f, 3.5f, 1.5f}, 2894970389u, 609087753u},
    {{3.0f, 4.0f, 4.0f, 2.0f}, 2516381973u, 3611276489u},
    {{3.5f, 4.5f, 4.5f, 2.5f}, 103883797u, 579057801u},
    {{2.0f, 3.0f, 4.0f, 1.0f}, 2736876357u, 3902074309u},
    {{2.5f, 3.5f, 4.5f, 1.5f}, 4182961733u, 2705282437u},
    {{3.0f, 4.0f, 5.0f, 2.0f}, 276394309u, 2604137797u},
    {{2.5f, 4.5f, 2.5f, 1.5f}, 2452456101u, 4058468221u},
    {{3.0f, 5.0f, 3.0f, 2.0f}, 3836650917u, 4133797693u},
    {{2.0f, 4.0f, 3.0f, 1.0f}, 543715029u, 3794808569u},
    {{2.5f, 4.5f, 3.5f, 1.5f}, 3359957461u, 661750457u},
    {{3.0f, 5.0f, 4.0f, 2.0f}, 463885525u, 1140135545u},
    {{2.0f, 4.0f, 4.0f, 1.0f}, 711668485u, 727448693u},
    {{2.5f, 4.5f, 4.5f, 1.5f}, 3381327365u, 4288885813u},
    {{3.0f, 5.0f, 5.0f, 2.0f}, 4116691205u, 2565385205u},
    {{3.5f, 2.5f, 2.5f, 1.5f}, 1285747369u, 2871563314u},
    {{4.0f, 3.0f, 3.0f, 2.0f}, 4085035433u, 3923220210u},
    {{4.5f, 3.5f, 3.5f, 2.5f}, 879718569u, 57792946u},
    {{3.0f, 2.0f, 3.0f, 1.0f}, 2999759001u, 1399883486u},
    {{3.5f, 2.5f, 3.5f, 1.5f}, 3497394073u, 3358571934u},
    {{4.0f, 3.0f, 4.0f, 2.0f}, 1193823897u, 935736414u},
    {{4.5f, 3.5f, 4.5f, 2.5f}, 1977851289u, 3975408414u},
    {{3.0f, 2.0f, 4.0f, 1.0f}, 1688348297u, 3521298314u},
    {{3.5f, 2.5f, 4.5f, 1.5f}, 304285065u, 3646696010u},
    {{4.0f, 3.0f, 5.0f, 2.0f}, 261940361u, 3784889610u},
    {{3.0f, 3.0f, 2.0f, 1.0f}, 697882217u, 2502137314u},
    {{3.5f, 3.5f, 2.5f, 1.5f}, 1235539305u, 4017383586u},
    {{4.0f, 4.0f, 3.0f, 2.0f}, 730453097u, 1801485154u},
    {{4.5f, 4.5f, 3.5f, 2.5f}, 3729249129u, 799526434u},
    {{2.5f, 2.5f, 2.5f, 0.5f}, 902379609u, 1779434894u},
    {{3.0f, 3.0f, 3.0f, 1.0f}, 1470154585u, 3548122190u},
    {{3.5f, 3.5f, 3.5f, 1.5f}, 1581340249u, 728716046u},
    {{4.0f, 4.0f, 4.0f, 2.0f}, 3903513945u, 2359941582u},
    {{4.5f, 4.5f, 4.5f, 2.5f}, 2514318425u, 1374396558u},
    {{2.5f, 2.5f, 3.5f, 0.5f}, 1816613449u, 189348666u},
    {{3.0f, 3.0f, 4.0f, 1.0f}, 1458729289u, 570062330u},
    {{3.5f, 3.5f, 4.5f, 1.5f}, 2169933897u, 1511977146u},
    {{4.0f, 4.0f, 5.0f, 2.0f}, 443789129u, 3262557050u},
    {{2.5f, 2.5f, 4.5f, 0.5f}, 2267288889u, 87805990u},
    {{3.0f, 3.0f, 5.0f, 1.0f}, 2288108601u, 3107258086u},
    {{3.5f, 3.5f, 5.5f, 1.5f}, 1028158265u, 2899144102u},
    {{3.0f, 4.0f, 2.0f, 1.0f}, 197429545u, 1886613074u},
    {{3.5f, 4.5f, 2.5f, 1.5f}, 1703659561u, 3969732882u},
    {{4.0f, 5.0f, 3.0f, 2.0f}, 2280392489u, 3151131602u},
    {{2.5f, 3.5f, 2.5f, 0.5f}, 1683103513u, 816926462u},
    {{3.0f, 4.0f, 3.0f, 1.0f}, 2597383705u, 372073918u},
    {{3.5f, 4.5f, 3.5f, 1.5f}, 2966994201u, 2090908798u},
    {{4.0f, 5.0f, 4.0f, 2.0f}, 2238286873u, 2395689790u},
    {{2.5f, 3.5f, 3.5f, 0.5f}, 2388094217u, 2506651050u},
    {{3.0f, 4.0f, 4.0f, 1.0f}, 3465923593u, 1239466090u},
    {{3.5f, 4.5f, 4.5f, 1.5f}, 1028467465u, 2470202154u},
    {{4.0f, 5.0f, 5.0f, 2.0f}, 1232964105u, 2419791338u},
    {{2.5f, 3.5f, 4.5f, 0.5f}, 1604199417u, 4226640790u},
    {{3.0f, 4.0f, 5.0f, 1.0f}, 43717369u, 1819585110u},
    {{3.5f, 4.5f, 5.5f, 1.5f}, 4227924473u, 3775605014u},
    {{2.5f, 4.5f, 2.5f, 0.5f}, 2954040793u, 2925227118u},
    {{3.0f, 5.0f, 3.0f, 1.0f}, 2779325657u, 1345557294u},
    {{3.5f, 5.5f, 3.5f, 1.5f}, 2240295897u, 2574449134u},
    {{2.5f, 4.5f, 3.5f, 0.5f}, 685152201u, 4161356826u},
    {{3.0f, 5.0f, 4.0f, 1.0f}, 3390584521u, 1876205274u},
    {{3.5f, 5.5f, 4.5f, 1.5f}, 2559759817u, 1140013466u},
    {{2.5f, 4.5f, 4.5f, 0.5f}, 2966307513u, 3115145990u},
    {{3.0f, 5.0f, 5.0f, 1.0f}, 3522851257u, 4253985222u},
    {{4.5f, 2.5f, 2.5f, 1.5f}, 2166106365u, 1448674955u},
    {{5.0f, 3.0f, 3.0f, 2.0f}, 1092924413u, 2226493515u},
    {{4.0f, 2.0f, 3.0f, 1.0f}, 2628238253u, 2359186471u},
    {{4.5f, 2.5f, 3.5f, 1.5f}, 2959677101u, 2932189671u},
    {{5.0f, 3.0f, 4.0f, 2.0f}, 2668065197u, 3598532519u},
    {{4.0f, 2.0f, 4.0f, 1.0f}, 1868588637u, 351018947u},
    {{4.5f, 2.5f, 4.5f, 1.5f}, 1703055709u, 1376795011u},
    {{5.0f, 3.0f, 5.0f, 2.0f}, 2519841885u, 3735065411u},
    {{4.0f, 3.0f, 2.0f, 1.0f}, 3333509053u, 2338627579u},
    {{4.5f, 3.5f, 2.5f, 1.5f}, 4179696317u, 134300091u},
    {{5.0f, 4.0f, 3.0f, 2.0f}, 2038293949u, 3233948539u},
    {{3.5f, 2.5f, 2.5f, 0.5f}, 2437731949u, 3046362775u},
    {{4.0f, 3.0f, 3.0f, 1.0f}, 2913038701u, 2571252823u},
    {{4.5f, 3.5f, 3.5f, 1.5f}, 2475887725u, 904976919u},
    {{5.0f, 4.0f, 4.0f, 2.0f}, 773957485u, 358596567u},
    {{3.5f, 2.5f, 3.5f, 0.5f}, 3265230109u, 3304061747u},
    {{4.0f, 3.0f, 4.0f, 1.0f}, 1568727069u, 3328320755u},
    {{4.5f, 3.5f, 4.5f, 1.5f}, 3585035037u, 464555699u},
    {{5.0f, 4.0f, 5.0f, 2.0f}, 3861558813u, 3533387891u},
    {{3.5f, 2.5f, 4.5f, 0.5f}, 2876707021u, 3810779151u},
    {{4.0f, 3.0f, 5.0f, 1.0f}, 3513797581u, 3555429839u},
    {{4.5f, 3.5f, 5.5f, 1.5f}, 359040717u, 1739291535u},
    {{4.0f, 4.0f, 2.0f, 1.0f}, 2787004797u, 2970726187u},
    {{4.5f, 4.5f, 2.5f, 1.5f}, 2471648381u, 1549705451u},
    {{5.0f, 5.0f, 3.0f, 2.0f}, 875784061u, 3221213867u},
    {{3.5f, 3.5f, 2.5f, 0.5f}, 2658507821u, 1684619975u},
    {{4.0f, 4.0f, 3.0f, 1.0f}, 3630855981u, 3089823879u},
    {{4.5f, 4.5f, 3.5f, 1.5f}, 3317453357u, 1444736583u},
    {{5.0f, 5.0f, 4.0f, 2.0f}, 2439720237u, 402596871u},
    {{3.0f, 3.0f, 3.0f, 0.0f}, 2816824285u, 805837475u},
    {{3.5f, 3.5f, 3.5f, 0.5f}, 2436234973u, 3559150691u},
    {{4.0f, 4.0f, 4.0f, 1.0f}, 3398674909u, 3565997603u},
    {{4.5f, 4.5f, 4.5f, 1.5f}, 1325290717u, 1325500387u},
    {{5.0f, 5.0f, 5.0f, 2.0f}, 427163613u, 2705490339u},
    {{3.0f, 3.0f, 4.0f, 0.0f}, 2694357901u, 3534327935u},
    {{3.5f, 3.5f, 4.5f, 0.5f}, 896343693u, 1228033599u},
    {{4.0f, 4.0f, 5.0f, 1.0f}, 3472791949u, 3961736191u},
    {{4.5f, 4.5f, 5.5f, 1.5f}, 944575629u, 490506687u},
    {{3.5f, 4.5f, 2.5f, 0.5f}, 1492759021u, 1644337911u},
    {{4.0f, 5.0f, 3.0f, 1.0f}, 968805613u, 93561015u},
    {{4.5f, 5.5f, 3.5f, 1.5f}, 127985645u, 679798391u},
    {{3.0f, 4.0f, 3.0f, 0.0f}, 3679317405u, 171821011u},
    {{3.5f, 4.5f, 3.5f, 0.5f}, 2206914717u, 3374076307u},
    {{4.0f, 5.0f, 4.0f, 1.0f}, 4187276189u, 511122259u},
    {{4.5f, 5.5f, 4.5f, 1.5f}, 2020322973u, 2014192915u},
    {{3.0f, 4.0f, 4.0f, 0.0f}, 469221709u, 3748270767u},
    {{3.5f, 4.5f, 4.5f, 0.5f}, 1171553357u, 2435326063u},
    {{4.0f, 5.0f, 5.0f, 1.0f}, 908998477u, 780037679u},
    {{4.5f, 2.5f, 2.5f, 0.5f}, 2935324817u, 2236143988u},
    {{5.0f, 3.0f, 3.0f, 1.0f}, 2210240401u, 3576228404u},
    {{5.5f, 3.5f, 3.5f, 1.5f}, 1913040529u, 1964391156u},
    {{4.5f, 2.5f, 3.5f, 0.5f}, 3296762625u, 91579840u},
    {{5.0f, 3.0f, 4.0f, 1.0f}, 1714405889u, 2886535808u},
    {{5.5f, 3.5f, 4.5f, 1.5f}, 1959782657u, 37613376u},
    {{4.5f, 2.5f, 4.5f, 0.5f}, 342890097u, 3035502412u},
    {{5.0f, 3.0f, 5.0f, 1.0f}, 2681032049u, 3932819468u},
    {{4.5f, 3.5f, 2.5f, 0.5f}, 1370190161u, 3102484324u},
    {{5.0f, 4.0f, 3.0f, 1.0f}, 3416311889u, 613140516u},
    {{5.5f, 4.5f, 3.5f, 1.5f}, 3285655377u, 791193828u},
    {{4.0f, 3.0f, 3.0f, 0.0f}, 2187901121u, 1391273968u},
    {{4.5f, 3.5f, 3.5f, 0.5f}, 2552242113u, 2675580080u},
    {{5.0f, 4.0f, 4.0f, 1.0f}, 3699934913u, 2597343600u},
    {{5.5f, 4.5f, 4.5f, 1.5f}, 1185017281u, 1840236080u},
    {{4.0f, 3.0f, 4.0f, 0.0f}, 1732540465u, 2413878908u},
    {{4.5f, 3.5f, 4.5f, 0.5f}, 755363633u, 2199201596u},
    {{5.0f, 4.0f, 5.0f, 1.0f}, 3387450929u, 2329849852u},
    {{4.5f, 4.5f, 2.5f, 0.5f}, 537457169u, 1775085908u},
    {{5.0f, 5.0f, 3.0f, 1.0f}, 3860564241u, 320395796u},
    {{4.0f, 4.0f, 3.0f, 0.0f}, 239439233u, 69747424u},
    {{4.5f, 4.5f, 3.5f, 0.5f}, 3185980545u, 4138715040u},
    {{5.0f, 5.0f, 4.0f, 1.0f}, 2767707009u, 3824192608u},
    {{4.0f, 4.0f, 4.0f, 0.0f}, 1733992689u, 970330732u},
    {{4.5f, 4.5f, 4.5f, 0.5f}, 1792104433u, 4006865708u},
    {{5.0f, 5.0f, 5.0f, 1.0f}, 1646857969u, 2371290092u},
};

static_assert(std::size(latticeRecords) == 148);

} // namespace

std::span<const LatticeRecord> latticeNoiseRecords() { return latticeRecords; }

// Redraws even when tables exist. From seed 1 the draws 41, 18467 and 6334 give g1[0] = -215/256
// and, before normalising, g2[0] = (-221/256, -66/256). Reordering the draws would change the
// noise of a seeded run.
void initNoise()
{
    for (int i = 0; i < B; ++i) {
        tables.p[i] = static_cast<std::uint32_t>(i);
        tables.g1[i] = gradientDraw();
        float v2[2];
        for (float& c : v2)
            c = gradientDraw();
        normalizeGradient(v2);
        std::copy(std::begin(v2), std::end(v2), tables.g2[i]);
        float v3[3];
        for (float& c : v3)
            c = gradientDraw();
        normalizeGradient(v3);
        std::copy(std::begin(v3), std::end(v3), tables.g3[i]);
    }
    // Each step only swaps two entries, so p remains a permutation whatever is drawn.
    for (int i = B - 1; i > 0; --i) {
        const int j = Brak::rand() % B;
        std::swap(tables.p[i], tables.p[j]);
    }
    // Has to run upwards: for k = 256 and 257 the source is the copy written at k = 0 and 1, so
    // entries 512 and 513 repeat entries 0 and 1.
    for (int k = 0; k < B + 2; ++k) {
        tables.p[B + k] = tables.p[k];
        tables.g1[B + k] = tables.g1[k];
        std::copy(std::begin(tables.g2[k]), std::end(tables.g2[k]), tables.g2[B + k]);
        std::copy(std::begin(tables.g3[k]), std::end(tables.g3[k]), tables.g3[B + k]);
    }
    pending = false;
}

// Only marks the tables stale and does not reseed the generator. Getting the same noise again
// takes Brak::srand with the same seed before the next noise call.
void resetNoise()
{
    pending = true;
    exponentsValid = false;
}

const NoiseTables& noiseTables()
{
    ensureTables();
    return tables;
}

float noise1(float x)
{
    ensureTables();
    // The Axis set-up below, for cells that fit 32 bits.
    const float t = x + N;
    const double shifted = static_cast<double>(t) - static_cast<double>(0.49999988f);
    // NaN and infinity fail this comparison and fall through to Axis, which makes them 0, so the
    // short path needs no finiteness test. Its arithmetic has to stay the same as in Axis.
    if (std::fabs(shifted) < 2147483648.0) {
        constexpr double kShift = 6755399441055744.0;
        const double cell = (shifted + kShift) - kShift;
        const std::uint32_t b0 = static_cast<std::uint32_t>(static_cast<std::int64_t>(cell)) & (B - 1);
        const std::uint32_t b1 = (b0 + 1) & (B - 1);
        const float r0 = static_cast<float>(static_cast<double>(t) - cell);
        const float r1 = r0 - 1.0f;
        const float s = r0 * r0 * (3.0f - 2.0f * r0);
        return lerp(s, r0 * tables.g1[tables.p[b0]], r1 * tables.g1[tables.p[b1]]);
    }
    const Axis a(x, B - 1);
    if (!a.finite)
        return 0.0f;
    const float u = a.r0 * tables.g1[tables.p[a.b0]];
    const float v = a.r1 * tables.g1[tables.p[a.b1]];
    return lerp(a.s, u, v);
}

float noise2(const float point[2])
{
    ensureTables();
    return noise2Masked(point, B - 1);
}

float noise3(const float point[3])
{
    ensureTables();
    return noise3Masked(point, B - 1, B - 1, B - 1);
}

// A mask above 255 would index past the tables.
float noise2Periodic(const float point[2], std::uint32_t mask)
{
    ensureTables();
    // Keeps the low eight bits: 15 stays 15 and repeats every 16 units, while 256 becomes 0 and
    // puts every corner in cell 0.
    return noise2Masked(point, mask & (B - 1));
}

float noise3Periodic(const float point[3], std::uint32_t maskX, std::uint32_t maskY, std::uint32_t maskZ)
{
    ensureTables();
    return noise3Masked(point, maskX & (B - 1), maskY & (B - 1), maskZ & (B - 1));
}

// The tables are drawn even for zero dimensions, when point is not read. Coordinates past the
// third are ignored.
float noise(const float point[], std::uint32_t dimensions)
{
    ensureTables();
    switch (dimensions) {
    case 0:
        return 0.0f;
    case 1:
        return noise1(point[0]);
    case 2:
        return noise2(point);
    default:
        return noise3(point);
    }
}

// Frequency 4 sums the octaves at 4, 2 and 1 with weights 1/4, 1/2 and 1. A frequency that is NaN
// or below 1 skips the loop and gives 0.
float turbulence(const float point[3], float frequency)
{
    ensureTables();
    if (std::isinf(frequency))
        return 0.0f; // would never halve below 1
    float sum = 0.0f;
    for (float f = frequency; f >= 1.0f; f *= 0.5f) {
        const float scaled[3] = {point[0] * f, point[1] * f, point[2] * f};
        sum += std::fabs(noise3(scaled)) / f;
    }
    return sum;
}

float turbulence2Periodic(const float point[2], float frequency)
{
    ensureTables();
    if (std::isinf(frequency))
        return 0.0f;
    float sum = 0.0f;
    bool summed = false;
    std::uint32_t mask = B - 1;
    // Halving the mask along with f keeps one period for the whole sum: at frequency 4 the octaves
    // repeat after 256/4, 128/2 and 64/1, each 64 units.
    for (float f = frequency; f >= 1.0f; f *= 0.5f, mask >>= 1) {
        const float scaled[2] = {point[0] * f, point[1] * f};
        sum += noise2Masked(scaled, mask) / f;
        summed = true;
    }
    return summed ? std::clamp(sum, -1.0f, 1.0f) : sum;
}

// Maps the turbulence to [0, 1], takes it from cover and bends the excess e by a power curve that
// is 0 at e = 0 and 1 at e = cover. With cover 0.6, t = -0.2 and sharpness 0.5, e is 0.2 and the
// result about 0.129 / 0.340 = 0.38.
float cloudCover(const float point[2], float frequency, float cover, float sharpness)
{
    const float t = turbulence2Periodic(point, frequency);
    const float e = std::max(cover - (t + 1.0f) * 0.5f, 0.0f);
    const float denominator = 1.0f - std::pow(sharpness, cover);
    // Sharpness 1 or cover 0 would make the quotient below 0/0.
    if (denominator == 0.0f)
        return cover > 0.0f ? e / cover : 0.0f; // the limit as sharpness -> 1
    return (1.0f - std::pow(sharpness, e)) / denominator;
}

// Each octave samples noise3 at the point scaled once more by the lacunarity, weighted by its
// cached exponent. With octaves = 2.5, octaves 0 and 1 count in full and octave 2 by half, so the
// sum has no jump as octaves varies.
float fBm(const float point[3], float H, float lacunarity, float octaves)
{
    ensureTables();
    prepareExponents(H, lacunarity);
    const Octaves o(octaves);
    Point3 p{{point[0], point[1], point[2]}};
    float value = 0.0f;
    int i = 0;
    for (; i < o.whole; ++i) {
        value += noise3(p.v) * exponents[i];
        p.scale(lacunarity);
    }
    if (o.remainder != 0.0f)
        value += o.remainder * noise3(p.v) * exponents[i];
    return value;
}

float multifractal(const float point[3], float H, float lacunarity, float octaves, float offset)
{
    ensureTables();
    prepareExponents(H, lacunarity);
    const Octaves o(octaves);
    Point3 p{{point[0], point[1], point[2]}};
    // The neutral start of a product; with zero octaves it is also the result.
    float value = 1.0f;
    int i = 0;
    for (; i < o.whole; ++i) {
        value *= offset * exponents[i] * noise3(p.v);
        p.scale(lacunarity);
    }
    if (o.remainder != 0.0f)
        value += o.remainder * noise3(p.v) * exponents[i];
    return value;
}

float hybridMultifractal(const float point[3], float H, float lacunarity, float octaves, float offset)
{
    ensureTables();
    prepareExponents(H, lacunarity);
    const Octaves o(octaves);
    Point3 p{{point[0], point[1], point[2]}};
    // This octave stands outside the loop because it sets the starting weight; it counts even when
    // octaves is 0.
    float result = (noise3(p.v) + offset) * exponents[0];
    float weight = result;
    p.scale(lacunarity);
    int i = 1;
    for (; i < o.whole; ++i) {
        // The cap stops strong octaves from amplifying later ones, while a small product damps
        // them. With noise 0.1 throughout, offset 0.7, H = 1 and lacunarity 2, the signals 0.8,
        // 0.4 and 0.2 add 0.8, 0.32 and 0.064.
        weight = std::min(weight, 1.0f);
        const float signal = (noise3(p.v) + offset) * exponents[i];
        result += weight * signal;
        weight *= signal;
        p.scale(lacunarity);
    }
    if (o.remainder != 0.0f)
        result += o.remainder * noise3(p.v) * exponents[o.whole];
    return result;
}

// Takes at most 32 rounds: a and k describe 1, 2, 4, ... steps at once, and the set bits of n
// choose which to apply. For n = 2, a = 9765625 and k = 49 * 3126 = 153174 give 9918799, the same
// as two single steps (3174, then 9918799).
std::uint32_t lcgJump(std::uint32_t n)
{
    std::uint32_t a = 3125, k = 49, x = 1;
    for (; n != 0; n >>= 1) {
        if (n & 1)
            x = a * x + k;
        // Needs the old a, so it comes before the squaring: two steps give a * (a * x + k) + k =
        // a^2 * x + k * (a + 1).
        k *= a + 1;
        a *= a;
    }
    return x;
}

float latticeNoise4(const float point[3], float w)
{
    ensureTables(); // like every noise call, even though this one reads no table
    const float scaled[4] = {10.0f * point[0] - 10.0f * w, 10.0f * point[1] - 10.0f * w,
        10.0f * point[2] - 10.0f * w, 20.0f * w};
    double cell[4];
    // The record offsets count from two cells below the point's own cell. Point (0.25, 0, 0) with
    // w = 0 scales to (2.5, 0, 0, 0) and gets cell (0, -2, -2, -2), then half = 1 and local =
    // (3.5, 3, 3, 1).
    for (int c = 0; c < 4; ++c)
        cell[c] = latticeCell(scaled[c]) - 2.0;
    // The strides must match those behind the record multipliers, or a record would no longer
    // reach the state of its own lattice point. The generator has period 2^32, so the unsigned
    // wrap of the index changes nothing.
    const std::uint32_t index =
        cellBits(cell[0]) + 125000000u * cellBits(cell[3]) + 500u * cellBits(cell[2]) + 250000u * cellBits(cell[1]);
    // One jump serves the whole cell; each record goes on from h with a single multiply and add.
    const std::uint32_t h = lcgJump(index);

    // Unskew: x, y and z shift by half the w offset; w itself is halved.
    const float half = static_cast<float>(static_cast<double>(scaled[3]) - cell[3]) * 0.5f;
    float local[4];
    for (int c = 0; c < 3; ++c)
        local[c] = static_cast<float>(static_cast<double>(scaled[c]) - cell[c]) + half;
    local[3] = half;

    float sum = 0.0f, weights = 0.0f;
    for (const LatticeRecord& r : latticeRecords) {
        float d2 = 0.0f;
        for (int c = 0; c < 4; ++c) {
            const float d = r.offset[c] - local[c];
            d2 += d * d;
        }
        // The negated test also skips a NaN distance, so an input that is not finite leaves both
        // sums at 0 and the function returns 0.
        if (!(d2 < 1.96f))
            continue;
        // 0.5102041 is 1 / 1.96, so t falls from 1 at the lattice point to 0 at the cut-off, and
        // points join or leave the blend without a jump. In the example above, the record at (4,
        // 3, 3, 1) has d2 = 0.25, t = 0.872 and k = 0.664.
        const float t = 1.0f - d2 * 0.5102041f;
        const float k = t * t * t;
        const std::uint32_t state = r.multiplier * h + r.increment;
        sum += static_cast<float>(static_cast<double>(state) * 0x1p-32) * k;
        weights += k;
    }
    return weights > 0.0f ? sum / weights : 0.0f;
}

} // namespace Brak
