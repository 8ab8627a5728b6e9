/*
 * Keeps one file-local viewer pointer between setter and getter, without owning the record.
 */
#include "game/mission/camera/Viewer.h"

namespace {
CViewerRecord* viewer = nullptr;
}

CViewerRecord* getViewer() { return viewer; }

void setViewer(CViewerRecord* record) { viewer = record; }
