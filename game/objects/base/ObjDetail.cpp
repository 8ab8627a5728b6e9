/*
 * Keeps the one detail record in a function-local static, built on the first call.
 */
#include "game/objects/base/ObjDetail.h"

CObjectDetail& objectDetail()
{
    static CObjectDetail detail;
    return detail;
}
