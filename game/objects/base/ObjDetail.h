// The object-detail setting of the pilot settings: 0 (least) to 1. It scales
// optional effects, such as how often and how long destroyed buildings burn.
// 0.5 at program start; the pilot settings reader writes it.
#pragma once

extern float ObjDetail;
