// The object-detail setting of the pilot settings ("ObjDetail"): 0 (least)
// to 1. It scales optional effects, such as how often and how long
// destroyed buildings burn. 0.5 at program start; the pilot settings reader
// writes it. One program-wide record.
#pragma once

struct CObjectDetail {
    float ObjDetail = 0.5f;
};
CObjectDetail& objectDetail();
