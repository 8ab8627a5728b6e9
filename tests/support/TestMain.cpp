// The main of every test program. A run in which every test that ran was
// skipped and none failed exits with 77, which CTest reports as skipped; a
// failure anywhere exits with 1, whatever else skipped.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && unit.failed_test_count() == 0 && unit.successful_test_count() == 0 &&
        unit.skipped_test_count() > 0)
        return 77;
    return result;
}
