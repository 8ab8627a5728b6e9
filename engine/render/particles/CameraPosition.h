// Where the camera is, seen from a node's frame: what camera-facing
// geometry (smoke ribbons, tracer streaks) turns towards.
#pragma once

#include "engine/core/scene/Node.h"

namespace Brak {

// The camera position in the coordinates of node's frame: the translation
// row of the frame's inverse camera-space matrix; the zero point in the
// camera's own frame. For the world (a null node, or a node without frame)
// it is the camera's world position, taken from the view matrix.
inline CVector3<float> cameraPositionIn(JNode* node)
{
    JNode* frame = node ? node->getFrameNode() : nullptr;
    if (!frame) {
        const CMatrix cameraWorld = getViewMatrix().getInverse();
        return CVector3<float>(cameraWorld._41, cameraWorld._42, cameraWorld._43);
    }
    if (const CMatrix* fromCamera = JNode::getInverseCameraSpaceMatrix(frame))
        return CVector3<float>(fromCamera->_41, fromCamera->_42, fromCamera->_43);
    return CVector3<float>();
}

} // namespace Brak
