#include "engine/render/core/Engine.h"

#include "engine/core/scene/RenderCore.h"

namespace Brak {

JEngine::~JEngine() { setSceneRoot(nullptr); }

void JEngine::setRoot(JNode* node) { setSceneRoot(CRefPtr<JNode>(node)); }

} // namespace Brak
