/*
 * Loads the fixture's widgets and runs two frames without checking results.
 */
#include "WidgetFixture.h"
namespace widgettest { namespace {
TEST_F(WidgetTest, Smoke) { loadWidgets(); input.frames(2); }
}}
