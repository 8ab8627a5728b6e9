/*
 * Draws model data through a material list and answers point and segment queries against it, after
 * moving the query into the group's frame. A render first makes sure the data and the subset
 * batches match, then queues opaque subsets, renders the children, flushes the state sorter when
 * the context does not sort, and deals with the ordered faces last. Both draw methods run from
 * queues, possibly well after render queued them, so they look their records up again by index.
 * Subset records name materials by index into this group's list, which is why data and materials
 * must be set to fit each other.
 */
#include "engine/render/model/ModelGroup.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"

#include <algorithm>

namespace Brak {

JModelGroup::JModelGroup(JModelGroupData* groupData) : data(groupData) {}

// The new data is attached before the walk, and the walk fills materials as it meets them. If no
// record comes out, both are dropped again, so an empty merge leaves a group with null data rather
// than data with an empty mesh list.
JModelGroup::JModelGroup(JNode* root)
{
    CRefPtr<JModelGroupData> merged(new JModelGroupData());
    setData(merged.get());
    std::vector<JModelGroupData::CMesh> records;
    if (root)
        collectMerged(*root, *root, records);
    if (records.empty()) {
        materials.clear();
        setData(nullptr);
        return;
    }
    merged->changeMeshes() = std::move(records);
}

// Walks depth first, children before the node itself, so record order and material order follow
// that walk. A model without a source block is passed over, which includes one that is itself
// merged, but its children are still visited.
void JModelGroup::collectMerged(JNode& node, JNode& root, std::vector<JModelGroupData::CMesh>& records)
{
    if (auto* group = dynamic_cast<JGroup*>(&node))
        for (const CRefPtr<JNode>& child : group->getChildren())
            if (child)
                collectMerged(*child, root, records);
    auto* model = dynamic_cast<JModelGroup*>(&node);
    if (!model || model == this || !model->data || !model->data->getSource() || model->materials.empty())
        return;
    JModelGroupData::CMesh record;
    record.block = model->data->getSource();
    // The transform takes the model's vertices into root's frame, not into the world.
    JNode::getFrameMatrix(record.transform, model, &root);
    for (const CRefPtr<JMaterial2>& material : model->materials) {
        const auto found = std::find(materials.begin(), materials.end(), material);
        // The index is taken before the material is appended, and for a new material it equals the
        // list's size, the slot it is about to get. With materials A, B collected and a model
        // using B, C, the map becomes 1, 2 and C lands in slot 2.
        record.remapping.push_back(static_cast<std::uint32_t>(found - materials.begin()));
        if (found == materials.end())
            materials.push_back(material);
    }
    records.push_back(std::move(record));
}

// subsetBatches is not copied, because each batch holds a pointer to its own group; validate makes
// new ones that point at the copy.
JModelGroup::JModelGroup(const JModelGroup& source, CloneMap* cloneMap) : JGroup(source, cloneMap)
{
    cloneOrShare<JModelGroupData>(source.data.get(), data, cloneMap);
    materials.resize(source.materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
        cloneOrShare<JMaterial2>(source.materials[i].get(), materials[i], cloneMap);
    // The collision object refers back to its owner, so the copy needs one of its own even though
    // the data beneath is the same.
    if (source.collision)
        collision = new JCollisionObject(source.collision->getData(), this);
}

JModelGroup::~JModelGroup()
{
    // A group that is invalid has already been unregistered by invalidate.
    if (!isInvalid())
        unregisterDeviceNotify(this, 0);
    // Another reference may keep the collision object alive longer than the group, so its owner
    // pointer is cleared here.
    if (collision)
        collision->setOwner(nullptr);
}

void JModelGroup::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JModelGroup::setData(JModelGroupData* newData)
{
    markChanged();
    data = newData;
}

void JModelGroup::setCollisionData(JCollisionObject::JData* collisionData)
{
    markChanged();
    // An existing collision object is kept and given the new data, so references to it held
    // elsewhere stay good.
    if (!collisionData)
        collision = nullptr;
    else if (!collision)
        collision = new JCollisionObject(collisionData, this);
    else
        collision->setData(collisionData);
}

JCollisionObject::JData* JModelGroup::getCollisionData() const { return collision ? collision->getData() : nullptr; }

std::vector<CRefPtr<JMaterial2>>& JModelGroup::changeMaterials()
{
    markChanged();
    return materials;
}

JMaterial2* JModelGroup::materialAt(std::uint32_t index) const
{
    // A material index in the subset records may lie past the list; that gives null, and the
    // callers skip the subset.
    return index < materials.size() ? materials[index].get() : nullptr;
}

void JModelGroup::setInvalid(bool value)
{
    JGroup::setInvalid(value);
    if (data)
        data->setInvalid(value);
    for (const CRefPtr<JMaterial2>& material : materials)
        if (material)
            material->setInvalid(value);
}

void JModelGroup::validate()
{
    JGroup::validate();
    subsetBatches.clear();
    if (data) {
        // The data must be valid before its subsets are counted. The count can still change later,
        // when a device build remakes the records; render compares the sizes again for that case.
        data->ensureValid();
        const std::size_t count = data->getSubsets().size();
        subsetBatches.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            subsetBatches.emplace_back(*this, i);
    }
    if (collision)
        collision->ensureValid();
    registerDeviceNotify(this, 0);
}

void JModelGroup::invalidate()
{
    JGroup::invalidate();
    if (collision)
        collision->markChanged();
    unregisterDeviceNotify(this, 0);
}

void JModelGroup::getBoundingBox(CBoundingBox<float>& box)
{
    if (getChildCount() != 0) // most models hold no nodes of their own
        JGroup::getBoundingBox(box);
    if (data) {
        // Validation of the data computes the box from the block bytes, so this works without a
        // device. The box passed in is extended, not replaced.
        data->ensureValid();
        box.extend(data->getWholeBox());
    }
}

void JModelGroup::render(bool effectPass, IRenderContext& context)
{
    ensureValid();
    pushEffectLights(*this);
    JNode* owner = getFrameNode();
    JModelGroupData* d = data.get();
    // The subsets refer to the data's records, which a device build remakes.
    if (d && subsetBatches.size() != d->getSubsets().size()) {
        subsetBatches.clear();
        for (std::size_t i = 0; i < d->getSubsets().size(); ++i)
            subsetBatches.emplace_back(*this, i);
    }
    // The parts box and the frustum are both in the frame of the owner node, so no box has to be
    // transformed.
    if (d && !d->getParts().empty() && getLocalFrustum(owner).intersectsBox(d->getPartsBox(), 0xFFFFFFFFu)) {
        std::vector<JModelGroupData::CLiveMesh>& parts = d->getParts();
        std::vector<JModelGroupData::CSubset>& records = d->getSubsets();
        for (CSubset& batch : subsetBatches) {
            JModelGroupData::CSubset& record = records[batch.index];
            if (record.part >= parts.size())
                continue;
            JModelGroupData::CLiveMesh& part = parts[record.part];
            // A part without a mesh, or a subset none of the part's faces use, has no attribute
            // range and nothing to queue.
            if (!part.attributes.count(record.attributeId))
                continue;
            JMaterial2* material = materialAt(record.material);
            if (!material)
                continue;
            record.owner = owner;
            material->addStateBatch(part, batch, 0);
        }
        CRenderStats& stats = getRenderStats();
        for (const JModelGroupData::CLiveMesh& part : parts)
            if (part.mesh) {
                stats.primitives += int(part.mesh->GetNumFaces());
                stats.vertices += int(part.mesh->GetNumVertices());
            }
    }

    const bool sorting = context.sorts();
    COrderSorter local;
    // Three cases: a sorting context takes the ordered batches itself; otherwise a group with
    // children collects theirs and its own in the local sorter; a group without children needs no
    // sorter and draws its ordered faces directly.
    IRenderContext* ordered = sorting ? &context : (getChildCount() != 0 ? &local : nullptr);
    JGroup::render(effectPass, ordered ? *ordered : context);

    IDirect3DDevice9& device = requireDevice();
    device.SetRenderState(D3DRS_ZENABLE, TRUE);
    CStateSorter* sorter = getCurrentStateSorter();
    // Opaque faces must be in the depth buffer before the ordered faces are drawn over them, so
    // the queue is emptied here. With a sorting context the ordered faces are only queued at this
    // point, and the flush is not done here.
    if (!sorting && sorter && !sorter->isEmpty()) {
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        sorter->flush();
    }
    if (d && d->getOrderedFaceCount() != 0 && getLocalFrustum(owner).intersectsBox(d->getOrderedBox(), 0xFFFFFFFFu)) {
        if (ordered) {
            const CBoundingBox<float>& box = d->getOrderedBox();
            // The centre of the box stands for the whole set when batches are sorted. It is moved
            // to camera space if there is a matrix for it and stays in the owner's frame
            // otherwise.
            CVector3<float> centre = (box.min + box.max) * 0.5f;
            if (const CMatrix* toCamera = getCameraSpaceMatrix(owner))
                centre = centre.transformCoord(*toCamera);
            ordered->addBatch(centre, *this);
        } else {
            draw();
        }
    }
    if (!local.isEmpty()) {
        // Sorted batches blend over what is already drawn and leave depth unwritten, so one does
        // not hide another that overlaps it.
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        local.drawOrderedBatches();
    }
    // Balances the push at the top; a return added in between would leave this group's lights on
    // the stack.
    popEffectLights(*this);
}

// Sets no vertex or index buffer: the part queued together with this batch binds them in its
// apply. The checks repeat those of render because the data may have been rebuilt since the batch
// was queued.
void JModelGroup::CSubset::draw()
{
    JModelGroupData* d = group->data.get();
    if (!d || index >= d->getSubsets().size())
        return;
    const JModelGroupData::CSubset& record = d->getSubsets()[index];
    JMaterial2* material = group->materialAt(record.material);
    if (!material || record.part >= d->getParts().size())
        return;
    const JModelGroupData::CLiveMesh& part = d->getParts()[record.part];
    const auto range = part.attributes.find(record.attributeId);
    if (range == part.attributes.end())
        return;
    IDirect3DDevice9& device = requireDevice();
    device.SetRenderState(D3DRS_COLORVERTEX, FALSE);
    beginScene();
    material->uploadDrawParameters(group);
    const D3DXATTRIBUTERANGE& r = range->second;
    // Face starts count triangles and the device wants an index position, so a range starting at
    // face 10 begins at index 30.
    while (material->nextPass())
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount, r.FaceStart * 3, r.FaceCount);
    ++getRenderStats().drawCalls;
    material->restoreDrawStates();
    device.SetRenderState(D3DRS_COLORVERTEX, TRUE);
}

void JModelGroup::draw()
{
    ensureValid();
    JModelGroupData* d = data.get();
    if (!d)
        return;
    // The camera in the group's frame; for the camera's own frame, and for
    // a group placed in the world (whose inverse camera-space matrix is the
    // identity), the camera's world position.
    CVector3<float> eye;
    JNode* owner = getFrameNode();
    const CMatrix* inverse = owner ? getInverseCameraSpaceMatrix(owner) : nullptr;
    if (inverse)
        eye = CVector3<float>(inverse->_41, inverse->_42, inverse->_43);
    else if (JCamera* camera = getCurrentCamera()) {
        const CMatrix& world = camera->getWorldMatrix();
        eye = CVector3<float>(world._41, world._42, world._43);
    }
    if (d->getOrderedFaceCount() == 0)
        return;
    // Sorting writes the indices into the dynamic ring and sets the fill count, the face subsets
    // and the sort start read below, so it has to come first.
    d->sortOrderedFaces(eye);
    IDirect3DVertexBuffer9* buffer = d->getOrderedVertexBuffer();
    if (!buffer)
        return;
    IDirect3DDevice9& device = requireDevice();
    beginScene();
    device.SetStreamSource(0, buffer, 0, D3DXGetFVFVertexSize(d->getOrderedFvf()));
    setDynamicIndices();
    device.SetFVF(d->getOrderedFvf());
    const std::vector<std::uint32_t>& faceSubsets = d->getFaceSubsets();
    const std::uint32_t fill = d->getFillCount();
    const auto& records = d->getSubsets();
    CRenderStats& stats = getRenderStats();
    for (std::uint32_t start = 0; start < fill;) {
        // Neighbouring faces of one subset go out as one draw. Sorted subsets 2, 2, 5 give a run
        // of two faces at index offset 0 and a run of one at offset 6, both counted from the sort
        // start. Faces of one subset that are apart stay apart, since joining them would break the
        // back to front order.
        std::uint32_t end = start + 1;
        while (end < fill && faceSubsets[end] == faceSubsets[start])
            ++end;
        const std::uint32_t length = end - start;
        const std::uint32_t subset = faceSubsets[start];
        JMaterial2* material = subset < records.size() ? materialAt(records[subset].material) : nullptr;
        // A run without a material is left out, but start still moves past it below.
        if (material) {
            material->beginPasses(this, 0);
            const bool noColours = records[subset].colourMode == -2;
            if (noColours)
                device.SetRenderState(D3DRS_COLORVERTEX, FALSE);
            while (material->nextPass()) {
                device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, d->getOrderedVertexCount(),
                    UINT(d->getSortStart()) + 3 * start, length);
                ++stats.drawCalls;
                stats.transparentPrimitives += int(length);
            }
            material->endPasses();
            if (noColours)
                device.SetRenderState(D3DRS_COLORVERTEX, TRUE);
        }
        start = end;
    }
    if (fill != 0)
        stats.transparentVertices += int(d->getOrderedVertexCount());
}

bool JModelGroup::containsPoint(const CVector3<float>& worldPoint)
{
    if ((getFlagValue(2) & getSegmentQuery().mask) == 0)
        return false;
    CVector3<float> local = worldPoint;
    if (JNode* frame = getFrameNode())
        local = worldPoint.transformCoord(frame->getInverseWorldMatrix());
    bool inside = data && data->containsPoint(local);
    // The base class gets the world point, not the local one, since the frame change above is for
    // this group's data alone. The mask test at the top also keeps the children from being asked.
    inside |= JGroup::containsPoint(worldPoint);
    return inside;
}

void JModelGroup::intersectSegment(const CSegment& segment, bool flag)
{
    JGroup::intersectSegment(segment, flag);
    CSegmentQuery& query = getSegmentQuery();
    // A hit among the children stands and this model is not tested. The mask is tested after the
    // children, so it does not hold them back.
    if (query.hitNode || !data || (getFlagValue(2) & query.mask) == 0)
        return;
    CVector3<float> start = segment.start;
    CVector3<float> end = segment.end;
    if (JNode* frame = getFrameNode()) {
        const CMatrix& inverse = frame->getInverseWorldMatrix();
        start = start.transformCoord(inverse);
        end = end.transformCoord(inverse);
    }
    data->ensureValid();
    const CBoundingBox<float>& box = data->getWholeBox();
    // A segment wholly inside the box need not cross a face of it, hence the separate tests of
    // both ends.
    if (!box.containsPoint(start) && !box.containsPoint(end) && !box.intersectSegment(start, end, nullptr, nullptr))
        return;
    if (query.boxOnly) {
        query.hitNode = this;
        return;
    }
    data->intersectSegment(start, end);
    if (data->getHitFlag()) {
        query.hitNode = this;
        // The hit point is in the frame the segment was moved into, not in world space. A box-only
        // query returns above without setting one.
        query.hitPoint = data->getHitPoint();
    } else {
        query.hitNode = nullptr;
    }
}

} // namespace Brak
