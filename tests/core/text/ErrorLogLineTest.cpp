#include "engine/core/text/ErrorLogLine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

class CLogLineFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CLogLineOuter {
    struct CNestedError {};
};

} // namespace

namespace Brak::logline {
namespace {

class CLogLineReaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

class CLogLineNamedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Brak::logline

namespace {

// The error log's type names read as the source writes the class, whether
// or not it stands in an anonymous namespace, at any depth.
TEST(ReadableTypeName, NamesClassesOfAnonymousNamespacesPlainly)
{
    const std::vector<std::pair<const std::type_info*, std::string>> cases = {
        {&typeid(CLogLineFileError), "CLogLineFileError"},
        {&typeid(CLogLineOuter::CNestedError), "CLogLineOuter::CNestedError"},
        {&typeid(Brak::logline::CLogLineReaderError), "Brak::logline::CLogLineReaderError"},
        {&typeid(std::vector<CLogLineFileError>), "std::vector<CLogLineFileError, std::allocator<CLogLineFileError> >"},
        {&typeid(Brak::logline::CLogLineNamedError), "Brak::logline::CLogLineNamedError"},
        {&typeid(std::runtime_error), "std::runtime_error"},
        {&typeid(int), "int"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(readableTypeName(*type), name);
}

} // namespace
