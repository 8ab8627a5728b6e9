#include "app/Charset.h"

#include <cstring>

bool lookupCharset(const std::string& name, int& code)
{
    static const struct {
        const char* name;
        int code;
    } table[] = {{"ansi", 0}, {"baltic", 186}, {"chinesebig5", 136}, {"easteurope", 238}, {"GB2312", 134},
        {"greek", 161}, {"hangul", 129}, {"mac", 77}, {"oem", 255}, {"russian", 204}, {"shiftjis", 128}, {"symbol", 2},
        {"turkish", 162}, {"vietnamese", 163}, {"johab", 130}, {"arabic", 178}, {"hebrew", 177}, {"thai", 222}};
    for (const auto& entry : table) {
        if (name == entry.name) {
            code = entry.code;
            return true;
        }
    }
    return false;
}
