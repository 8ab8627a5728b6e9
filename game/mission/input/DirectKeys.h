// Keys read straight from the system's key state, past the bindings.
//
// The bindings map the player's devices to game actions, and the player
// can change them. The few keys read here are no game actions: the left
// click that skips a cut-scene, and the capture, sun and debug keys that
// the program's tools turn on. They must do the same whatever the control
// file binds (the click also while the mouse serves as a stick), and they
// must take no slot a player could rebind, so they bypass the devices the
// game control polls. Main thread only.
#pragma once

// Whether the key of virtual-key code vk is held now.
bool isDirectKeyDown(int vk);
