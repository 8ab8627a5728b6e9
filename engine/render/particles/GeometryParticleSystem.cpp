/*
 * Runs a particle system through its frames: each update advances a private millisecond clock,
 * finds the emission times that fall inside the step and has the geometry emit at them, on the
 * straight blend between the emitter's previous and current matrices. That blend needs the matrix
 * stored by the update before, so the first update after an interruption only anchors. Rendering
 * queues the system, and its draw then runs the material's passes. The hit query's functions share
 * the record from getSegmentQuery, which must be filled before candidates are collected.
 */
#include "engine/render/particles/GeometryParticleSystem.h"

#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/particles/ParticleGeometry.h"
#include "engine/render/particles/ParticleTrail.h"
#include "platform/d3d9/PassProfile.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

// The x, y, z of a matrix's four rows (the emitter's axes and position).
void rowDifference(CMatrix& out, const CMatrix& a, const CMatrix& b)
{
    out = CMatrix::identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][c] - b.m[r][c];
}

// previous + difference x f, row by row; fourth column 0, 0, 0, 1.
CMatrix interpolated(const CMatrix& previous, const CMatrix& difference, float f)
{
    // The axes are blended as plain numbers and not made unit length again: halfway through a
    // quarter turn, (1, 0, 0) and (0, 1, 0) give (0.5, 0.5, 0), of length 0.707.
    CMatrix e = CMatrix::identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            e.m[r][c] = previous.m[r][c] + difference.m[r][c] * f;
    return e;
}

int clampToInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

JParticleSystem::JParticleSystem(int intervalMs, JNode* emitterNode, JParticleGeometry* geometryValue,
    JMaterial2* materialValue)
    : material(materialValue), geometry(geometryValue), interval(intervalMs), emitter(emitterNode)
{
    setFlagBits(0, 2, FlagAssign, FlagSelf);
}

JParticleSystem::~JParticleSystem() = default;

int JParticleSystem::getInterval() const
{
    // Anything below a millisecond would never move the emission time on.
    return std::max(interval.getValueOr(1), 1);
}

void JParticleSystem::validate()
{
    JNode::validate();
    anchored = false;
}

void JParticleSystem::update()
{
    ensureValid();
    const int step = std::max(getFrameElapsed(), 0);
    const int t0 = time;
    // Added as unsigned, so that a sum past the largest int wraps round; signed overflow would be
    // undefined.
    const int t1 = static_cast<int>(static_cast<std::uint32_t>(t0) + static_cast<std::uint32_t>(step));
    time = t1;

    if (!emitting) {
        if (removeWhenDone && (!geometry || geometry->isEmpty())) {
            // Leaving the parent may release the last reference: nothing
            // of this system may be touched afterwards.
            if (JGroup* owner = getParent())
                owner->removeChild(this);
            return;
        }
        // The clock has run on while emission was off. Anchoring anew keeps a later restart from
        // making up the particles of the pause.
        anchored = false;
        return;
    }

    CMatrix e1 = CMatrix::identity();
    if (emitter)
        getFrameMatrix(e1, emitter.get(), this);

    if (!anchored || lastEmitter != emitter.get()) {
        // One interval before the first due time: with t1 200, startTime 0 and interval 50 this
        // gives 150, so the next update emits its first particle at 200. A later startTime of 1000
        // gives 950 and holds emission back until 1000.
        lastEmission = clampToInt(static_cast<std::int64_t>(std::max(startTime, t1)) - getInterval());
        lastEmitter = emitter.get();
        anchored = true;
    } else if (step != 0) {
        if (lastEmission < t1)
            emit(t0, t1, step, e1);
        // Tested after emitting and against the start of the step, in 64 bits because startTime +
        // duration may exceed an int. A negative duration never ends emission.
        if (duration >= 0 && static_cast<std::int64_t>(t0) >= static_cast<std::int64_t>(startTime) + duration)
            emitting = false;
    }
    // Stored only after emit has read the old matrix. The anchoring update stores it too, which
    // gives the first emitting step its starting pose.
    if (emitter)
        previousEmitterMatrix = e1;
}

void JParticleSystem::emit(int t0, int t1, int step, const CMatrix& e1)
{
    if (!geometry)
        return;
    const std::int64_t every = getInterval();
    std::int64_t next = static_cast<std::int64_t>(lastEmission) + every;

    CMatrix difference = CMatrix::identity();
    CVector3<float> carrier;
    if (emitter) {
        rowDifference(difference, e1, previousEmitterMatrix);
        const CVector3<float> moved(difference._41, difference._42, difference._43);
        const float movedLength = moved.getLength();
        // The direction comes from the movement, the speed from the emitter's own velocity. The
        // length test keeps the division away from zero for an emitter that hardly moved.
        if (emitter->hasVelocity() && movedLength > 0.00001f)
            carrier = moved * (emitter->getVelocity().getLength() / movedLength);
        else
            carrier = moved * (1000.0f / static_cast<float>(step));
    }

    // With 100 particles at most, an interval of 10 and t1 5000, emission resumes no earlier than
    // 4000. A next time of 1200 is moved up to 4000 and the old particles are dropped.
    const std::int64_t earliest = static_cast<std::int64_t>(t1) - static_cast<std::int64_t>(geometry->getMaxParticles()) * every;
    if (next < earliest) {
        next = earliest;
        geometry->clear();
    }
    // A shortened interval can put the next time before this step; raising it to t0 keeps f within
    // 0 to 1.
    next = std::max<std::int64_t>(next, t0);
    while (next <= t1) {
        // For a step from 1000 to 1020 and a particle due at 1005, f is 0.25 and offset is -15,
        // the time relative to the end of the step.
        const float f = static_cast<float>(next - t0) / static_cast<float>(step);
        const int offset = static_cast<int>(next - t1);
        if (emitter)
            geometry->emitParticle(interpolated(previousEmitterMatrix, difference, f), offset, carrier);
        else
            geometry->emitParticle(CMatrix::identity(), offset, CVector3<float>());
        // Kept per particle, so the part of an interval left over at t1 carries into the next
        // step. The cast fits because next is at most t1 here.
        lastEmission = static_cast<int>(next);
        next += every;
    }
}

void JParticleSystem::render(bool, IRenderContext& context)
{
    if (!geometry || geometry->isEmpty())
        return;
    pushEffectLights(*this);
    // A system without a material also takes the distance-ordered path.
    if (material && material->getModeWord(JMaterial2::BlendMode) == 0) {
        material->addBatch(*this, 0);
    } else {
        const CBoundingBox<float>& bounds = geometry->getBounds();
        CVector3<float> centre = (bounds.min + bounds.max) * 0.5f;
        if (const CMatrix* toCamera = getCameraSpaceMatrix(this))
            centre = centre.transformCoord(*toCamera);
        context.addBatch(centre, *this);
    }
    popEffectLights(*this);
}

void JParticleSystem::draw()
{
    d3d9::CPassScope pass("particles and trails");
    if (!geometry)
        return;
    // The geometry faces the camera as seen from the applied frame.
    applyWorldTransform(this);
    if (!material) {
        geometry->drawParticles();
        return;
    }
    material->beginPasses(this, 0);
    while (material->nextPass())
        geometry->drawParticles();
    material->endPasses();
}

bool JParticleSystem::meetsQueryBox(JNode* node, const CBoundingBox<float>& box)
{
    if (box.isEmpty())
        return false;
    CMatrix toSystem;
    getFrameMatrix(toSystem, node, this);
    // Planes go through the inverse transpose of the point transform.
    CMatrix inverse, planes;
    // A frame flattened by a zero scale has no inverse; such a node counts as not met.
    if (!D3DXMatrixInverse(&inverse, nullptr, &toSystem))
        return false;
    D3DXMatrixTranspose(&planes, &inverse);
    // The box goes over as planes, so a turned node is tested with its turned box and not with a
    // larger axis-aligned one around it.
    CRefPtr<JBoundingPolytope> polytope(new JBoundingPolytope(box));
    polytope->transform(planes);
    return polytope->intersectsBox(getSegmentQuery().box, 0xFFFFFFFFu);
}

void JParticleSystem::collectCandidates(JNode* node)
{
    CSegmentQuery& query = getSegmentQuery();
    if (!node || (node->getFlagValue(2) & query.mask) == 0)
        return;
    if (auto* model = dynamic_cast<JModelGroup*>(node); model && model->getData()) {
        JModelGroupData* data = model->getData();
        data->ensureValid();
        // When the model's whole box misses, the function does not return but goes on to the group
        // walk below.
        if (meetsQueryBox(node, data->getWholeBox())) {
            // Its own segment test covers its children.
            query.candidates.push_back(node);
            return;
        }
    }
    auto* group = dynamic_cast<JGroup*>(node);
    if (!group)
        return;
    for (const CRefPtr<JNode>& child : group->getChildren()) {
        auto* childGroup = dynamic_cast<JGroup*>(child.get());
        if (!childGroup)
            continue;
        // A child group with a box is decided by it alone: taken whole or skipped with everything
        // under it. Only groups without a box are descended into.
        if (const CBoundingBox<float>* box = childGroup->getBoundingBoxSlot().getValuePtr()) {
            if (meetsQueryBox(childGroup, *box))
                query.candidates.push_back(childGroup);
        } else {
            collectCandidates(childGroup);
        }
    }
}

std::uint32_t JParticleSystem::queryTrailHits(JNode* root, std::uint32_t queryMask, bool flag)
{
    ensureValid();
    auto* trail = dynamic_cast<JParticleTrail*>(geometry.get());
    if (!trail || trail->isEmpty())
        return 0;
    CSegmentQuery& query = getSegmentQuery();
    query.flag = flag;
    query.mask = queryMask;
    query.system = this;
    query.box = trail->getBounds();
    query.candidates.clear();
    query.result = 0;
    // Must be null before the tests below, which recognise a hit by this field being set.
    query.hitNode = nullptr;
    collectCandidates(root);
    if (query.candidates.empty())
        return 0;

    CMatrix world;
    getRelativeMatrix(world, this, nullptr);
    // The engine's clock and not this system's time, since particle births are recorded on the
    // engine's.
    const int now = static_cast<int>(getClock().getTime());
    const int step = std::max(getFrameElapsed(), 0);
    // A candidate's test may drop nodes from the scene: hold them meanwhile.
    std::vector<CRefPtr<JNode>> held(query.candidates.begin(), query.candidates.end());
    for (const JParticleStream::CParticle& p : trail->getParticles()) {
        CVector3<float> from, to;
        JParticleTrail::lastSegment(p, now, step, from, to);
        const CSegment segment{from.transformCoord(world), to.transformCoord(world)};
        for (const CRefPtr<JNode>& candidate : held) {
            candidate->intersectSegment(segment, true);
            // The test reports through the shared record. The first hit in particle and candidate
            // order ends the search, which need not be the nearest one.
            if (query.hitNode) {
                query.result = 1;
                return query.result;
            }
        }
    }
    return query.result;
}

void JParticleSystem::enumerateTrails(JNode* clientNode, ITrailsEnumClient& client)
{
    auto* trail = dynamic_cast<JParticleTrail*>(geometry.get());
    if (!trail)
        return;
    CMatrix toClient;
    getFrameMatrix(toClient, this, clientNode);
    const int now = static_cast<int>(getClock().getTime());
    const int step = std::max(getFrameElapsed(), 0);
    for (const JParticleStream::CParticle& p : trail->getParticles()) {
        CVector3<float> from, to;
        JParticleTrail::lastSegment(p, now, step, from, to);
        // Starts false for each segment, so the client has to set it during the call after which
        // the walk should end.
        bool stop = false;
        client.trailSegment(from.transformCoord(toClient), to.transformCoord(toClient), stop);
        if (stop)
            return;
    }
}

} // namespace Brak
