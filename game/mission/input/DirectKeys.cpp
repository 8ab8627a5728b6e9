/*
 * Tests the held bit of the system's asynchronous key state, ignoring the others.
 */
#include "game/mission/input/DirectKeys.h"

#include "platform/win32/Input.h"

bool isDirectKeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }
